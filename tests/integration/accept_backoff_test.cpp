// The accept loop when the process has no descriptor left: it pauses, says so once, and serves the
// waiting connection as soon as descriptors are free again. The test lowers its own descriptor limit.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <thread>

#include "support/test_env.hpp"

namespace {

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(AcceptLoop, PausesWithoutDescriptorsAndResumes) {
  std::mutex mu;
  std::string log;
  http::ServerOptions opts;
  opts.fault_log = [&](const std::string& line) {
    std::lock_guard lk(mu);
    log += line + "\n";
  };
  auto engine = std::make_unique<http::Engine>();
  engine->Group("/ping").GET("", [](http::Ctx& c) { c.WriteJSON(200, R"({"pong":true})"); });
  auto server = std::make_unique<testenv::TestServer>(std::move(engine), opts);

  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  int highest = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(highest, 0);
  ::close(highest);
  rlimit low = saved;
  low.rlim_cur = static_cast<rlim_t>(highest + 32);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);

  // Every descriptor but one taken; the client's socket takes the last, so the server cannot accept.
  std::vector<int> filler;
  for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;) filler.push_back(fd);
  ASSERT_FALSE(filler.empty());
  ::close(filler.back());
  filler.pop_back();
  int client = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(client, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(server->Port());
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const std::string req = "GET /ping HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  ASSERT_EQ(::send(client, req.data(), req.size(), MSG_NOSIGNAL), static_cast<ssize_t>(req.size()));

  // Let the server meet the empty descriptor table a good many times over.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (int fd : filler) ::close(fd);

  std::string raw;
  char buf[4096];
  for (ssize_t n; (n = ::recv(client, buf, sizeof buf, 0)) > 0;) raw.append(buf, static_cast<std::size_t>(n));
  ::close(client);
  ::setrlimit(RLIMIT_NOFILE, &saved);
  // Served from a new connection too.
  auto again = server->Do("GET", "/ping");
  server.reset();

  EXPECT_EQ(raw.rfind("HTTP/1.1 200", 0), 0u) << raw;
  EXPECT_NE(raw.find(R"({"pong":true})"), std::string::npos) << raw;
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(Count(log, "http: accept: "), 1u) << log;
  EXPECT_EQ(Count(log, "pausing new connections briefly"), 1u) << log;
}

}  // namespace
