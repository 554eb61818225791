/*
 * Formats and writes the process's structured log lines, plus a separate plain process log. An
 * Entry carries key/value fields, and Log checks the level held in a single shared State. It then
 * builds one of three forms (a JSON object, a coloured terminal line, or key=value text), and
 * Write appends that line to standard output or to a test sink under a mutex. The level and format
 * flags are atomics that Setup or SetupForTest store and that each Log call reads without the
 * lock. Until Setup runs, entries at Info and above go out as plain text. ProcessLog prefixes a
 * local timestamp and writes to standard error, or to its own sink, under a second mutex.
 */
#include "logger/logger.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <map>
#include <mutex>

#include "appcontext/context.hpp"

namespace logger {
namespace {

// Process-wide configuration and sinks; the atomics let Log read the settings without taking mu.
struct State {
  std::mutex mu;  // guards writing and the sinks
  std::atomic<int> level{static_cast<int>(Level::Info)};
  std::atomic<bool> json{false};
  std::atomic<bool> terminal{false};  // standard output is a terminal: coloured text lines
  // When non-null, Write appends lines to this string instead of standard output; it is never
  // freed here, so the caller keeps it alive while it is set.
  std::string* sink = nullptr;
  // A lock apart from mu, so ProcessLog never waits on structured logging.
  std::mutex process_mu;
  std::string* process_sink = nullptr;
};

// A function-local static is built on first use, so it exists even when logging starts during
// other static initialisation.
State& state() {
  static State s;
  return s;
}

// The coloured terminal lines count seconds from here (static initialisation, i.e. process start).
const std::chrono::steady_clock::time_point kProcessStart = std::chrono::steady_clock::now();

const char* LevelName(Level l) {
  switch (l) {
    case Level::Panic:
      return "panic";
    case Level::Fatal:
      return "fatal";
    case Level::Error:
      return "error";
    case Level::Warning:
      return "warning";
    case Level::Info:
      return "info";
    case Level::Debug:
      return "debug";
    case Level::Trace:
      return "trace";
  }
  // Reached only for a value cast outside the enumerators.
  return "unknown";
}

std::tm LocalTime(std::time_t t) {
  std::tm tm{};
  // The reentrant form fills the caller's tm instead of a shared static buffer, so concurrent log
  // calls cannot overwrite each other's time.
  localtime_r(&t, &tm);
  return tm;
}

// Local time in RFC 3339 with whole seconds: 2026-12-14T16:08:04+07:00, or ...Z when the offset is
// 0.
std::string Rfc3339Now() {
  std::tm tm = LocalTime(std::time(nullptr));
  char buf[40];
  // The 19-character date-time always fits the 40-byte buffer.
  std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string out(buf, n);
  // Seconds east of UTC. For example 25200 gives 420 minutes, which is "+07:00", and -19800 gives
  // sign '-' and 330 minutes, which is "-05:30"; seconds under a whole minute are dropped by the
  // division.
  long off = tm.tm_gmtoff;
  if (off == 0) {
    out += 'Z';
    return out;
  }
  char sign = off < 0 ? '-' : '+';
  if (off < 0) off = -off;
  long minutes = off / 60;
  std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", sign, minutes / 60, minutes % 60);
  out += buf;
  return out;
}

// Decodes one UTF-8 sequence at s[i]. Returns its length and stores the code point, or returns 0
// for an invalid or truncated sequence.
std::size_t DecodeUtf8(std::string_view s, std::size_t i, char32_t& cp) {
  // The caller guarantees i < s.size().
  auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) {
    cp = b;
    return 1;
  }
  std::size_t len;
  char32_t min;
  // Lead bytes 0xC0 and 0xC1 could only start overlong forms, and 0xF5 and above would exceed
  // U+10FFFF; continuation bytes 0x80 to 0xBF as a lead also fall to the else branch and return 0.
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2, cp = b & 0x1F, min = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3, cp = b & 0x0F, min = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4, cp = b & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) return 0;
    // Each continuation byte adds 6 bits. For E2 80 A8: cp starts at 2, becomes (2<<6)|0 = 0x80,
    // then (0x80<<6)|0x28 = 0x2028, with length 3.
    cp = (cp << 6) | (c & 0x3F);
  }
  // Rejects overlong forms (E0 80 80 decodes below 0x800), values past U+10FFFF, and UTF-16
  // surrogates.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

void AppendHex(std::string& out, const char* prefix, unsigned long v, int digits) {
  char buf[16];
  // The width comes from digits, zero-padded lowercase hex: v = 0x3C with 4 digits gives "003c".
  std::snprintf(buf, sizeof buf, "%0*lx", digits, v);
  out += prefix;
  out += buf;
}

// JSON string literal: control characters escaped, < > & and U+2028/U+2029 as \uXXXX, invalid
// UTF-8 replaced by U+FFFD.
void AppendJsonString(std::string& out, std::string_view s) {
  out += '"';
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp;
    std::size_t len = DecodeUtf8(s, i, cp);
    if (len == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    switch (cp) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      // These never appear literally in the output; U+2028 and U+2029 are escaped because
      // JavaScript treats them as line breaks.
      case '<':
      case '>':
      case '&':
      case 0x2028:
      case 0x2029:
        AppendHex(out, "\\u", cp, 4);
        break;
      default:
        if (cp < 0x20) {
          AppendHex(out, "\\u", cp, 4);
        } else {
          // Valid sequences are copied as their original bytes, so non-ASCII text stays UTF-8
          // instead of being escaped.
          out.append(s.substr(i, len));
        }
    }
    i += len;
  }
  out += '"';
}

// Characters that are written as escapes in quoted text values: controls, invisible spacing and
// format characters (so a value cannot disguise itself or break the line).
bool IsPrintable(char32_t cp) {
  if (cp < 0x20 || cp == 0x7F) return false;
  // C1 controls 0x80 to 0x9F and the no-break space U+00A0.
  if (cp >= 0x80 && cp <= 0xA0) return false;
  // Soft hyphen, ogham space mark, ideographic space and the zero-width no-break space (byte order
  // mark).
  if (cp == 0xAD || cp == 0x1680 || cp == 0x3000 || cp == 0xFEFF) return false;
  // Typographic spaces, zero-width characters and the left-to-right and right-to-left marks.
  if (cp >= 0x2000 && cp <= 0x200F) return false;
  // Line and paragraph separators, bidirectional embedding controls and the narrow no-break space.
  if (cp >= 0x2028 && cp <= 0x202F) return false;
  if (cp >= 0x205F && cp <= 0x206F) return false;
  // Interlinear annotation controls.
  if (cp >= 0xFFF9 && cp <= 0xFFFB) return false;
  return true;
}

// A double-quoted literal with backslash escapes (\n, \t, \", \\, \xNN for invalid bytes, \uXXXX /
// \UXXXXXXXX for non-printable characters).
std::string Quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp;
    std::size_t len = DecodeUtf8(s, i, cp);
    if (len == 0) {
      AppendHex(out, "\\x", static_cast<unsigned char>(s[i]), 2);
      ++i;
      continue;
    }
    switch (cp) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\v':
        out += "\\v";
        break;
      default:
        if (IsPrintable(cp)) {
          out.append(s.substr(i, len));
        } else if (cp < 0x20 || cp == 0x7F) {
          AppendHex(out, "\\x", cp, 2);
        } else if (cp < 0x10000) {
          AppendHex(out, "\\u", cp, 4);
        } else {
          AppendHex(out, "\\U", cp, 8);
        }
    }
    i += len;
  }
  out += '"';
  return out;
}

bool NeedsQuoting(std::string_view s) {
  // True when at least one byte is outside the plain set, so any space, quote, colon or non-ASCII
  // byte forces quoting. An empty string returns false, so an empty value prints as a bare "key=".
  return std::any_of(s.begin(), s.end(), [](char ch) {
    unsigned char c = static_cast<unsigned char>(ch);
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '.' || c == '_' || c == '/' || c == '@' || c == '^' || c == '+';
    return !plain;
  });
}

void AppendTextValue(std::string& out, std::string_view v) {
  if (NeedsQuoting(v)) {
    out += Quote(v);
  } else {
    out += v;
  }
}

// The entry's fields in byte order of their keys (the last value of a repeated key wins); fields
// named like the built-in keys move under "fields.<name>".
std::map<std::string, FieldValue> SortedFields(const Fields& fields) {
  // std::map compares keys bytewise, which gives a fixed output order, and assignment lets a
  // repeated key's later value overwrite the earlier one.
  std::map<std::string, FieldValue> out;
  for (const auto& [k, v] : fields) {
    if (k == "level" || k == "msg" || k == "time") {
      out["fields." + k] = v;
    } else {
      out[k] = v;
    }
  }
  return out;
}

std::string FormatJson(Level level, std::string_view msg, const Fields& fields) {
  auto all = SortedFields(fields);
  // The built-in keys are inserted after the fields, so they always win, and they sort among them:
  // fields "a" and "z" come out as a, level, msg, time, z.
  all["level"] = std::string(LevelName(level));
  all["msg"] = std::string(msg);
  all["time"] = Rfc3339Now();
  std::string out = "{";
  bool first = true;
  for (const auto& [k, v] : all) {
    if (!first) out += ',';
    first = false;
    AppendJsonString(out, k);
    out += ':';
    // A nullopt value becomes JSON null; any text becomes a JSON string.
    if (v) {
      AppendJsonString(out, *v);
    } else {
      out += "null";
    }
  }
  // One object per line, newline-terminated.
  out += "}\n";
  return out;
}

constexpr std::string_view kColourReset = "\x1b[0m";

// " key=value" for each field in byte order of the keys; the keys in `colour` when one is given.
void AppendTextFields(std::string& out, const Fields& fields, std::string_view colour) {
  for (const auto& [k, v] : SortedFields(fields)) {
    out += ' ';
    if (colour.empty()) {
      out += k;
    } else {
      out += colour;
      out += k;
      out += kColourReset;
    }
    out += '=';
    // A null value is written as <nil>, which gets quoted because '<' is not a plain character, so
    // it looks the same as the text "<nil>".
    AppendTextValue(out, v ? std::string_view(*v) : std::string_view("<nil>"));
  }
}

std::string FormatText(Level level, std::string_view msg, const Fields& fields) {
  // The timestamp contains ':', so it is always quoted, e.g. time="2026-12-14T16:08:04Z".
  std::string out = "time=";
  AppendTextValue(out, Rfc3339Now());
  out += " level=";
  out += LevelName(level);
  // An empty message leaves out msg= entirely.
  if (!msg.empty()) {
    out += " msg=";
    AppendTextValue(out, msg);
  }
  // An empty colour leaves the keys uncoloured.
  AppendTextFields(out, fields, {});
  out += '\n';
  return out;
}

// ANSI colour of a level on a terminal: errors red, warnings yellow, info cyan, debug and trace grey.
const char* LevelColour(Level l) {
  switch (l) {
    case Level::Panic:
    case Level::Fatal:
    case Level::Error:
      return "\x1b[31m";
    case Level::Warning:
      return "\x1b[33m";
    case Level::Info:
      return "\x1b[36m";
    case Level::Debug:
    case Level::Trace:
      return "\x1b[37m";
  }
  return "\x1b[0m";
}

// True when every character of s is valid UTF-8 and printable.
bool SafeForTerminal(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp;
    std::size_t len = DecodeUtf8(s, i, cp);
    if (len == 0 || !IsPrintable(cp)) return false;
    i += len;
  }
  return true;
}

constexpr std::size_t kTerminalMessageWidth = 44;

// The text form for a terminal: "INFO[0012] <message padded to 44> key=value ...", the level name
// and the keys in the level's colour. A message holding characters that could steer the terminal
// (controls, invalid UTF-8) is written quoted with escapes instead.
std::string FormatTerminal(Level level, std::string_view msg, const Fields& fields) {
  const char* colour = LevelColour(level);
  std::string out = colour;
  std::string_view name = LevelName(level);
  // The first four letters are upper-cased: "warning" becomes WARN and "error" becomes ERRO.
  for (char c : name.substr(0, 4)) out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  out += kColourReset;
  // The steady clock is unaffected by wall-clock changes. At 12 seconds this gives "[0012] ", and
  // past 9999 seconds the field just widens.
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() -
                                                                  kProcessStart)
                     .count();
  char buf[32];
  std::snprintf(buf, sizeof buf, "[%04lld] ", static_cast<long long>(seconds));
  out += buf;

  // Quote adds the quotes and escapes the unsafe characters, so the terminal never receives them
  // raw.
  std::string text = SafeForTerminal(msg) ? std::string(msg) : Quote(msg);
  out += text;
  // Without fields there is no padding, so the line has no trailing blanks.
  if (!fields.empty()) {
    std::size_t width = 0;  // in code points: each one takes one cell on most terminals
    // Bytes that are not continuation bytes (10xxxxxx) are counted. For "héllo" (6 bytes, 5 code
    // points) that gives width 5 and 39 spaces of padding.
    for (char c : text) {
      if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++width;
    }
    // Messages of 44 or more code points get no padding; the fields then follow after the single
    // blank AppendTextFields writes.
    if (width < kTerminalMessageWidth) out.append(kTerminalMessageWidth - width, ' ');
    AppendTextFields(out, fields, colour);
  }
  out += '\n';
  return out;
}

void Write(const std::string& line) {
  State& s = state();
  // The lock keeps lines from concurrent threads whole and guards the sink pointer against
  // SetupForTest swapping it.
  std::lock_guard lk(s.mu);
  if (s.sink != nullptr) {
    *s.sink += line;
    return;
  }
  std::fwrite(line.data(), 1, line.size(), stdout);
  // Each line is flushed so nothing waits in the stdio buffer.
  std::fflush(stdout);
}

// LogFields emits the request fields in this order; both output forms sort them by key anyway.
const std::array<std::string_view, 10> kLogFieldKeys = {
    appctx::kCorrelationID, appctx::kOrganizationID, appctx::kDepartmentID, appctx::kAppVersion,
    appctx::kAppID,         appctx::kAppType,        appctx::kUserID,       appctx::kPlatform,
    appctx::kDeviceOS,      appctx::kUserLocale};

}  // namespace

std::optional<Level> ParseLevel(std::string_view name) {
  // The name is matched on a lowercased copy, so "WARN" and "Warning" both parse to Warning.
  std::string lower(name);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "panic") return Level::Panic;
  if (lower == "fatal") return Level::Fatal;
  if (lower == "error") return Level::Error;
  if (lower == "warn" || lower == "warning") return Level::Warning;
  if (lower == "info") return Level::Info;
  if (lower == "debug") return Level::Debug;
  if (lower == "trace") return Level::Trace;
  return std::nullopt;
}

void Setup(std::string_view level_name, std::string_view format) {
  auto level = ParseLevel(level_name);
  if (!level) {
    // The process log goes to standard error and does not depend on the logger that Setup
    // configures.
    ProcessLog("not a valid log level: " + Quote(level_name));
    std::exit(1);
  }
  State& s = state();
  {
    std::lock_guard lk(s.mu);
    // Clears any test sink so output goes to standard output again.
    s.sink = nullptr;
  }
  s.level.store(static_cast<int>(*level));
  s.json.store(format == "json");
  // isatty returns 1 only when standard output is a terminal; the coloured form is used then
  // unless JSON was chosen.
  s.terminal.store(isatty(STDOUT_FILENO) == 1);
}

void SetupForTest(Level level, bool json, std::string* sink) {
  State& s = state();
  {
    std::lock_guard lk(s.mu);
    s.sink = sink;
  }
  s.level.store(static_cast<int>(level));
  s.json.store(json);
  s.terminal.store(false);
}

bool Enabled(Level level) {
  // A lower enumerator is more severe, and a level passes when its number is at or below the
  // threshold. With Info (4), Warning (3) passes and Debug (5) is dropped.
  return static_cast<int>(level) <= state().level.load(std::memory_order_relaxed);
}

Entry Entry::WithField(std::string key, FieldValue value) const {
  // Works on a copy, leaving the original Entry unchanged. A key that is already present is
  // replaced in place and keeps its position; a new key is appended.
  Entry e = *this;
  for (auto& [k, v] : e.fields_) {
    if (k == key) {
      v = std::move(value);
      return e;
    }
  }
  e.fields_.emplace_back(std::move(key), std::move(value));
  return e;
}

Entry Entry::WithError(const std::exception& err) const {
  // Uses the key "error", while Errorf uses "Error"; the bytewise map keeps them as two separate
  // keys.
  return WithField("error", std::string(err.what()));
}

void Entry::Log(Level level, std::string_view msg) const {
  // Checked before any formatting, so a disabled level costs nothing further.
  if (!Enabled(level)) return;
  const State& s = state();
  // JSON takes precedence over the terminal form.
  if (s.json.load(std::memory_order_relaxed)) {
    Write(FormatJson(level, msg, fields_));
  } else if (s.terminal.load(std::memory_order_relaxed)) {
    Write(FormatTerminal(level, msg, fields_));
  } else {
    Write(FormatText(level, msg, fields_));
  }
}

void ContextLogger::Errorf(const std::exception* err, std::string_view msg) const {
  FieldValue v;
  // When err is null the value stays nullopt, so the output shows JSON null or text <nil>.
  if (err != nullptr) v = std::string(err->what());
  entry_.WithField("Error", std::move(v)).Error(msg);
}

Fields LogFields(const appctx::Context& ctx) {
  Fields f;
  f.reserve(kLogFieldKeys.size());
  for (auto key : kLogFieldKeys) f.emplace_back(std::string(key), appctx::Lookup(ctx, key));
  return f;
}

ContextLogger NewContextLogger(const appctx::Context& ctx, std::string method) {
  // The request fields come first, then "Method" is appended.
  return ContextLogger(Entry(LogFields(ctx)).WithField("Method", std::move(method)));
}

const ContextLogger& NonContext() {
  // Built once on first call; its Entry has no fields.
  static const ContextLogger non_context;
  return non_context;
}

// The context is not read; every call returns an Entry with no fields.
Entry FromContext(const appctx::Context&) { return Entry(); }

void ProcessLog(std::string_view line) {
  std::tm tm = LocalTime(std::time(nullptr));
  char buf[32];
  // The prefix looks like "2026/12/14 16:08:04 ", with a trailing blank; 20 characters fit the
  // 32-byte buffer.
  std::size_t n = std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S ", &tm);
  std::string out(buf, n);
  out += line;
  // A newline is added only when the text lacks one, so a line that already ends in "\n" is not
  // doubled.
  if (out.empty() || out.back() != '\n') out += '\n';
  State& s = state();
  std::lock_guard lk(s.process_mu);
  if (s.process_sink != nullptr) {
    *s.process_sink += out;
    return;
  }
  std::fwrite(out.data(), 1, out.size(), stderr);
  std::fflush(stderr);
}

void SetProcessLogSinkForTest(std::string* sink) {
  State& s = state();
  std::lock_guard lk(s.process_mu);
  s.process_sink = sink;
}

}  // namespace logger
