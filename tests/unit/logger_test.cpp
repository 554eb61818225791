/*
 * Tests the logger: entry formatting in JSON and text, time stamps, level filtering and parsing,
 * format choice in Setup, terminal colouring, context fields and the plain process log line.
 * SetupForTest points output at out_ with a chosen level and format, and TearDown resets that
 * global state after every test. Since time stamps vary, MaskTime swaps them for T before whole
 * lines are compared. Tests that change process-wide state, such as TZ or the standard output
 * descriptor, restore it before returning.
 */
#include "logger/logger.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <regex>
#include <stdexcept>
#include <string>

#include "appcontext/context.hpp"

namespace {

using logger::Entry;
using logger::Fields;
using logger::Level;

// Replaces the time value of each line with T (the time itself is checked separately).
std::string MaskTime(const std::string& s) {
  // The text pattern is anchored to the start of each line with multiline, so only the leading
  // time key of a text line is masked.
  static const std::regex json_time(R"("time":"[^"]*")");
  static const std::regex text_time(R"(^time="[^"]*")", std::regex::multiline);
  return std::regex_replace(std::regex_replace(s, json_time, R"("time":"T")"), text_time,
                            R"(time="T")");
}

class LoggerTest : public ::testing::Test {
 protected:
  // Because this runs even after a failed assertion, the logger never keeps writing into out_ once
  // the fixture is destroyed.
  void TearDown() override { logger::SetupForTest(Level::Info, false, nullptr); }
  std::string out_;
};

struct FormatCase {
  const char* name;
  Level level;
  std::string msg;
  Fields fields;
  std::string json;
  std::string text;
};

// JSON sorts all keys, the fixed level, msg and time among them. Text writes time, level and msg
// first, then the sorted fields. Fields named level, msg or time gain a fields. prefix, and a null
// value is written as null in JSON and <nil> in text. JSON escapes <, > and & and repairs bad
// UTF-8, while text keeps the raw bytes. Text quotes values containing spaces, escapes or
// non-ASCII characters and leaves the signs - . _ / @ ^ + unquoted.
TEST_F(LoggerTest, FormsKeyOrderAndQuoting) {
  const FormatCase cases[] = {
      {"plain",
       Level::Info,
       "hello",
       {{"b", "x"}, {"c", "two words"}, {"a", "y"}},
       R"({"a":"y","b":"x","c":"two words","level":"info","msg":"hello","time":"T"})",
       R"(time="T" level=info msg=hello a=y b=x c="two words")"},
      {"reserved names and null",
       Level::Warning,
       "m",
       {{"level", "lv"}, {"msg", "mm"}, {"time", "tt"}, {"Error", std::nullopt}},
       R"({"Error":null,"fields.level":"lv","fields.msg":"mm","fields.time":"tt",)"
       R"("level":"warning","msg":"m","time":"T"})",
       R"(time="T" level=warning msg=m Error="<nil>" fields.level=lv fields.msg=mm )"
       R"(fields.time=tt)"},
      {"escapes",
       Level::Error,
       "a <b> & \"c\"\n",
       {{"k", "tab\there\\ \xff"}},
       R"({"k":"tab\there\\ \ufffd","level":"error",)"
       R"("msg":"a \u003cb\u003e \u0026 \"c\"\n","time":"T"})",
       R"(time="T" level=error msg="a <b> & \"c\"\n" k="tab\there\\ \xff")"},
      {"unquoted signs, empty value, empty message",
       Level::Debug,
       "",
       {{"ok", "a-b.c_d/e@f^g+h09"}, {"empty", ""}, {"utf8", "é"}},
       R"({"empty":"","level":"debug","msg":"","ok":"a-b.c_d/e@f^g+h09","time":"T","utf8":"é"})",
       R"(time="T" level=debug empty= ok=a-b.c_d/e@f^g+h09 utf8="é")"},
      {"last value of a key wins",
       Level::Info,
       "x",
       {{"k", "1"}, {"k", "2"}},
       R"({"k":"2","level":"info","msg":"x","time":"T"})",
       R"(time="T" level=info msg=x k=2)"},
  };
  // Trace is the lowest threshold, so every case level is written in both formats.
  for (const auto& c : cases) {
    for (bool json : {true, false}) {
      out_.clear();
      logger::SetupForTest(Level::Trace, json, &out_);
      Entry e;
      // WithField returns a new entry, so the result has to be assigned back.
      for (const auto& [k, v] : c.fields) e = e.WithField(k, v);
      e.Log(c.level, c.msg);
      EXPECT_EQ(MaskTime(out_), (json ? c.json : c.text) + "\n")
          << c.name << (json ? " json" : " text");
    }
  }
}

// POSIX TZ offsets have the opposite sign, so WIB-7 yields +07:00 and XYZ+3:30 yields -03:30, and
// a zero offset is written as Z. The first 19 characters must be a date and time to the second,
// followed only by the offset, which rules out fractional seconds.
TEST_F(LoggerTest, TimeIsLocalRfc3339WithOffset) {
  const char* old = std::getenv("TZ");
  // The value is copied because the later setenv calls can invalidate the pointer that getenv
  // returned.
  std::string saved = old ? old : "";
  struct Case {
    const char* tz;
    const char* suffix;
  } cases[] = {{"WIB-7", "+07:00"}, {"XYZ+3:30", "-03:30"}, {"UTC0", "Z"}};
  for (const auto& c : cases) {
    setenv("TZ", c.tz, 1);
    // tzset makes the C library reread TZ; without it the previous zone could stay in effect.
    tzset();
    for (bool json : {true, false}) {
      out_.clear();
      logger::SetupForTest(Level::Info, json, &out_);
      Entry().Info("m");
      std::smatch m;
      // The pattern matches both time":" in JSON and time=" in text.
      ASSERT_TRUE(std::regex_search(out_, m, std::regex(R"(time[=":]+([^"]*)\")"))) << out_;
      std::string t = m[1];
      EXPECT_TRUE(
          std::regex_match(t.substr(0, 19), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)")))
          << t;
      EXPECT_EQ(t.substr(std::min<std::size_t>(19, t.size())), c.suffix) << c.tz;
    }
  }
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

// An entry is written when its level is at least as severe as the configured one, with Panic the
// most severe and Trace the least.
TEST_F(LoggerTest, LevelFiltering) {
  struct Case {
    Level configured, entry;
    bool written;
  } cases[] = {
      {Level::Error, Level::Info, false},   {Level::Error, Level::Error, true},
      {Level::Error, Level::Panic, true},   {Level::Info, Level::Warning, true},
      {Level::Info, Level::Debug, false},   {Level::Trace, Level::Trace, true},
      {Level::Warning, Level::Info, false},
  };
  for (const auto& c : cases) {
    out_.clear();
    logger::SetupForTest(c.configured, true, &out_);
    Entry().Log(c.entry, "m");
    EXPECT_EQ(!out_.empty(), c.written)
        << static_cast<int>(c.configured) << "/" << static_cast<int>(c.entry);
  }
}

// Parsing ignores case and accepts warn for Warning. Empty, unknown and space-padded names yield
// no level.
TEST_F(LoggerTest, ParseLevelNames) {
  struct Case {
    const char* name;
    std::optional<Level> want;
  } cases[] = {{"panic", Level::Panic},   {"FATAL", Level::Fatal},     {"Error", Level::Error},
               {"warn", Level::Warning},  {"WARNING", Level::Warning}, {"info", Level::Info},
               {"debug", Level::Debug},   {"trace", Level::Trace},     {"", std::nullopt},
               {"verbose", std::nullopt}, {" info", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(logger::ParseLevel(c.name), c.want) << c.name;
}

// The level name ignores case but the format name must match exactly, so JSON in upper case falls
// back to text. Errorf with a null error writes Error as null in JSON or <nil> in text. Both
// Setup's writer and NonContext end up on standard output, which CaptureStdout collects.
TEST_F(LoggerTest, SetupChoosesFormatByExactName) {
  struct Case {
    const char* level;
    const char* format;
    bool json;
    bool info_written;
  } cases[] = {{"info", "json", true, true},
               {"INFO", "JSON", false, true},
               {"info", "text", false, true},
               {"error", "json", true, false}};
  for (const auto& c : cases) {
    testing::internal::CaptureStdout();
    logger::Setup(c.level, c.format);
    Entry().Info("hello");
    logger::NonContext().Errorf(nullptr, "boom");
    std::string got = testing::internal::GetCapturedStdout();
    std::string want_error = c.json ? R"({"Error":null,"level":"error","msg":"boom","time":"T"})"
                                    : R"(time="T" level=error msg=boom Error="<nil>")";
    std::string want_info = c.json ? R"({"level":"info","msg":"hello","time":"T"})"
                                   : R"(time="T" level=info msg=hello)";
    EXPECT_EQ(MaskTime(got), (c.info_written ? want_info + "\n" : "") + want_error + "\n")
        << c.level << " " << c.format;
  }
}

// Points standard output at `out_fd` while Setup runs and a few entries are logged, then reads
// what arrived on `in_fd`.
std::string LogToStdoutFd(int out_fd, int in_fd, const char* format) {
  // Pending stdio output is flushed before the descriptor swap so that nothing written earlier
  // lands on the redirected target.
  std::fflush(stdout);
  int saved = dup(STDOUT_FILENO);
  dup2(out_fd, STDOUT_FILENO);
  // Setup runs after the swap, so the output it configures is bound to out_fd.
  logger::Setup("debug", format);
  Entry().WithField("b", "two words").WithField("a", "x").Info("hello");
  Entry().Warn("no fields");
  Entry().WithField("k", "v").Error("bad\x1b[2J");
  Entry().WithField("k", "v").Debug(std::string(50, 'm'));
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);

  std::string got;
  char buf[4096];
  pollfd p{in_fd, POLLIN, 0};
  // Reading stops after 200 ms with no new data, because neither the pseudo-terminal master nor a
  // pipe whose write end is still open reports end of file.
  while (poll(&p, 1, 200) > 0) {
    ssize_t n = read(in_fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

TEST_F(LoggerTest, TerminalGetsColouredTextPipeAndJsonDoNot) {
  // The slave end of a pseudo-terminal counts as a terminal for the logger, and its output arrives
  // on the master end.
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  termios raw{};
  ASSERT_EQ(tcgetattr(slave, &raw), 0);
  cfmakeraw(&raw);  // no "\n" -> "\r\n" translation
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &raw), 0);
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);

  // Coloured messages are padded to 44 columns before the fields. hello is 5 characters, leaving
  // 39 spaces, and the quoted error message is 12 characters, leaving 32. The 50-character debug
  // message exceeds the width and gets no padding. Level names are cut to four letters, and the
  // bracketed four digits are masked as SSSS. Field keys take their level's colour, and the escape
  // byte in a message is written as the text \x1b rather than sent raw.
  const std::string pad(44 - 5, ' ');
  const std::string coloured =
      "\x1b[36mINFO\x1b[0m[SSSS] hello" + pad +
      " \x1b[36ma\x1b[0m=x \x1b[36mb\x1b[0m=\"two words\"\n"
      "\x1b[33mWARN\x1b[0m[SSSS] no fields\n"
      "\x1b[31mERRO\x1b[0m[SSSS] \"bad\\x1b[2J\"" + std::string(44 - 12, ' ') +
      " \x1b[31mk\x1b[0m=v\n"
      "\x1b[37mDEBU\x1b[0m[SSSS] " + std::string(50, 'm') + " \x1b[37mk\x1b[0m=v\n";
  // A pipe receives the ordinary text format, with no colour codes.
  const std::string plain = R"(time="T" level=info msg=hello a=x b="two words")"
                            "\n"
                            R"(time="T" level=warning msg="no fields")"
                            "\n"
                            R"(time="T" level=error msg="bad\x1b[2J" k=v)"
                            "\n"
                            R"(time="T" level=debug msg=)" +
                            std::string(50, 'm') + " k=v\n";
  // JSON is never coloured, and only its first line is compared.
  const std::string json = R"({"a":"x","b":"two words","level":"info","msg":"hello","time":"T"})"
                           "\n";

  struct Case {
    const char* name;
    int out_fd, in_fd;
    const char* format;
    std::string want;
  } cases[] = {{"terminal, text", slave, master, "text", coloured},
               {"pipe, text", pipe_fds[1], pipe_fds[0], "text", plain},
               {"terminal, json", slave, master, "json", json}};
  for (const auto& c : cases) {
    std::string got = LogToStdoutFd(c.out_fd, c.in_fd, c.format);
    got = std::regex_replace(MaskTime(got), std::regex(R"(\[\d{4}\])"), "[SSSS]");
    if (std::string_view(c.format) == "json") got = got.substr(0, got.find('\n') + 1);
    EXPECT_EQ(got, c.want) << c.name;
  }
  close(slave);
  close(master);
  close(pipe_fds[0]);
  close(pipe_fds[1]);
}

// An unknown or empty level makes Setup print a line prefixed by date and time and exit with
// status 1. EXPECT_EXIT runs it in a child process, so the test binary itself keeps running.
TEST_F(LoggerTest, SetupRejectsUnknownLevel) {
  EXPECT_EXIT(
      logger::Setup("verbose", "json"), testing::ExitedWithCode(1),
      R"(^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} not a valid log level: "verbose")");
  EXPECT_EXIT(logger::Setup("", "json"), testing::ExitedWithCode(1),
              R"(not a valid log level: "")");
}

// LogFields reads a fixed set of keys from context values and from the store. UserName is not
// among them, and DepartmentID comes from the store. Keys that were never set still appear as
// empty strings, which gives ten entries with CorrelationID first.
TEST_F(LoggerTest, ContextLoggerFields) {
  appctx::Context ctx = appctx::Context()
                            .WithValue("CorrelationID", "c-1")
                            .WithValue("UserID", "u-1")
                            .WithValue("UserName", "not a log field");
  auto store = std::make_shared<appctx::KeyStore>();
  store->Set("DepartmentID", std::string("d-1"));
  ctx = ctx.WithStore(store);

  Fields f = logger::LogFields(ctx);
  ASSERT_EQ(f.size(), 10u);
  EXPECT_EQ(f[0], (std::pair<std::string, logger::FieldValue>{"CorrelationID", "c-1"}));

  logger::SetupForTest(Level::Info, true, &out_);
  std::runtime_error err("db down");
  // NewContextLogger adds the context fields plus Method, and Errorf writes the error's what()
  // under Error; JSON output still sorts every key.
  logger::NewContextLogger(ctx, "Svc::Do").Errorf(&err, "failed");
  EXPECT_EQ(
      MaskTime(out_),
      R"({"AppID":"","AppType":"","AppVersion":"","CorrelationID":"c-1","DepartmentID":"d-1",)"
      R"("Error":"db down","Method":"Svc::Do","OrganizationIDKey":"","UserID":"u-1","deviceOS":"",)"
      R"("level":"error","msg":"failed","platform":"","time":"T","userLocale":""})"
      "\n");

  out_.clear();
  // FromContext adds none of the context fields, and WithError uses the lower-case key error.
  logger::FromContext(ctx).WithError(err).Warn("w");
  EXPECT_EQ(MaskTime(out_), R"({"error":"db down","level":"warning","msg":"w","time":"T"})"
                            "\n");
}

// ProcessLog prefixes each line with the local date and time and ends it with exactly one newline,
// adding it only when the message lacks one. The sink is reset to nullptr before asserting, so a
// failure leaves no dangling sink.
TEST_F(LoggerTest, ProcessLogLine) {
  std::string sink;
  logger::SetProcessLogSinkForTest(&sink);
  logger::ProcessLog("Server starting on port 8080");
  logger::ProcessLog("already ended\n");
  logger::SetProcessLogSinkForTest(nullptr);
  EXPECT_TRUE(std::regex_match(
      sink, std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d Server starting on port 8080\n)"
                       R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d already ended\n)")))
      << sink;
}

}  // namespace
