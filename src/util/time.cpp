#include "util/time.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <limits>

namespace util {

namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
constexpr std::int64_t kSecondsPerDay = 86'400;

// Seconds since the Unix epoch of 0001-01-01T00:00:00Z, the zero time.
constexpr std::int64_t kZeroUnixSeconds = -62'135'596'800;

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

std::int64_t FloorMod(std::int64_t a, std::int64_t b) { return a - FloorDiv(a, b) * b; }

// Days since 1970-01-01 of a proleptic Gregorian date; nullopt for an impossible date.
std::optional<std::int64_t> DaysFromCivil(int y, int m, int d) {
  using namespace std::chrono;
  if (m < 1 || m > 12 || d < 1 || d > 31) return std::nullopt;
  year_month_day ymd{year{y}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}};
  if (!ymd.ok()) return std::nullopt;
  return sys_days{ymd}.time_since_epoch().count();
}

struct Civil {
  int year, month, day, hour, minute, second;
};

Civil CivilFromSeconds(std::int64_t secs) {
  using namespace std::chrono;
  std::int64_t days = FloorDiv(secs, kSecondsPerDay);
  std::int64_t sod = FloorMod(secs, kSecondsPerDay);
  year_month_day ymd{sys_days{std::chrono::days{days}}};
  return Civil{static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
               static_cast<int>(static_cast<unsigned>(ymd.day())), static_cast<int>(sod / 3600),
               static_cast<int>(sod / 60 % 60), static_cast<int>(sod % 60)};
}

// Builds the Time for an instant given as UTC seconds plus nanoseconds. The zero instant gives the
// zero time; an instant the nanosecond count cannot hold (outside about 1678..2262) gives nullopt.
std::optional<Time> FromInstant(std::int64_t utc_secs, std::int64_t nanos, std::int32_t offset) {
  if (utc_secs == kZeroUnixSeconds && nanos == 0) return Time::Zero();
  std::int64_t total = 0;
  if (__builtin_mul_overflow(utc_secs, kNanosPerSecond, &total) ||
      __builtin_add_overflow(total, nanos, &total)) {
    return std::nullopt;
  }
  return Time::FromUnixNanos(total, offset);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads exactly n digits at s[pos..pos+n).
bool Digits(std::string_view s, std::size_t pos, std::size_t n, int& out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (!IsDigit(s[i])) return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}

// Reads "YYYY-MM-DD" + separator + "hh:mm:ss" at the start of s (19 characters).
bool DateTime(std::string_view s, bool (*is_sep)(char), Civil& c) {
  if (s.size() < 19) return false;
  if (!Digits(s, 0, 4, c.year) || s[4] != '-' || !Digits(s, 5, 2, c.month) || s[7] != '-' ||
      !Digits(s, 8, 2, c.day) || !is_sep(s[10]) || !Digits(s, 11, 2, c.hour) || s[13] != ':' ||
      !Digits(s, 14, 2, c.minute) || s[16] != ':' || !Digits(s, 17, 2, c.second)) {
    return false;
  }
  return c.hour <= 23 && c.minute <= 59 && c.second <= 59;
}

// Reads an optional fraction ".ddd" at s[pos]; at most max_digits digits are kept (further
// digits are dropped when drop_extra, else refused). Advances pos.
bool Fraction(std::string_view s, std::size_t& pos, std::int64_t& nanos, std::size_t max_digits,
              bool drop_extra) {
  nanos = 0;
  if (pos >= s.size() || s[pos] != '.') return true;
  std::size_t start = ++pos;
  while (pos < s.size() && IsDigit(s[pos])) ++pos;
  std::size_t n = pos - start;
  if (n == 0 || (n > max_digits && !drop_extra)) return false;
  std::int64_t scale = kNanosPerSecond;
  for (std::size_t i = 0; i < n && i < 9; ++i) {
    scale /= 10;
    nanos += (s[start + i] - '0') * scale;
  }
  return true;
}

// Seconds since the epoch of a civil time read at the given offset.
std::optional<Time> Assemble(const Civil& c, std::int64_t nanos, std::int32_t offset) {
  auto days = DaysFromCivil(c.year, c.month, c.day);
  if (!days) return std::nullopt;
  std::int64_t local = *days * kSecondsPerDay + c.hour * 3600 + c.minute * 60 + c.second;
  return FromInstant(local - offset, nanos, offset);
}

std::int32_t LocalOffset(std::time_t t) {
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return 0;
  return static_cast<std::int32_t>(tm.tm_gmtoff);
}

void AppendFraction(std::string& out, std::int64_t nanos) {
  if (nanos == 0) return;
  char buf[16];
  std::snprintf(buf, sizeof buf, ".%09lld", static_cast<long long>(nanos));
  std::string_view f(buf);
  while (f.back() == '0') f.remove_suffix(1);
  out += f;
}

// "YYYY-MM-DD" + sep + "hh:mm:ss" + fraction of the time in its own offset.
std::string LocalText(const Time& t, char sep) {
  std::int64_t secs = FloorDiv(t.unix_nanos, kNanosPerSecond);
  std::int64_t nanos = FloorMod(t.unix_nanos, kNanosPerSecond);
  Civil c = CivilFromSeconds(secs + t.offset_seconds);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d%c%02d:%02d:%02d", c.year, c.month, c.day, sep,
                c.hour, c.minute, c.second);
  std::string out(buf);
  AppendFraction(out, nanos);
  return out;
}

bool IsT(char c) { return c == 'T' || c == 't'; }
bool IsPgSep(char c) { return c == ' ' || c == 'T'; }

}  // namespace

Time Time::Now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::int64_t micros = static_cast<std::int64_t>(ts.tv_nsec) / 1000;
  return FromUnixNanos(static_cast<std::int64_t>(ts.tv_sec) * kNanosPerSecond + micros * 1000,
                       LocalOffset(ts.tv_sec));
}

Time Time::FromUnixNanos(std::int64_t nanos, std::int32_t offset_seconds) {
  Time t;
  t.unix_nanos = nanos;
  t.offset_seconds = offset_seconds;
  t.zero = false;
  return t;
}

std::string Time::Rfc3339() const {
  if (zero) return "0001-01-01T00:00:00Z";
  std::string out = LocalText(*this, 'T');
  if (offset_seconds == 0) {
    out += 'Z';
    return out;
  }
  // Whole minutes only: seconds of an offset are dropped, as RFC 3339 has no place for them.
  std::int32_t minutes = offset_seconds / 60;
  char sign = minutes < 0 ? '-' : '+';
  if (minutes < 0) minutes = -minutes;
  char buf[24];
  std::snprintf(buf, sizeof buf, "%c%02d:%02d", sign, static_cast<int>(minutes / 60),
                static_cast<int>(minutes % 60));
  out += buf;
  return out;
}

std::string Time::PgText() const {
  if (zero) return "0001-01-01 00:00:00+00";
  // The offset goes in full (seconds included), so the text names exactly this instant.
  std::string out = LocalText(*this, ' ');
  std::int32_t off = offset_seconds;
  char sign = off < 0 ? '-' : '+';
  if (off < 0) off = -off;
  char buf[16];
  if (off % 60 != 0) {
    std::snprintf(buf, sizeof buf, "%c%02d:%02d:%02d", sign, static_cast<int>(off / 3600),
                  static_cast<int>(off / 60 % 60), static_cast<int>(off % 60));
  } else {
    std::snprintf(buf, sizeof buf, "%c%02d:%02d", sign, static_cast<int>(off / 3600),
                  static_cast<int>(off / 60 % 60));
  }
  out += buf;
  return out;
}

std::optional<Time> Time::ParsePg(std::string_view s) {
  Civil c{};
  if (!DateTime(s, IsPgSep, c)) return std::nullopt;
  std::size_t pos = 19;
  std::int64_t nanos = 0;
  if (!Fraction(s, pos, nanos, 9, false)) return std::nullopt;
  if (pos >= s.size() || (s[pos] != '+' && s[pos] != '-')) return std::nullopt;
  int sign = s[pos] == '-' ? -1 : 1;
  ++pos;
  int parts[3] = {0, 0, 0};
  if (!Digits(s, pos, 2, parts[0])) return std::nullopt;
  pos += 2;
  for (int i = 1; i < 3 && pos < s.size() && s[pos] == ':'; ++i) {
    if (!Digits(s, pos + 1, 2, parts[i]) || parts[i] > 59) return std::nullopt;
    pos += 3;
  }
  // Anything left (" BC" included) is not a time this program can hold.
  if (pos != s.size()) return std::nullopt;
  std::int32_t offset = sign * (parts[0] * 3600 + parts[1] * 60 + parts[2]);
  return Assemble(c, nanos, offset);
}

std::optional<Time> Time::ParseRfc3339(std::string_view s) {
  Civil c{};
  if (!DateTime(s, IsT, c)) return std::nullopt;
  std::size_t pos = 19;
  std::int64_t nanos = 0;
  // Digits past the ninth are read and dropped.
  if (!Fraction(s, pos, nanos, 9, true)) return std::nullopt;
  std::string_view zone = s.substr(pos);
  std::int32_t offset = 0;
  if (zone == "Z" || zone == "z") {
    offset = 0;
  } else {
    int hh = 0, mm = 0;
    if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || !Digits(zone, 1, 2, hh) ||
        zone[3] != ':' || !Digits(zone, 4, 2, mm) || hh > 23 || mm > 59) {
      return std::nullopt;
    }
    offset = (hh * 3600 + mm * 60) * (zone[0] == '-' ? -1 : 1);
  }
  return Assemble(c, nanos, offset);
}

std::optional<Time> Time::ParseDate(std::string_view s) {
  int y = 0, m = 0, d = 0;
  if (s.size() != 10 || !Digits(s, 0, 4, y) || s[4] != '-' || !Digits(s, 5, 2, m) || s[7] != '-' ||
      !Digits(s, 8, 2, d)) {
    return std::nullopt;
  }
  auto days = DaysFromCivil(y, m, d);
  if (!days) return std::nullopt;
  std::int64_t midnight = *days * kSecondsPerDay;
  // Local midnight: start from the offset in force around that day and settle on the one in
  // force at the resulting instant (two rounds cover a change of offset on that day).
  std::int64_t guess = midnight - LocalOffset(static_cast<std::time_t>(midnight));
  std::int32_t offset = LocalOffset(static_cast<std::time_t>(guess));
  guess = midnight - offset;
  offset = LocalOffset(static_cast<std::time_t>(guess));
  return FromInstant(midnight - offset, 0, offset);
}

bool Time::operator<(const Time& o) const {
  if (zero || o.zero) return zero && !o.zero;
  return unix_nanos < o.unix_nanos;
}

Time Time::AddNanos(std::int64_t d) const {
  if (zero) return *this;
  Time t = *this;
  if (__builtin_add_overflow(unix_nanos, d, &t.unix_nanos)) {
    t.unix_nanos = d < 0 ? std::numeric_limits<std::int64_t>::min()
                         : std::numeric_limits<std::int64_t>::max();
  }
  return t;
}

}  // namespace util
