// The server process: configuration failures, start-up failures and the graceful stop, each
// with its exit status and its lines.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/test_env.hpp"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Binding to port 0 lets the kernel choose a free loopback port. The port is read back and the
// socket closed, so the server can bind it afterwards.
std::uint16_t FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

// A server process in its own working directory, with its output captured in files.
class Proc {
 public:
  // The binary path is made absolute before fork because the child changes directory. The child's
  // stdout and stderr go to files in dir, ENV_MODE is set, or removed when mode is empty, and exit
  // codes 99 and 98 mark a failed chdir or exec.
  Proc(const fs::path& dir, const std::string& mode) : dir_(dir) {
    std::string bin = fs::absolute(testenv::ServerBinary()).string();
    pid_ = ::fork();
    if (pid_ == 0) {
      if (::chdir(dir.c_str()) != 0) _exit(99);
      int out = ::open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int err = ::open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(out, 1);
      ::dup2(err, 2);
      if (mode.empty()) ::unsetenv("ENV_MODE");
      else ::setenv("ENV_MODE", mode.c_str(), 1);
      ::execl(bin.c_str(), bin.c_str(), static_cast<char*>(nullptr));
      _exit(98);
    }
  }
  // Exit status, or -1 when it is still running after the wait.
  int Wait(std::chrono::milliseconds max = std::chrono::seconds(20)) {
    auto until = std::chrono::steady_clock::now() + max;
    while (std::chrono::steady_clock::now() < until) {
      int st = 0;
      if (::waitpid(pid_, &st, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }
  void Signal(int sig) { ::kill(pid_, sig); }
  std::string Out() const { return ReadFile(dir_ / "stdout.txt"); }
  std::string Err() const { return ReadFile(dir_ / "stderr.txt"); }
  // A server still running when the object goes out of scope is killed and reaped, so it cannot
  // outlive the test or keep its port.
  ~Proc() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

 private:
  fs::path dir_;
  pid_t pid_ = -1;
};

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directory name combines the process id and the test name, so concurrent test runs do not
    // share a working directory. The server looks for its configuration in infra/ under it.
    dir_ = fs::temp_directory_path() / ("tavrino-startup-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "infra");
  }
  void TearDown() override { fs::remove_all(dir_); }
  void WriteConfig(const std::string& name, const std::string& text) { std::ofstream(dir_ / "infra" / name) << text; }
  // A configuration against the throw-away database (or a closed port when there is none).
  std::string Config(const std::string& port, const std::string& level = "info", const std::string& secret = "s3cr3t",
                     const std::string& db_port = "") {
    // An explicit db_port wins. Otherwise the database's own port is used, or "1" when it reports
    // none, which gives a port where no database answers.
    auto d = testenv::DatabaseConfig(testenv::HasDatabase() ? "postgres" : "none");
    std::string p = db_port.empty() ? (d.Port.empty() ? "1" : d.Port) : db_port;
    return "server:\n  port: \"" + port + "\"\npostgresql:\n  host: " + d.Host + "\n  port: " + p + "\n  db: " + d.DB +
           "\n  username: " + d.Username + "\n  password: \"" + d.Password + "\"\n  ssl-mode: disable\n" +
           "jwt:\n  token:\n    secret: \"" + secret + "\"\nlog:\n  log_level: \"" + level + "\"\n  log_format: json\n";
  }
  fs::path dir_;
};

TEST_F(StartupTest, ConfigurationFailuresExitWithStatus2) {
  {
    // No configuration file exists for this mode, so reading it fails with status 2.
    Proc p(dir_, "production");  // no infra/production.* at all
    EXPECT_EQ(p.Wait(), 2);
    EXPECT_NE(p.Err().find("failed to read config file: "), std::string::npos) << p.Err();
  }
  {
    // The number field holds text, so unmarshalling fails and the error names the field.
    WriteConfig("development.yaml", "postgresql:\n  max-open-connections-in-second: many\n");
    Proc p(dir_, "Production");  // not an exact mode: development
    EXPECT_EQ(p.Wait(), 2);
    EXPECT_NE(p.Err().find("failed to unmarshal config: "), std::string::npos) << p.Err();
    EXPECT_NE(p.Err().find("max-open-connections-in-second"), std::string::npos) << p.Err();
  }
}

// Every case points the database at port 1. The first two must fail on their own check before any
// connection is tried, and the third fails on the connection.
TEST_F(StartupTest, OtherStartupFailuresExitWithStatus1) {
  struct Case {
    std::string name, config, err;
  };
  const Case cases[] = {
      // the level is checked before the database is contacted (its port here is closed)
      {"no log level", Config("0", "", "s3cr3t", "1"), "not a valid log level"},
      {"empty token secret", Config("0", "info", "", "1"), "jwt.token.secret"},
      {"database unreachable", Config("0", "info", "s3cr3t", "1"), "connect"},
  };
  for (const auto& tc : cases) {
    WriteConfig("local.yaml", tc.config);
    Proc p(dir_, "local");
    EXPECT_EQ(p.Wait(), 1) << tc.name;
    std::string err = p.Err();
    EXPECT_NE(err.find(tc.err), std::string::npos) << tc.name << ": " << err;
    EXPECT_EQ(p.Out().find("Successfully connected"), std::string::npos) << tc.name;
    // process-log lines carry the local date-time prefix
    EXPECT_TRUE(err.size() > 20 && err[4] == '/' && err[7] == '/' && err[13] == ':') << tc.name << ": " << err;
  }
}

TEST_F(StartupTest, ServesUntilTerminatedThenExitsGracefully) {
  if (!testenv::HasDatabase()) GTEST_SKIP() << "needs the throw-away database";
  std::uint16_t port = FreePort();
  WriteConfig("local.yml", Config(std::to_string(port)));
  Proc p(dir_, "local");
  testenv::HttpResult health;
  // Polls for up to 200 × 25 ms, about five seconds. Connection errors are ignored while the
  // server is still starting, and the loop stops at the first response with a non-zero status.
  for (int i = 0; i < 200 && health.status == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    try {
      health = testenv::Request(port, "GET", "/health");
    } catch (const std::exception&) {
    }
  }
  EXPECT_EQ(health.status, 200);
  p.Signal(SIGTERM);
  // The second signal arrives during shutdown and must neither change the exit status 0 nor start
  // a second shutdown.
  p.Signal(SIGINT);  // a second signal changes nothing
  EXPECT_EQ(p.Wait(), 0);
  // The connection message is expected on stdout, while the server's life-cycle lines are expected
  // on stderr.
  EXPECT_NE(p.Out().find("Successfully connected to PostgreSQL database\n"), std::string::npos);
  std::string err = p.Err();
  for (const char* line : {"Server starting on port ", "Shutting down server...", "Server exited gracefully"}) {
    EXPECT_NE(err.find(line), std::string::npos) << line << "\n" << err;
  }
}

TEST_F(StartupTest, PortInUseExitsWithStatus1) {
  if (!testenv::HasDatabase()) GTEST_SKIP() << "needs the throw-away database";
  // A listening socket on all interfaces, on a kernel-chosen port, keeps that port busy, so the
  // server's bind must fail and it must exit with status 1.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ::listen(fd, 1);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  WriteConfig("local.yaml", Config(std::to_string(ntohs(a.sin_port))));
  Proc p(dir_, "local");
  EXPECT_EQ(p.Wait(), 1);
  EXPECT_NE(p.Err().find("Failed to start server: "), std::string::npos) << p.Err();
  ::close(fd);
}

}  // namespace
