#pragma once
// JSON encoding and request-body binding on top of Boost.JSON.
//
// Encoding: objects keep insertion order (build them in the declared key order); Encode()
// writes "<", ">" and "&" inside strings as \u003c, \u003e, \u0026 and replaces invalid UTF-8
// with U+FFFD instead of failing; U+2028/U+2029 are escaped too. Non-integral numbers are
// written in their shortest form (1.5, 1e+21, 1e-7) and non-finite ones as null.
//
// Binding: Body::Parse reads a request body the way every handler expects: keys match without
// regard to case, undeclared keys are ignored, the last of a repeated key wins, null counts as
// absent, a wrong type fails with BindError, an empty body fails, and the literal null body
// binds as {}. Text holding U+0000 fails too (the database cannot store it).
#include <boost/json/fwd.hpp>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/crypto/uuid.hpp"
#include "util/time.hpp"

namespace json {

// ---- encoding ----
std::string Encode(const boost::json::value& v);
// Sanitises already-serialised JSON text (escapes < > & and repairs invalid UTF-8 in strings,
// rewrites numbers as Encode does).
std::string Sanitize(std::string_view serialized);

boost::json::value FromUuid(const crypto::Uuid& u);           // "xxxxxxxx-..."
boost::json::value FromTime(const util::Time& t);             // RFC 3339 text
boost::json::value FromOptTime(const std::optional<util::Time>& t);  // null when absent
boost::json::value FromOptUuid(const std::optional<crypto::Uuid>& u);
boost::json::value FromOptString(const std::optional<std::string>& s);
boost::json::value FromStrings(const std::vector<std::string>& v);   // [] for empty
boost::json::value FromUuids(const std::vector<crypto::Uuid>& v);    // [] for empty
// Parses stored JSON text (a jsonb column) into a value, sorting object keys in byte order
// recursively. Throws std::runtime_error on malformed text.
boost::json::value ParseStored(std::string_view text);
// Recursively sorts object keys in byte order (maps are encoded that way).
void SortKeys(boost::json::value& v);

// Replaces every byte that is not part of valid UTF-8 with U+FFFD (as request bodies are read).
std::string ReplaceInvalidUtf8(std::string_view s);

// ---- binding ----
class BindError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// JSON request bodies larger than this are refused by Body::Parse.
inline constexpr std::size_t kMaxBodyBytes = 10u << 20;

class Body {
 public:
  Body();
  ~Body();
  Body(const Body&);
  Body& operator=(const Body&);
  Body(Body&&) noexcept;
  Body& operator=(Body&&) noexcept;

  // Parses a whole request body (must be a JSON object or the literal null). Throws BindError.
  static Body Parse(std::string_view body);
  // Wraps an object value (used for nested objects). Throws BindError when v is not an object.
  static Body FromValue(const boost::json::value& v);

  // True when the key is present with a non-null value.
  bool Has(std::string_view key) const;
  // The raw value (nullptr when absent or null).
  const boost::json::value* Raw(std::string_view key) const;

  // Each accessor: nullopt when absent or null; BindError when the value has the wrong type.
  std::optional<std::string> Str(std::string_view key) const;
  std::optional<bool> Bool(std::string_view key) const;
  std::optional<std::int64_t> Int(std::string_view key) const;      // integral JSON numbers only
  // Integral JSON numbers that fit a 32-bit integer column; a larger one fails like a wrong type.
  std::optional<std::int64_t> Int32(std::string_view key) const;
  std::optional<double> Number(std::string_view key) const;
  std::optional<crypto::Uuid> Uuid(std::string_view key) const;     // text holding a UUID
  std::optional<util::Time> Time(std::string_view key) const;       // RFC 3339 text
  std::optional<std::vector<std::string>> StrList(std::string_view key) const;
  std::optional<std::vector<crypto::Uuid>> UuidList(std::string_view key) const;
  std::optional<std::vector<std::int64_t>> IntList(std::string_view key) const;
  std::optional<Body> Object(std::string_view key) const;
  std::optional<std::vector<Body>> ObjectList(std::string_view key) const;
  // A JSON object as a string-keyed map of values (for JSONB fields).
  std::optional<boost::json::object> Map(std::string_view key) const;

  const boost::json::object& object() const;

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace json
