/*
 * Provides the shared test helpers. DatabaseConfig builds database settings from environment
 * variables. CreateDatabase clones a new database from a template on each call. FreshPool chains
 * these two and applies pool settings. CreateDatabase records each name in a mutex-guarded list,
 * and its first call registers DropCreated with atexit, which drops every recorded database when
 * the process exits. Request opens one loopback connection per call and reads until the server
 * closes it; TestServer starts a server on a port the system chooses.
 */
#include "support/test_env.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <strings.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

#include "platform/crypto/random.hpp"

namespace testenv {

namespace {

// An unset variable and an empty one both give an empty string, so callers treat them the same
// way.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::mutex g_mu;
// Allocated on the heap and never deleted, so the list is still there when DropCreated runs during
// exit.
std::vector<std::string>* g_created = nullptr;

// Connects to the postgres database and force-drops each recorded name. Any exception is swallowed
// so that exit handling never throws.
void DropCreated() {
  if (!g_created) return;
  try {
    auto admin = pg::Pool::Open(DatabaseConfig("postgres").DSN());
    for (const auto& db : *g_created) admin->Exec("DROP DATABASE IF EXISTS " + db + " WITH (FORCE)", {});
  } catch (...) {
  }
}

}  // namespace

bool HasDatabase() { return !Env("TAVRINO_TEST_PG_PORT").empty(); }

config::Database DatabaseConfig(const std::string& db) {
  config::Database d;
  d.Host = Env("TAVRINO_TEST_PG_HOST");
  if (d.Host.empty()) d.Host = "127.0.0.1";
  d.Port = Env("TAVRINO_TEST_PG_PORT");
  d.Username = Env("TAVRINO_TEST_PG_USER");
  if (d.Username.empty()) d.Username = "postgres";
  d.Password = Env("TAVRINO_TEST_PG_PASSWORD");
  d.SslMode = "disable";
  d.DB = db;
  return d;
}

std::string CreateDatabase() {
  if (!HasDatabase()) throw std::runtime_error("no test database: run the tests through scripts/test");
  std::string tmpl = Env("TAVRINO_TEST_PG_TEMPLATE");
  if (tmpl.empty()) tmpl = "tavrino_template";
  // The name is spliced into SQL unquoted. A "t_" prefix and a hex suffix keep it to letters,
  // digits and underscore.
  std::string name = "t_" + crypto::RandomHex(8);
  auto admin = pg::Pool::Open(DatabaseConfig("postgres").DSN());
  admin->Exec("CREATE DATABASE " + name + " TEMPLATE " + tmpl, {});
  // The CREATE DATABASE runs before the lock is taken; the lock covers only the list update.
  std::lock_guard lk(g_mu);
  if (!g_created) {
    g_created = new std::vector<std::string>();
    // Registered on the first database only, so the cleanup runs once, at normal exit. A process
    // that aborts leaves its databases behind.
    std::atexit(DropCreated);
  }
  g_created->push_back(name);
  return name;
}

std::shared_ptr<pg::Pool> FreshPool(pg::PoolSettings s) {
  auto pool = pg::Pool::Open(DatabaseConfig(CreateDatabase()).DSN());
  pool->SetSettings(s);
  return pool;
}

HttpResult Request(std::uint16_t port, const std::string& method, const std::string& target, const std::string& body,
                   const std::vector<std::pair<std::string, std::string>>& headers) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    throw std::runtime_error("connect failed");
  }
  // "Connection: close" makes the server end the stream after one response, and the receive loop
  // relies on that to know the response is complete.
  std::string req = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
  bool has_ct = false;
  for (const auto& [k, v] : headers) {
    req += k + ": " + v + "\r\n";
    if (strcasecmp(k.c_str(), "content-type") == 0) has_ct = true;
  }
  if (!body.empty() && !has_ct) req += "Content-Type: application/json\r\n";
  // A body always gets a length. POST and PUT send "Content-Length: 0" even when the body is
  // empty.
  if (!body.empty() || method == "POST" || method == "PUT") req += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  req += "\r\n" + body;
  std::size_t sent = 0;
  while (sent < req.size()) {
    ssize_t n = ::send(fd, req.data() + sent, req.size() - sent, MSG_NOSIGNAL);
    // A failed send stops writing, but the response is still read, so the caller gets whatever the
    // server answered.
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  std::string raw;
  char buf[65536];
  while (true) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    raw.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  HttpResult r;
  auto head_end = raw.find("\r\n\r\n");
  // Without a blank line ending the headers, for example when the connection closes with no reply,
  // the result keeps status 0 and empty headers and body.
  if (head_end == std::string::npos) return r;
  std::string head = raw.substr(0, head_end);
  r.body = raw.substr(head_end + 4);
  auto line_end = head.find("\r\n");
  std::string status_line = head.substr(0, line_end);
  // In "HTTP/1.1 200 OK" the code starts at offset 9, and atoi stops at the space, giving 200. A
  // status line shorter than 12 characters leaves status at 0.
  if (status_line.size() >= 12) r.status = std::atoi(status_line.c_str() + 9);
  std::size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
  while (pos < head.size()) {
    auto e = head.find("\r\n", pos);
    if (e == std::string::npos) e = head.size();
    std::string line = head.substr(pos, e - pos);
    auto colon = line.find(':');
    if (colon != std::string::npos) {
      std::string k = line.substr(0, colon);
      for (auto& ch : k) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      std::string v = line.substr(colon + 1);
      while (!v.empty() && v.front() == ' ') v.erase(v.begin());
      // emplace keeps the first value, so a header that appears twice is reported with its first
      // line only.
      r.headers.emplace(k, v);
    }
    pos = e + 2;
  }
  return r;
}

TestServer::TestServer(std::unique_ptr<http::Engine> engine, http::ServerOptions opts) : engine_(std::move(engine)) {
  opts.address = "127.0.0.1";
  // Port "0" lets the system pick a free port; Port() reports the one actually bound.
  opts.port = "0";
  if (opts.io_threads == 0) opts.io_threads = 2;
  // A worker_threads value of exactly 64 becomes 8; any other value is kept.
  if (opts.worker_threads == 64) opts.worker_threads = 8;
  server_ = std::make_unique<http::Server>(*engine_, opts);
  server_->Listen();
  server_->Start();
}

TestServer::~TestServer() { server_.reset(); }

std::string ServerBinary() {
  std::string dir = Env("TAVRINO_BUILD_DIR");
  if (dir.empty()) {
    // the test programs are built next to the server
    char buf[4096];
    // readlink does not add a terminating NUL, so its returned length is used. If it fails,
    // "build/x" gives the directory "build".
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string exe = n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : "build/x";
    dir = exe.substr(0, exe.rfind('/'));
  }
  return dir + "/server";
}

}  // namespace testenv
