// The HTTP frame end to end: global steps, route matching, the route table, shutdown.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <chrono>
#include <future>
#include <thread>

#include "handler/health_handler.hpp"
#include "logger/logger.hpp"
#include "support/standin_guards.hpp"
#include "support/standin_handlers.hpp"
#include "support/test_env.hpp"

namespace {

using testenv::StandInGuards;

// Each test gets a server whose log lines are captured in log_. The full route table comes from
// StandInRouter plus a health handler, and two extra routes are registered after Init: one that
// throws and one that sleeps.
class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Routes the logger into log_. TearDown undoes this after the server is gone, so lines written
    // while the server stops are captured too.
    logger::SetupForTest(logger::Level::Info, true, &log_);
    router::Router r = testenv::StandInRouter(std::make_shared<StandInGuards>());
    r.healthHandler = handler::NewHealthHandler();
    auto engine = r.Init();
    // Throws with a detail that must not reach the client, for the panic recovery checks.
    engine->GET("/test/panic", [](http::Ctx&) { throw std::runtime_error("secret detail"); });
    engine->GET("/test/slow", [](http::Ctx& c) {
      // Sleeps the number of milliseconds in ?ms= (300 when absent), so shutdown tests can keep a
      // request running.
      std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(c.QueryValue("ms").value_or("300"))));
      c.WriteJSON(200, R"({"slow":true})");
    });
    // Counted after the two extra routes were added, which is why WholeRouteTableLoads expects two
    // more than the table.
    routes_ = engine->Routes().size();
    server_ = std::make_unique<testenv::TestServer>(std::move(engine));
  }
  void TearDown() override {
    // Stops the server before the logger is detached, so nothing writes into log_ after capture
    // ends.
    server_.reset();
    logger::SetupForTest(logger::Level::Info, true, nullptr);
  }
  // Log lines (JSON objects) whose "msg" starts with the prefix.
  std::vector<boost::json::object> Entries(const std::string& prefix) {
    std::vector<boost::json::object> out;
    std::size_t pos = 0;
    // Splits log_ at newlines and skips empty lines. For a last line without a newline, find gives
    // npos, substr takes the rest, and pos jumps to the end to end the loop.
    while (pos < log_.size()) {
      auto e = log_.find('\n', pos);
      auto line = log_.substr(pos, e - pos);
      pos = e == std::string::npos ? log_.size() : e + 1;
      if (line.empty()) continue;
      auto v = boost::json::parse(line).as_object();
      // rfind with position 0 matches only at the start, so this keeps entries whose "msg" begins
      // with the prefix.
      if (std::string(v["msg"].as_string()).rfind(prefix, 0) == 0) out.push_back(v);
    }
    return out;
  }

  std::string log_;
  std::size_t routes_ = 0;
  std::unique_ptr<testenv::TestServer> server_;
};

std::string Op(const testenv::HttpResult& r) {
  // Folds a response into one string, "status N" for anything but 200, so a table can expect
  // either an operation name or a refusal.
  if (r.status != 200) return "status " + std::to_string(r.status);
  return std::string(boost::json::parse(r.body).at("op").as_string());
}

TEST_F(FrameTest, WholeRouteTableLoads) { EXPECT_EQ(routes_, 124u + 2u); }  // plus the two test routes

TEST_F(FrameTest, RequestsReachTheirOperations) {
  struct Case {
    const char* method;
    const char* path;
    const char* expect;
  };
  // Static segments win over parameters. POST ".../outgoing/archive" reaches the bulk operation,
  // while ".../abc/archive" and even ".../archive/archive" reach the single one with the first
  // segment as the ID. "departments/chart" and "roles/permissions" beat their ":id" siblings in
  // the same way.
  const Case cases[] = {
      {"GET", "/api/v1/letters/incoming/cta/abc", "LetterHandler.GetLetterCTA"},
      {"GET", "/api/v1/letters/incoming/abc", "LetterHandler.GetIncomingLetter"},
      {"POST", "/api/v1/letters/outgoing/archive", "LetterOutgoingHandler.BulkArchiveOutgoingLetters"},
      {"POST", "/api/v1/letters/outgoing/abc/archive", "LetterOutgoingHandler.ArchiveOutgoingLetter"},
      {"POST", "/api/v1/letters/outgoing/archive/archive", "LetterOutgoingHandler.ArchiveOutgoingLetter"},
      {"PUT", "/api/v1/letters/outgoing/discussions/d1", "LetterOutgoingHandler.UpdateDiscussion"},
      {"PUT", "/api/v1/letters/outgoing/abc", "LetterOutgoingHandler.UpdateOutgoingLetter"},
      {"PUT", "/api/v1/letters/outgoing/abc/read", "LetterHandler.MarkOutgoingLetterAsRead"},
      {"GET", "/api/v1/master/departments/chart", "MasterHandler.GetOrganizationalChart"},
      {"GET", "/api/v1/master/departments/abc", "MasterHandler.GetDepartment"},
      {"GET", "/api/v1/master/departments/abc/chart", "MasterHandler.GetOrganizationalChartByID"},
      {"GET", "/api/v1/roles/permissions", "RBACHandler.GetPermissionsGrouped"},
      {"GET", "/api/v1/roles/abc", "RBACHandler.GetRoleDetail"},
      {"GET", "/api/v1/disposition-routes/grouped", "DispositionRouteHandler.ListGrouped"},
      {"GET", "/api/v1/disposition-routes/department", "DispositionRouteHandler.ListByFromDept"},
      {"GET", "/api/v1/disposition-routes/abc", "DispositionRouteHandler.Get"},
      {"GET", "/api/v1/setting/approval-flows/department/d", "AdminApprovalFlowHandler.GetApprovalFlowByDepartment"},
      {"GET", "/api/v1/setting/approval-flows/abc", "AdminApprovalFlowHandler.GetApprovalFlow"},
      {"GET", "/api/v1/users/profile", "UserHandler.GetProfile"},
      {"GET", "/api/v1/users/abc/profile", "UserHandler.GetUserProfile"},
      {"POST", "/api/v1/users/profile/avatar", "FileHandler.UploadProfileAvatar"},
      {"GET", "/api/v1/notifications/me/subscriber", "NotificationHandler.GetCurrentUserSubscriber"},
      {"GET", "/api/v1/analytics/dashboard", "AnalyticsHandler.GetDashboard"},
      {"GET", "/api/v1/letters/dispositions/l1/department/status", "LetterHandler.GetDepartmentDispositionStatus"},
      {"PUT", "/api/v1/letters/discussions/l1/d1", "LetterHandler.UpdateDiscussion"},
      // decoded path segments are parameters as they are
      {"GET", "/api/v1/letters/incoming/a%20b", "LetterHandler.GetIncomingLetter"},
  };
  for (const auto& tc : cases) {
    // "Bearer ok" passes the guard on every case; only the route choice is under test here.
    auto r = server_->Do(tc.method, tc.path, "", {{"Authorization", "Bearer ok"}});
    EXPECT_EQ(Op(r), tc.expect) << tc.method << " " << tc.path;
  }
}

TEST_F(FrameTest, GuardsOfTheGroups) {
  struct Case {
    const char* method;
    const char* path;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string expect;
  };
  const std::vector<std::pair<std::string, std::string>> none, authed = {{"Authorization", "Bearer ok"}};
  // Some routes answer without any Authorization: the auth profile and login, and the callback
  // route. The config route and the users list answer 401 without it. With a token, admin writes
  // answer 403 unless X-Test-Perms carries their permission, while reads such as label and
  // approval-flow lists need none.
  const Case cases[] = {
      {"GET", "/api/v1/auth/profile", none, "AuthHandler.GetProfile"},
      {"POST", "/api/v1/auth/login", none, "AuthHandler.Login"},
      {"POST", "/api/v1/onlyoffice/callback/k1", none, "OnlyOfficeHandler.ProcessCallback"},
      {"POST", "/api/v1/onlyoffice/config", none, "status 401"},
      {"GET", "/api/v1/users", none, "status 401"},
      {"GET", "/api/v1/users", authed, "UserHandler.ListUsers"},
      {"POST", "/api/v1/notifications/me/trigger", authed, "NotificationHandler.TriggerNotificationForCurrentUser"},
      {"POST", "/api/v1/notifications/trigger", authed, "status 403"},
      {"POST", "/api/v1/notifications/trigger", {{"Authorization", "Bearer ok"}, {"X-Test-Perms", "notification.admin"}},
       "NotificationHandler.TriggerNotification"},
      // administration writes need their permission; reads do not
      {"GET", "/api/v1/master/labels", authed, "MasterHandler.ListLabels"},
      {"POST", "/api/v1/master/labels", authed, "status 403"},
      {"POST", "/api/v1/master/labels", {{"Authorization", "Bearer ok"}, {"X-Test-Perms", "master_manage"}},
       "MasterHandler.CreateLabel"},
      {"POST", "/api/v1/users", authed, "status 403"},
      {"POST", "/api/v1/roles", authed, "status 403"},
      {"DELETE", "/api/v1/rbac/roles/x", {{"Authorization", "Bearer ok"}, {"X-Test-Perms", "rbac_manage"}},
       "RBACHandler.DeleteRole"},
      {"PUT", "/api/v1/disposition-routes/bulk", authed, "status 403"},
      {"POST", "/api/v1/setting/approval-flows/x/clone", authed, "status 403"},
      {"GET", "/api/v1/setting/approval-flows", authed, "AdminApprovalFlowHandler.ListApprovalFlows"},
  };
  for (const auto& tc : cases) {
    EXPECT_EQ(Op(server_->Do(tc.method, tc.path, "", tc.headers)), tc.expect) << tc.method << " " << tc.path;
  }
}

TEST_F(FrameTest, HealthCheck) {
  // The query string does not change the health answer.
  auto r = server_->Do("GET", "/health?probe=1");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"status":"Healthy!!"})");
  EXPECT_EQ(r.headers["content-type"], "application/json");
  // The health route logs its own success line and is left out of the access log.
  EXPECT_EQ(Entries("Health Check success").size(), 1u);
  EXPECT_TRUE(Entries("CompletedHTTPRequest").empty());
}

TEST_F(FrameTest, TrailingSlashRedirectsSkipTheGlobalSteps) {
  struct Case {
    const char* method;
    const char* target;
    std::vector<std::pair<std::string, std::string>> headers;
    int status;
    const char* location;
  };
  // GET redirects with 301, other methods with 307, which keeps method and body. The query is kept
  // as sent. With X-Forwarded-Prefix "/gate<x>//v2/", "<" and ">" are dropped, "//" becomes "/",
  // and the trailing slash goes, giving "/gatex/v2" before the path.
  const Case cases[] = {
      {"GET", "/health/", {}, 301, "/health"},
      {"GET", "/health/?a=1&b=2", {}, 301, "/health?a=1&b=2"},
      {"GET", "/api/v1/users/", {}, 301, "/api/v1/users"},
      {"POST", "/api/v1/users/", {}, 307, "/api/v1/users"},
      {"GET", "/api/v1/master/departments/chart/", {}, 301, "/api/v1/master/departments/chart"},
      {"GET", "/health/", {{"X-Forwarded-Prefix", "/gate<x>//v2/"}}, 301, "/gatex/v2/health"},
      // the decoded path goes back escaped: line breaks in it cannot start a header of their own
      {"GET", "/api/v1/letters/incoming/a%20b%0D%0AX-Evil:%201/", {}, 301,
       "/api/v1/letters/incoming/a%20b%0D%0AX-Evil:%201"},
      {"PUT", "/api/v1/letters/incoming/%3Fq%25%C3%A9/read/?x=%0A", {}, 307,
       "/api/v1/letters/incoming/%3Fq%25%C3%A9/read?x=%0A"},
  };
  for (const auto& tc : cases) {
    auto r = server_->Do(tc.method, tc.target, "", tc.headers);
    EXPECT_EQ(r.status, tc.status) << tc.target;
    EXPECT_EQ(r.headers["location"], tc.location) << tc.target;
    // The Location is built with the path re-escaped, so the encoded CR LF never becomes an X-Evil
    // header.
    EXPECT_EQ(r.headers.count("x-evil"), 0u) << tc.target;
    // No debug-id and no CORS header means the redirect was answered before the global steps that
    // add them.
    EXPECT_EQ(r.headers.count("debug-id"), 0u);
    EXPECT_EQ(r.headers.count("access-control-allow-origin"), 0u);
  }
  // Redirects are not written to the access log.
  EXPECT_TRUE(Entries("CompletedHTTPRequest").empty());
}

TEST_F(FrameTest, UnknownRoutesAnswerPlain404AfterTheGlobalSteps) {
  // Methods a path does not register (POST or HEAD on /health, PATCH on users) answer 404 like
  // unknown paths, not 405.
  for (auto [method, path] : std::vector<std::pair<std::string, std::string>>{
           {"POST", "/health"}, {"HEAD", "/health"}, {"PATCH", "/api/v1/users"}, {"GET", "/nowhere"}, {"GET", "/"}}) {
    auto r = server_->Do(method, path, "", {{"Authorization", "Bearer ok"}});
    EXPECT_EQ(r.status, 404) << method << " " << path;
    if (method != "HEAD") {
      EXPECT_EQ(r.body, "404 page not found") << method << " " << path;
    } else {
      EXPECT_EQ(r.body, "") << "an answer to HEAD carries no body";
    }
    EXPECT_EQ(r.headers["content-type"], "text/plain");
    EXPECT_EQ(r.headers["access-control-allow-origin"], "*");
    // The global steps ran: CORS origin set and a 36-character debug-id issued.
    EXPECT_EQ(r.headers["debug-id"].size(), 36u);
  }
  // the access log leaves out the path /health whatever the method
  EXPECT_EQ(Entries("CompletedHTTPRequest").size(), 3u);
}

TEST_F(FrameTest, PreflightAnswers204AnywhereWithoutGuards) {
  // Preflights need no Authorization and answer on registered and unknown paths alike.
  for (const char* path : {"/api/v1/users", "/no/such/path"}) {
    auto r = server_->Do("OPTIONS", path);
    EXPECT_EQ(r.status, 204) << path;
    EXPECT_EQ(r.body, "");
    EXPECT_EQ(r.headers["content-type"], "application/json");
    EXPECT_EQ(r.headers["access-control-allow-origin"], "*");
    EXPECT_EQ(r.headers["access-control-allow-credentials"], "true");
    EXPECT_EQ(r.headers["access-control-allow-methods"], "POST, OPTIONS, GET, PUT, DELETE");
    EXPECT_EQ(r.headers["access-control-allow-headers"],
              "Content-Type, Content-Length, Accept-Encoding, X-CSRF-Token, Authorization, accept, origin, "
              "Cache-Control, X-Requested-With");
  }
  // Both preflights are in the access log with status 204.
  auto entries = Entries("CompletedHTTPRequest");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_NE(std::string(entries[0]["msg"].as_string()).find("ResponseStatusCode:204"), std::string::npos);
}

TEST_F(FrameTest, CorrelationIdAndAccessLogFields) {
  auto r = server_->Do("GET", "/api/v1/users?page=2&limit=5", "",
                       {{"Authorization", "Bearer ok"}, {"debug-id", "trace-me-1"}, {"x-appid", "web"},
                        {"accept-language", "en-US,en;q=0.9"}});
  // A client-sent debug-id is echoed back unchanged and becomes the entry's CorrelationID.
  EXPECT_EQ(r.headers["debug-id"], "trace-me-1");
  auto entries = Entries("CompletedHTTPRequest");
  ASSERT_EQ(entries.size(), 1u);
  auto& e = entries[0];
  // Compares the whole access-log message except the time taken. That suffix is copied from the
  // entry itself, starting 18 characters after "ResponseTimeTaken:" begins, which is that label's
  // length.
  EXPECT_EQ(e["msg"].as_string(),
            "CompletedHTTPRequest map[RequestMethod:GET RequestPath:/api/v1/users RequestURLQueryParam:page=2&limit=5 "
            "ResponseStatusCode:200 ResponseStatusText:OK ResponseTimeTaken:" +
                std::string(std::string_view(e["msg"].as_string()).substr(
                    std::string_view(e["msg"].as_string()).find("ResponseTimeTaken:") + 18)));
  EXPECT_EQ(e["CorrelationID"].as_string(), "trace-me-1");
  EXPECT_EQ(e["AppID"].as_string(), "web");
  EXPECT_EQ(e["userLocale"].as_string(), "en-US,en;q=0.9");
  EXPECT_EQ(e["UserID"].as_string(), "6b1c5f0e-2f4a-4c1e-9d3b-0a1b2c3d4e5f");  // written by the guard
  EXPECT_EQ(e["Method"].as_string(), "HTTPStatLogger");
  EXPECT_EQ(e["level"].as_string(), "info");

  // Without a debug-id the server issues one.
  auto fresh = server_->Do("GET", "/nowhere");
  auto id = fresh.headers["debug-id"];
  ASSERT_EQ(id.size(), 36u);
  // Parsing and printing again yields the same text only for the canonical lower-case form.
  EXPECT_EQ(id, crypto::Uuid::Parse(id)->String());  // lower-case UUID
}

TEST_F(FrameTest, PanicAnswersCode900WithoutDetail) {
  auto r = server_->Do("GET", "/test/panic");
  EXPECT_EQ(r.status, 500);
  // The thrown text is replaced by a generic error with code "900" in the usual error envelope.
  EXPECT_EQ(r.body,
            R"({"success":false,"data":null,"errors":[{"code":"900","entity":"","cause":"internal server error"}]})");
  EXPECT_EQ(r.body.find("secret detail"), std::string::npos);
  auto panics = Entries("Recovered from panic");
  ASSERT_EQ(panics.size(), 1u);
  EXPECT_EQ(panics[0]["level"].as_string(), "error");
  EXPECT_NE(std::string(panics[0]["msg"].as_string()).find("stack_trace:"), std::string::npos);
  // A panicked request leaves only the recovery entry, with its stack trace, and no access-log
  // line.
  EXPECT_TRUE(Entries("CompletedHTTPRequest").empty());
  // the server goes on serving
  EXPECT_EQ(server_->Do("GET", "/health").status, 200);
}

// A raw connection for exchanges the plain client cannot make (slow senders, keep-alive).
class RawConn {
 public:
  // Connects to the loopback address of the chosen family. On any failure fd_ ends as -1 and ok()
  // reports false.
  explicit RawConn(std::uint16_t port, int family = AF_INET) {
    fd_ = ::socket(family, SOCK_STREAM, 0);
    if (fd_ < 0) return;
    // A 5-second receive time-out bounds ReadAll, so a server that never closes cannot hang the
    // test.
    timeval tv{5, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    int rc;
    if (family == AF_INET6) {
      sockaddr_in6 a{};
      a.sin6_family = AF_INET6;
      a.sin6_port = htons(port);
      a.sin6_addr = in6addr_loopback;
      rc = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    } else {
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(port);
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      rc = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    // Closes the socket of a failed connect and marks it -1, so the destructor does not close it a
    // second time.
    if (rc != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~RawConn() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  // MSG_NOSIGNAL makes a send on a connection the server already closed fail with an error instead
  // of raising SIGPIPE, which would end the test process. The result is ignored because each case
  // checks only what is read back.
  void Send(const std::string& s) { (void)::send(fd_, s.data(), s.size(), MSG_NOSIGNAL); }
  // Everything until the peer closes (or 5 s pass).
  std::string ReadAll() {
    std::string out;
    char buf[4096];
    while (true) {
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      // 0 means the peer closed; below 0 means an error or the receive time-out.
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }

 private:
  int fd_ = -1;
};

TEST(ServerTimeouts, ReadWriteAndIdle) {
  router::Router r = testenv::StandInRouter(std::make_shared<StandInGuards>());
  auto engine = r.Init();
  engine->POST("/test/slow", [](http::Ctx& c) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(c.QueryValue("ms").value_or("0"))));
    c.WriteJSON(200, R"({"slow":true})");
  });
  // Read 2 s, write 1 s, idle 1 s; each case below sits just inside or just outside one of them.
  http::ServerOptions opts;
  opts.read_timeout = std::chrono::seconds(2);
  opts.write_timeout = std::chrono::seconds(1);
  opts.idle_timeout = std::chrono::seconds(1);
  testenv::TestServer srv(std::move(engine), opts);
  using ms = std::chrono::milliseconds;
  struct Case {
    const char* name;
    std::string head;  // sent at once
    ms pause;          // then this long nothing
    std::string rest;  // then this
    bool answered;
  };
  // "Connection: close" makes the server close after answering, so ReadAll returns at once.
  // Content-Length 2 matches the "{}" sent as rest.
  const std::string post = "POST /test/slow?ms=%d HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: 2\r\n\r\n";
  auto with_ms = [&](int v) {
    std::string h = post;
    // Puts the handler's sleep, in milliseconds, in place of "%d".
    h.replace(h.find("%d"), 2, std::to_string(v));
    return h;
  };
  // "in time" takes 0.3 s of pause plus 0.1 s of work, within every limit. The last row stays
  // under the 2 s read limit, but 0.7 s waiting for the body plus 0.7 s of work gives 1.4 s, past
  // the 1 s write limit.
  const Case cases[] = {
      {"in time", with_ms(100), ms(300), "{}", true},
      // the read time-out covers the head: a head still incomplete after it gets no answer
      {"head too slow", "GET /health HTTP/1.1\r\nHost: x\r\n", ms(2300), "\r\n", false},
      // ... and the body
      {"body too slow", with_ms(0), ms(2300), "{}", false},
      // the write time-out runs from the read head: 0.7 s for the body plus 0.7 s of work is too late
      {"write after the head's deadline", with_ms(700), ms(700), "{}", false},
  };
  for (const auto& tc : cases) {
    RawConn conn(srv.Port());
    ASSERT_TRUE(conn.ok());
    conn.Send(tc.head);
    std::this_thread::sleep_for(tc.pause);
    conn.Send(tc.rest);
    std::string got = conn.ReadAll();
    // A case counts as answered only if the reply starts with a 200 status line.
    EXPECT_EQ(got.rfind("HTTP/1.1 200", 0) == 0, tc.answered) << tc.name << ": " << got;
  }
  // an idle keep-alive connection is closed after the idle time-out
  RawConn idle(srv.Port());
  ASSERT_TRUE(idle.ok());
  // No "Connection: close", so the connection stays open after the answer until the idle time-out
  // closes it.
  idle.Send("GET /health HTTP/1.1\r\nHost: x\r\n\r\n");
  auto start = std::chrono::steady_clock::now();
  std::string got = idle.ReadAll();
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(got.rfind("HTTP/1.1 200", 0), 0u) << got;
  // Bounds around the 1 s idle time-out, with room for scheduling on either side.
  EXPECT_GE(took, ms(900));
  EXPECT_LT(took, ms(3000));
}

TEST(ServerListen, NoAddressMeansEveryInterface) {
  router::Router r = testenv::StandInRouter(std::make_shared<StandInGuards>());
  r.healthHandler = handler::NewHealthHandler();
  auto engine = r.Init();
  http::ServerOptions opts;  // no address
  // Port "0" lets the system pick a free port, read back through Port().
  opts.port = "0";
  opts.io_threads = 1;
  opts.worker_threads = 2;
  http::Server server(*engine, opts);
  server.Listen();
  server.Start();
  EXPECT_EQ(testenv::Request(server.Port(), "GET", "/health").status, 200);
  // The IPv6 check runs only when the host accepts an IPv6 loopback connection; when it does, the
  // same listener must answer it.
  RawConn v6(server.Port(), AF_INET6);
  if (v6.ok()) {
    v6.Send("GET /health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(v6.ReadAll().rfind("HTTP/1.1 200", 0), 0u);
  }
  // Shutdown reports true when it finishes within the 2 s given.
  EXPECT_TRUE(server.Shutdown(std::chrono::seconds(2)));
}

TEST_F(FrameTest, GracefulShutdownLetsARunningRequestFinish) {
  // A 400 ms request is started, and the 100 ms sleep lets it reach the handler before Shutdown
  // begins.
  auto pending = std::async(std::launch::async, [&] { return server_->Do("GET", "/test/slow?ms=400"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(server_->server().Shutdown(std::chrono::seconds(5)));
  auto r = pending.get();
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"slow":true})");
  // After shutdown new connections fail, and Do reports that as std::runtime_error.
  EXPECT_THROW(server_->Do("GET", "/health"), std::runtime_error);  // no longer accepting
}

TEST_F(FrameTest, ShutdownOverrunIsReported) {
  auto pending = std::async(std::launch::async, [&] { return server_->Do("GET", "/test/slow?ms=1500"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // A 1.5 s request against a 200 ms budget: Shutdown answers false instead of waiting for the
  // request.
  EXPECT_FALSE(server_->server().Shutdown(std::chrono::milliseconds(200)));
  // Waits for the request to end so its thread is done before TearDown resets the server.
  pending.get();
}

}  // namespace

namespace {

// Requests whose one header field, trailer field or redirect Location is too large for the HTTP
// engine's fields (over 64 KiB) while the whole head stays under its limit: each is answered on
// its own connection and the server keeps serving.
TEST_F(FrameTest, OversizedFieldsAnswerWithoutEndingTheServer) {
  // 70000 bytes is more than 64 KiB (65536), the per-field limit named above.
  const std::string big(70000, 'a');
  struct Case {
    const char* name;
    std::string request;
    const char* status_line;
  };
  // An oversized header name, header value, echoed debug-id, bearer token or chunked trailer
  // answers 431. A redirect whose Location would carry the huge query answers 414.
  const Case cases[] = {
      {"header value", "GET /health HTTP/1.1\r\nHost: x\r\nX-Big: " + big + "\r\nConnection: close\r\n\r\n",
       "HTTP/1.1 431"},
      {"header name", "GET /health HTTP/1.1\r\nHost: x\r\nX-" + big + ": 1\r\nConnection: close\r\n\r\n",
       "HTTP/1.1 431"},
      {"debug-id echo", "GET /health HTTP/1.1\r\nHost: x\r\ndebug-id: " + big + "\r\nConnection: close\r\n\r\n",
       "HTTP/1.1 431"},
      {"bearer token",
       "GET /api/v1/users HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + std::string(1000000, 'b') +
           "\r\nConnection: close\r\n\r\n",
       "HTTP/1.1 431"},
      {"redirect query", "GET /health/?q=" + big + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
       "HTTP/1.1 414"},
      {"chunked trailer",
       "POST /api/v1/auth/login HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nTrailer: X-T\r\n"
       "Connection: close\r\n\r\n2\r\n{}\r\n0\r\nX-T: " + big + "\r\n\r\n",
       "HTTP/1.1 431"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // Each case uses its own connection; the normal request after it shows the server still
    // answers.
    RawConn conn(server_->Port());
    ASSERT_TRUE(conn.ok());
    conn.Send(tc.request);
    std::string got = conn.ReadAll();
    EXPECT_EQ(got.rfind(tc.status_line, 0), 0u) << got.substr(0, 200);
    auto r = server_->Do("GET", "/health");
    EXPECT_EQ(r.status, 200);
  }
}

// A NUL in the path or a query value could only reach the database cut short: refused whole.
TEST_F(FrameTest, NulInTheTargetAnswers400) {
  // "%00" decodes to a NUL both in a query value and in a path segment that would become a
  // parameter.
  for (const char* target : {"/api/v1/master/institutions?search=a%00b", "/api/v1/letters/incoming/a%00b"}) {
    auto r = server_->Do("GET", target, "", {{"Authorization", "Bearer ok"}});
    EXPECT_EQ(r.status, 400) << target;
  }
}

}  // namespace
