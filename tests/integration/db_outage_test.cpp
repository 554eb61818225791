// The database going away under a running server: a restart between two requests on a warm pool, a
// frozen server, a statement beyond the statement time-out and a connection that breaks inside a
// transaction. The restart and the freeze need a PostgreSQL cluster of this test's own (started
// with the helpers of scripts/lib.sh, as root); the rest runs on the throw-away cluster.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <list>
#include <sstream>
#include <thread>

#include "handler/auth_handler.hpp"
#include "middleware/auth_middleware.hpp"
#include "platform/jwt/jwt.hpp"
#include "processor/user_processor.hpp"
#include "processor/user_role_processor.hpp"
#include "repository/tx_manager.hpp"
#include "repository/user_profile_repository.hpp"
#include "repository/user_repository.hpp"
#include "router/router.hpp"
#include "service/auth_service.hpp"
#include "support/test_env.hpp"

namespace {

constexpr const char* kSecret = "outage-secret";
constexpr const char* kBrokenLine = "closing a broken database connection";

// Runs a bash script with scripts/lib.sh sourced; returns its standard output, or nullopt when it failed.
std::optional<std::string> Shell(const std::string& script) {
  std::string cmd = "bash -c 'set -euo pipefail; source scripts/lib.sh; " + script + "' 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return std::nullopt;
  std::string out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  if (::pclose(p) != 0) {
    ADD_FAILURE() << "script failed: " << script << "\n" << out;
    return std::nullopt;
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A cluster of the test's own, with the schema and seed loaded into database "app".
class OwnCluster {
 public:
  OwnCluster() {
    auto out = Shell(
        "dir=$(mktemp -d /tmp/tavrino-outage.XXXXXX); chown postgres:postgres \"$dir\"; port=$(free_port); "
        "pg_init \"$dir/data\" --auth=trust; pg_start \"$dir/data\" \"$dir\" \"$port\" >/dev/null; "
        "psql -X -q -h 127.0.0.1 -p \"$port\" -U postgres -v ON_ERROR_STOP=1 -d postgres -c \"CREATE DATABASE app\"; "
        "schema_sql | psql -X -q -h 127.0.0.1 -p \"$port\" -U postgres -v ON_ERROR_STOP=1 -d app >/dev/null; "
        "psql -X -q -h 127.0.0.1 -p \"$port\" -U postgres -v ON_ERROR_STOP=1 -d app -f db/seed.sql >/dev/null; "
        "echo \"$dir $port\"");
    if (!out) return;
    std::istringstream in(out->substr(out->rfind('\n') == std::string::npos ? 0 : out->rfind('\n') + 1));
    in >> dir_ >> port_;
  }
  ~OwnCluster() {
    if (dir_.empty()) return;
    Continue();
    Shell("as_postgres \"$(pg_bindir)/pg_ctl\" -D " + dir_ + "/data -m immediate -w stop >/dev/null; rm -rf " + dir_);
  }
  bool Ok() const { return !dir_.empty(); }

  config::Database Config(std::int64_t statement_timeout = config::Database::kDefaultStatementTimeoutInSecond) const {
    config::Database d;
    d.Host = "127.0.0.1";
    d.Port = port_;
    d.DB = "app";
    d.Username = "postgres";
    d.SslMode = "disable";
    d.StatementTimeoutInSecond = statement_timeout;
    d.ConnectTimeoutInSecond = 2;
    return d;
  }

  // A fast restart: every session is ended by the server, the pool's idle connections with them.
  bool Restart() const {
    return Shell("as_postgres \"$(pg_bindir)/pg_ctl\" -D " + dir_ + "/data -m fast -w -t 60 restart >/dev/null")
        .has_value();
  }
  // Freezes the server and every backend (SIGSTOP), as a stalled machine would.
  void Freeze() { Signal("STOP"); }
  void Continue() { Signal("CONT"); }

 private:
  void Signal(const char* sig) {
    std::ifstream pidfile(dir_ + "/data/postmaster.pid");
    std::string pid;
    if (!(pidfile >> pid)) return;
    Shell(std::string("kill -") + sig + " " + pid + " $(pgrep -P " + pid + " || true)");
  }
  std::string dir_, port_;
};

bool CanRunOwnCluster() { return testenv::HasDatabase() && ::geteuid() == 0; }

// The profile route over the real user store of `pool`.
std::unique_ptr<testenv::TestServer> ProfileServer(const std::shared_ptr<pg::Pool>& pool) {
  auto users = processor::NewUserProcessor(repository::NewUserRepository(pool), repository::NewUserProfileRepository(pool),
                                           processor::NewUserRoleProcessor(pool), repository::NewTxManager(pool));
  auto svc = service::NewAuthService(service::BindUserProcessor(users), kSecret);
  router::Router r;
  r.authHandler = handler::NewAuthHandler(svc);
  r.authMiddleware = middleware::NewAuthMiddleware(svc);
  return std::make_unique<testenv::TestServer>(r.Init());
}

std::shared_ptr<pg::Pool> OpenPool(const config::Database& d, pg::PoolSettings s) {
  s.statement_timeout = d.StatementTimeout();
  auto pool = pg::Pool::Open(d.DSN(), s);
  pool->SetSettings(s);
  return pool;
}

// Holds `n` connections at once so that the pool keeps `n` idle ones afterwards.
void Warm(pg::Pool& pool, int n) {
  std::vector<pg::Pool::Lease> held;
  for (int i = 0; i < n; ++i) held.push_back(pool.Acquire());
  for (auto& l : held) l.conn();
}

TEST(DatabaseOutage, RestartBetweenTwoRequestsOnAWarmPool) {
  if (!CanRunOwnCluster()) GTEST_SKIP() << "needs scripts/test as root";
  OwnCluster db;
  ASSERT_TRUE(db.Ok());
  auto pool = OpenPool(db.Config(), {.max_idle = 8, .max_open = 16});
  auto server = ProfileServer(pool);
  jwt::Claims claims;
  claims.UserID = pool->QueryOne("SELECT id FROM users WHERE email = 'admin@tavrino.local'")[0].Str("id");
  std::vector<std::pair<std::string, std::string>> bearer{{"Authorization", "Bearer " + jwt::Sign(claims, kSecret)}};

  auto first = server->Do("GET", "/api/v1/auth/profile", "", bearer);
  ASSERT_EQ(first.status, 200) << first.body;
  Warm(*pool, 6);
  const int idle = pool->IdleCount();
  ASSERT_GE(idle, 6);

  ASSERT_TRUE(db.Restart());
  testing::internal::CaptureStdout();
  auto second = server->Do("GET", "/api/v1/auth/profile", "", bearer);
  auto third = server->Do("GET", "/api/v1/auth/profile", "", bearer);
  // A transaction begins on a fresh connection, and a statement outside one runs, whatever the
  // pool still held.
  appctx::Context ctx;
  repository::NewTxManager(pool)->WithTransaction(
      ctx, [&](const appctx::Context& tx) { repository::DBFromContext(tx, *pool).Query("SELECT 1"); });
  pool->Query("SELECT 1");
  Warm(*pool, idle + 1);
  std::string log = testing::internal::GetCapturedStdout();

  EXPECT_EQ(second.status, 200) << second.body;
  EXPECT_EQ(third.status, 200) << third.body;
  EXPECT_EQ(second.body, first.body);
  // Every connection the restart broke was given up once, with the server's reason.
  EXPECT_EQ(Count(log, kBrokenLine), static_cast<std::size_t>(idle)) << log;
  EXPECT_NE(log.find("terminating connection due to administrator command"), std::string::npos) << log;
  // ... and no statement failed.
  EXPECT_EQ(Count(log, "[db]") - Count(log, "SLOW SQL"), static_cast<std::size_t>(idle)) << log;
}

TEST(DatabaseOutage, FrozenServerFailsStatementsAndConnectsThenRecovers) {
  if (!CanRunOwnCluster()) GTEST_SKIP() << "needs scripts/test as root";
  OwnCluster db;
  ASSERT_TRUE(db.Ok());
  auto pool = OpenPool(db.Config(1), {.max_idle = 1, .max_open = 4});
  pool->Query("SELECT 1");
  ASSERT_EQ(pool->IdleCount(), 1);

  db.Freeze();
  testing::internal::CaptureStdout();
  // The idle connection's statement gets no answer: given up on after the time-out.
  try {
    pool->Query("SELECT 1");
    ADD_FAILURE() << "a frozen server answered";
  } catch (const pg::DbError& e) {
    EXPECT_EQ(e.SqlState(), "57014") << e.what();
  }
  // A new connection cannot be opened either: the connect time-out ends the wait.
  try {
    pool->Query("SELECT 1");
    ADD_FAILURE() << "a frozen server accepted a session";
  } catch (const pg::DbError& e) {
    EXPECT_EQ(e.SqlState(), "08001") << e.what();
  }
  db.Continue();
  auto r = pool->Query("SELECT 2 AS n");
  std::string log = testing::internal::GetCapturedStdout();

  EXPECT_EQ(r[0].Int("n"), 2);
  EXPECT_EQ(pool->OpenCount(), 1);
  EXPECT_EQ(Count(log, kBrokenLine), 1u) << log;
}

// A route that runs one statement on the pool (500 when it fails).
void StatementRoute(http::Engine& engine, std::shared_ptr<pg::Pool> pool) {
  engine.Group("/sql").GET("/:what", [pool](http::Ctx& c) {
    std::string sql = c.Param("what") == "sleep" ? "SELECT pg_sleep(30)" : "SELECT 1";
    try {
      pool->Query(sql);
      c.WriteJSON(200, R"({"ok":true})");
    } catch (const pg::DbError& e) {
      c.WriteJSON(500, "{\"sqlstate\":\"" + e.SqlState() + "\"}");
    }
  });
}

TEST(DatabaseOutage, StatementBeyondTheTimeOutFailsAndFreesTheWorker) {
  if (!testenv::HasDatabase()) GTEST_SKIP() << "needs the throw-away database";
  auto d = testenv::DatabaseConfig(testenv::CreateDatabase());
  d.StatementTimeoutInSecond = 1;
  auto pool = OpenPool(d, {.max_idle = 2, .max_open = 2});
  auto engine = std::make_unique<http::Engine>();
  StatementRoute(*engine, pool);
  http::ServerOptions opts;
  opts.worker_threads = 1;  // the second request needs the worker the first one held
  testenv::TestServer server(std::move(engine), opts);

  auto slow = server.Do("GET", "/sql/sleep");
  auto next = server.Do("GET", "/sql/one");
  EXPECT_EQ(slow.status, 500);
  EXPECT_EQ(slow.body, R"({"sqlstate":"57014"})");
  EXPECT_EQ(next.status, 200) << next.body;
  // The server ended the statement; the connection stayed usable and went back to the pool.
  EXPECT_EQ(pool->OpenCount(), 1);
}

TEST(DatabaseOutage, ConnectionBrokenInsideATransactionFailsThatTransactionOnly) {
  if (!testenv::HasDatabase()) GTEST_SKIP() << "needs the throw-away database";
  auto pool = testenv::FreshPool({.max_idle = 4, .max_open = 4});
  auto tx = repository::NewTxManager(pool);
  pool->Query("CREATE TABLE outage_probe (tag text)");
  appctx::Context ctx;

  testing::internal::CaptureStdout();
  EXPECT_THROW(tx->WithTransaction(ctx,
                                   [&](const appctx::Context& t) {
                                     auto& db = repository::DBFromContext(t, *pool);
                                     db.Query("INSERT INTO outage_probe VALUES ('lost')");
                                     db.Query("SELECT pg_terminate_backend(pg_backend_pid())");
                                   }),
               pg::DbError);
  tx->WithTransaction(ctx, [&](const appctx::Context& t) {
    repository::DBFromContext(t, *pool).Query("INSERT INTO outage_probe VALUES ('kept')");
  });
  std::string log = testing::internal::GetCapturedStdout();

  auto rows = pool->Query("SELECT tag FROM outage_probe ORDER BY tag");
  ASSERT_EQ(rows.Size(), 1u);
  EXPECT_EQ(rows[0].Str("tag"), "kept");
  EXPECT_EQ(Count(log, kBrokenLine), 1u) << log;
}

// A TCP relay in front of the test cluster whose connections can be cut silently: after Cut(), a
// connection that existed then sends nothing to its client until the client speaks, and is then
// closed. To the pool such a connection looks alive while idle and breaks on its next statement, as
// after a network failure or a restart whose news never arrived.
class CuttingRelay {
 public:
  explicit CuttingRelay(int upstream_port) : upstream_port_(upstream_port) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = Loopback(0);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener_, 64);
    socklen_t len = sizeof a;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    acceptor_ = std::thread([this] { Accept(); });
  }
  ~CuttingRelay() {
    stop_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    ::close(listener_);
    for (auto& t : pumps_) t.join();
  }
  int Port() const { return port_; }
  // Cuts every connection open now; returns once each has dropped its side to the server.
  void Cut() {
    int gen = ++generation_;
    while (live_.load() > 0 && cut_seen_.load() < gen) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }

 private:
  static sockaddr_in Loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
  }
  void Accept() {
    while (!stop_) {
      int client = ::accept(listener_, nullptr, nullptr);
      if (client < 0) return;
      int server = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a = Loopback(upstream_port_);
      if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(client);
        ::close(server);
        continue;
      }
      ++live_;
      pumps_.emplace_back([this, client, server, born = generation_.load()] { Pump(client, server, born); });
    }
  }
  void Pump(int client, int server, int born) {
    bool cut = false;
    char buf[65536];
    while (!stop_) {
      if (!cut && generation_.load() != born) {
        cut = true;
        ::close(server);
        server = -1;
        cut_seen_.store(generation_.load());
      }
      pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      if (::poll(fds, cut ? 1 : 2, 20) <= 0) continue;
      if (cut) break;  // the client spoke (or left) after the cut
      bool done = false;
      for (int i = 0; i < 2 && !done; ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, 0);
        done = n <= 0 || ::send(fds[1 - i].fd, buf, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n;
      }
      if (done) break;
    }
    ::close(client);
    if (server >= 0) ::close(server);
    --live_;
  }

  int upstream_port_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> generation_{0}, cut_seen_{0}, live_{0};
  std::thread acceptor_;
  std::list<std::thread> pumps_;  // touched by the acceptor thread only, joined after it
};

TEST(DatabaseOutage, StatementOnASilentlyBrokenConnectionRunsOnceMoreOnANewOne) {
  if (!testenv::HasDatabase()) GTEST_SKIP() << "needs the throw-away database";
  auto d = testenv::DatabaseConfig(testenv::CreateDatabase());
  CuttingRelay relay(std::stoi(d.Port));
  d.Port = std::to_string(relay.Port());
  auto pool = OpenPool(d, {.max_idle = 1, .max_open = 4});
  auto tx = repository::NewTxManager(pool);
  pool->Query("CREATE TABLE relay_probe (tag text)");
  appctx::Context ctx;

  testing::internal::CaptureStdout();
  // Outside a transaction: the statement runs again on a new connection.
  relay.Cut();
  pool->Query("INSERT INTO relay_probe VALUES ('outside')");
  // The BEGIN of a transaction: the transaction starts on a new connection.
  relay.Cut();
  tx->WithTransaction(ctx, [&](const appctx::Context& t) {
    repository::DBFromContext(t, *pool).Query("INSERT INTO relay_probe VALUES ('begun')");
  });
  // Inside a transaction: that transaction fails, the next one works.
  EXPECT_THROW(tx->WithTransaction(ctx,
                                   [&](const appctx::Context& t) {
                                     auto& db = repository::DBFromContext(t, *pool);
                                     db.Query("INSERT INTO relay_probe VALUES ('lost')");
                                     relay.Cut();
                                     db.Query("INSERT INTO relay_probe VALUES ('lost too')");
                                   }),
               pg::DbError);
  std::string log = testing::internal::GetCapturedStdout();

  auto rows = pool->Query("SELECT string_agg(tag, ',' ORDER BY tag) AS tags FROM relay_probe");
  EXPECT_EQ(rows[0].Str("tags"), "begun,outside");
  EXPECT_EQ(Count(log, kBrokenLine), 3u) << log;
}

}  // namespace
