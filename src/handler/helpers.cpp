/*
 * Implements the out-of-line handler helpers. Each refusal or failure answers through
 * util::WriteError. QueryInt reads its text with a local parser that sorts a value into parsed,
 * invalid or out of range by sign, so that a rule can pick the nearest bound.
 */
#include "handler/helpers.hpp"

#include <boost/json.hpp>
#include <charconv>
#include <limits>

#include "contract/response.hpp"
#include "logger/logger.hpp"
#include "util/response.hpp"

namespace handler {

namespace {

// These are the four outcomes of ParseInt. kTooLarge and kTooSmall let QueryInt saturate toward
// the matching bound.
enum class IntText { kValue, kInvalid, kTooLarge, kTooSmall };

// Reads a base-10 integer with at most one sign; out-of-range values are told apart by their sign.
IntText ParseInt(std::string_view s, std::int64_t& out) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return IntText::kInvalid;
  // Every remaining char must be a digit, so " 7", "+-7" and "7x" are all invalid before
  // from_chars runs.
  for (char ch : s) {
    if (ch < '0' || ch > '9') return IntText::kInvalid;
  }
  std::uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude);
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // Negative text may reach one past INT64_MAX: "-9223372036854775808" has magnitude 2^63 and
  // passes, while "9223372036854775808" is kTooLarge. Twenty digits overflow uint64 and end here
  // as well.
  if (ec == std::errc::result_out_of_range || end != s.data() + s.size() || magnitude > kMax + (negative ? 1 : 0)) {
    return negative ? IntText::kTooSmall : IntText::kTooLarge;
  }
  // The magnitude of the most negative value does not fit a positive int64: negate in unsigned.
  out = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
  return IntText::kValue;
}

}  // namespace

std::optional<crypto::Uuid> PathUUID(http::Ctx& c, std::string_view name, const std::string& error) {
  return PathUUID(c, name, [&] { util::WriteError(c, 400, error); });
}

void RefuseBody(http::Ctx& c, const json::BindError& e, const std::string& error, Reason reason) {
  util::WriteError(c, 400, reason == Reason::kAppended ? error + ": " + e.what() : error);
}

void ServiceError(http::Ctx& c, const std::exception& e, std::string_view method, std::string_view what) {
  std::string origin(method);
  logger::NewContextLogger(c.context, origin).Errorf(&e, origin + " -> " + std::string(what));
  // The client gets the exception's own text, while `what` only reaches the log line.
  util::WriteError(c, 500, e.what());
}

std::optional<std::int64_t> QueryInt(const http::Ctx& c, std::string_view key, const QueryIntRule& rule) {
  auto v = c.QueryValue(key);
  // When emptyIsAbsent is off, an empty value is parsed and is kInvalid, which gives rule.invalid.
  if (!v || (v->empty() && rule.emptyIsAbsent)) return rule.absent;
  std::int64_t n = 0;
  switch (ParseInt(*v, n)) {
    case IntText::kValue:
      return n;
    case IntText::kTooLarge:
      if (rule.saturate) return std::numeric_limits<std::int64_t>::max();
      break;
    case IntText::kTooSmall:
      if (rule.saturate) return std::numeric_limits<std::int64_t>::min();
      break;
    case IntText::kInvalid:
      break;
  }
  // Invalid text, or an out-of-range value without saturate, yields rule.invalid, which is nullopt
  // by default.
  return rule.invalid;
}

std::optional<bool> ParseBool(std::string_view s) {
  if (s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True") return true;
  if (s == "0" || s == "f" || s == "F" || s == "FALSE" || s == "false" || s == "False") return false;
  return std::nullopt;
}

void WriteMessage(http::Ctx& c, std::string message) {
  contract::SuccessResponse r;
  r.message = std::move(message);
  util::WriteJSON(c, 200, contract::ToJson(r));
}

}  // namespace handler
