#include "app/app.hpp"

#include <csignal>
#include <cstdlib>

#include "handler/health_handler.hpp"
#include "logger/logger.hpp"

namespace app {

App::App(std::shared_ptr<pg::Pool> pool) : db_(std::move(pool)) {}
App::~App() = default;

void App::Initialize(const config::Config& cfg) {
  (void)cfg;
  router_.healthHandler = handler::NewHealthHandler();
}

void BlockShutdownSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

std::optional<std::string> App::Start(const std::string& port) {
  BlockShutdownSignals();
  engine_ = router_.Init();
  http::ServerOptions opts;
  opts.port = port;
  server_ = std::make_unique<http::Server>(*engine_, opts);

  logger::ProcessLog("Server starting on port " + port);
  try {
    server_->Listen();
  } catch (const std::exception& e) {
    logger::ProcessLog(std::string("Failed to start server: ") + e.what());
    std::_Exit(1);
  }
  server_->Start();

  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  int sig = 0;
  sigwait(&set, &sig);

  logger::ProcessLog("Shutting down server...");
  if (!server_->Shutdown(shutdown_timeout)) {
    std::string err = "context deadline exceeded";
    logger::ProcessLog("Server forced to shutdown: " + err);
    return err;
  }
  logger::ProcessLog("Server exited gracefully");
  return std::nullopt;
}

}  // namespace app
