#pragma once
// The structured process logger (standard output) and the plain process log (standard error).
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace appctx { class Context; }

namespace logger {

enum class Level { Panic = 0, Fatal, Error, Warning, Info, Debug, Trace };

// Parses a level name without regard to case: panic, fatal, error, warn/warning, info, debug, trace.
std::optional<Level> ParseLevel(std::string_view name);

// Sets up the process logger: writes to standard output, drops entries below `level`, JSON lines
// when format is exactly "json", text lines otherwise. An unknown level name writes one line to the
// process log (not a valid log level: "<name>") and exits with status 1.
void Setup(std::string_view level_name, std::string_view format);
// Same, for tests: configure explicitly and write into `sink` instead of standard output
// (nullptr restores standard output). Not thread-safe against concurrent logging.
void SetupForTest(Level level, bool json, std::string* sink);

// A field value: text, or null (std::nullopt).
using FieldValue = std::optional<std::string>;
using Fields = std::vector<std::pair<std::string, FieldValue>>;

// One log entry under construction: the process logger with fixed fields.
class Entry {
 public:
  Entry() = default;
  explicit Entry(Fields fields) : fields_(std::move(fields)) {}
  Entry WithField(std::string key, FieldValue value) const;
  Entry WithError(const std::exception& e) const;  // field "error" with the error's text
  void Log(Level level, std::string_view msg) const;
  void Error(std::string_view msg) const { Log(Level::Error, msg); }
  void Warn(std::string_view msg) const { Log(Level::Warning, msg); }
  void Info(std::string_view msg) const { Log(Level::Info, msg); }
  void Debug(std::string_view msg) const { Log(Level::Debug, msg); }
  const Fields& fields() const { return fields_; }

 private:
  Fields fields_;
};

bool Enabled(Level level);

// A logger bound to a request's log fields plus "Method".
class ContextLogger {
 public:
  ContextLogger() = default;
  explicit ContextLogger(Entry e) : entry_(std::move(e)) {}
  // Error-level entry with the extra field "Error" (the error's text, or null when err is nullptr).
  void Errorf(const std::exception* err, std::string_view msg) const;
  void Infof(std::string_view msg) const { entry_.Info(msg); }
  void Info(std::string_view msg) const { entry_.Info(msg); }
  void Warn(std::string_view msg) const { entry_.Warn(msg); }
  const Entry& entry() const { return entry_; }

 private:
  Entry entry_;
};

// The ten request log fields read from the context (empty texts when absent).
Fields LogFields(const appctx::Context& ctx);
ContextLogger NewContextLogger(const appctx::Context& ctx, std::string method);
// The process-wide ContextLogger with no fields.
const ContextLogger& NonContext();
// An entry of the process logger with no fields.
Entry FromContext(const appctx::Context& ctx);

// The plain process log on standard error: "YYYY/MM/DD HH:MM:SS <line>\n" in local time.
void ProcessLog(std::string_view line);
// For tests: capture process-log lines instead of writing them to standard error.
void SetProcessLogSinkForTest(std::string* sink);

}  // namespace logger
