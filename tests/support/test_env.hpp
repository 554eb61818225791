#pragma once
// Test helpers: a fresh database per test binary (cloned from the template that scripts/test
// prepares), an in-process server on an ephemeral port, and a tiny HTTP client.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/config.hpp"
#include "platform/http/router.hpp"
#include "platform/http/server.hpp"
#include "platform/pg/pg.hpp"

namespace testenv {

// True when scripts/test exported the database variables.
bool HasDatabase();
// Database settings of the throw-away cluster (database name: `db`).
config::Database DatabaseConfig(const std::string& db);
// Creates a new database cloned from the template and returns its name. Dropped at process exit.
std::string CreateDatabase();
// A pool on a fresh database (one per call).
std::shared_ptr<pg::Pool> FreshPool(pg::PoolSettings s = {4, 16, 0});

struct HttpResult {
  int status = 0;
  std::map<std::string, std::string> headers;  // lower-case names, first value
  std::string body;
};

// One HTTP/1.1 exchange on a new connection ("Connection: close").
HttpResult Request(std::uint16_t port, const std::string& method, const std::string& target,
                   const std::string& body = "", const std::vector<std::pair<std::string, std::string>>& headers = {});

// An engine served in-process on an ephemeral loopback port.
class TestServer {
 public:
  explicit TestServer(std::unique_ptr<http::Engine> engine, http::ServerOptions opts = {});
  ~TestServer();
  std::uint16_t Port() const { return server_->Port(); }
  http::Server& server() { return *server_; }
  HttpResult Do(const std::string& method, const std::string& target, const std::string& body = "",
                const std::vector<std::pair<std::string, std::string>>& headers = {}) {
    return Request(Port(), method, target, body, headers);
  }

 private:
  std::unique_ptr<http::Engine> engine_;
  std::unique_ptr<http::Server> server_;
};

// Path of the built server binary.
std::string ServerBinary();

}  // namespace testenv
