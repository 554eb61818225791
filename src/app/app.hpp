#pragma once
// The process: wiring of every component and the server's life cycle.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "config/config.hpp"
#include "platform/http/server.hpp"
#include "platform/pg/pg.hpp"
#include "router/router.hpp"

namespace processor { class BackgroundTasks; }

namespace app {

class App {
 public:
  explicit App(std::shared_ptr<pg::Pool> pool);
  ~App();

  // Builds every component and the router. Never fails.
  void Initialize(const config::Config& cfg);

  // Serves on the port until SIGINT or SIGTERM, then shuts down gracefully. Returns the
  // shutdown's error text, or nullopt after a graceful stop. Exits the process with status 1
  // when the server cannot listen.
  std::optional<std::string> Start(const std::string& port);

  const router::Router& GetRouter() const { return router_; }
  const std::shared_ptr<pg::Pool>& DB() const { return db_; }

  // How long a graceful shutdown may take.
  std::chrono::milliseconds shutdown_timeout{30000};

 private:
  std::shared_ptr<pg::Pool> db_;
  router::Router router_;
  std::unique_ptr<http::Engine> engine_;
  std::unique_ptr<http::Server> server_;
  std::shared_ptr<processor::BackgroundTasks> backgroundTasks_;
};

// Blocks SIGINT and SIGTERM in the calling thread (and the threads it starts later), so that
// Start can take them from the pending set one at a time.
void BlockShutdownSignals();

}  // namespace app
