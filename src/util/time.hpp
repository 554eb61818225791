#pragma once
// A point in time together with the UTC offset it was read or made in, so that a time read
// from the database renders with the session's offset (+07:00) and a time made in the
// process renders in the process's local zone.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace util {

struct Time {
  // Nanoseconds since the Unix epoch (UTC). Together with `zero` this is the instant.
  // It holds the years 1678 to 2262; the parsers refuse other instants (but the zero time).
  std::int64_t unix_nanos = 0;
  // Offset east of UTC in seconds that the time is rendered in.
  std::int32_t offset_seconds = 0;
  // The zero time (year 1). Default-constructed Time is zero.
  bool zero = true;

  static Time Zero() { return Time{}; }
  // Current time in the process's local zone, microsecond precision (what PostgreSQL keeps).
  static Time Now();
  static Time FromUnixNanos(std::int64_t nanos, std::int32_t offset_seconds);

  bool IsZero() const { return zero; }
  // RFC 3339 with the fraction only as far as needed ("2024-05-01T10:00:00.5+07:00"), "Z" for
  // offset 0; the zero time renders "0001-01-01T00:00:00Z".
  std::string Rfc3339() const;
  // Text handed to PostgreSQL as a timestamptz parameter (RFC 3339; the zero time as
  // "0001-01-01 00:00:00+00").
  std::string PgText() const;

  // PostgreSQL's timestamptz output ("2024-05-01 10:00:00.123+07", offsets may carry minutes
  // and seconds; "BC" suffix; "infinity"). Year 1 reads back as the zero time. nullopt when malformed.
  static std::optional<Time> ParsePg(std::string_view text);
  // RFC 3339 (with "T" or "t", "Z"/"z" or ±hh:mm, optional fraction). nullopt when malformed.
  static std::optional<Time> ParseRfc3339(std::string_view text);
  // A calendar date "YYYY-MM-DD" at local midnight of the process's zone. nullopt when malformed.
  static std::optional<Time> ParseDate(std::string_view text);

  // Same instant (zero times are equal to each other).
  bool SameInstant(const Time& o) const { return zero == o.zero && (zero || unix_nanos == o.unix_nanos); }
  bool operator<(const Time& o) const;
  Time AddNanos(std::int64_t d) const;
};

}  // namespace util
