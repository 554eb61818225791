/*
 * Builds, parses, prints and hashes 16-byte UUIDs. Random fills the bytes from RandomBytes and
 * then stamps the version and variant bits. Parse picks a form by the text's length, strips the
 * braces or the "urn:uuid:" prefix, and hands exactly 36 characters (or 32 without hyphens) to
 * ParseDigits. String writes the hyphenated lower-case form, which Parse reads back.
 */
#include "platform/crypto/uuid.hpp"

#include <cstring>

#include "platform/crypto/random.hpp"

namespace crypto {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Folds only ASCII letters, so the "urn:uuid:" prefix matches in any case without depending on the
// locale.
bool IEqualsAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Reads 32 hex digits, skipping hyphens exactly where the 36-character form has them.
std::optional<Uuid> ParseDigits(std::string_view s, bool hyphens) {
  Uuid u;
  std::size_t pos = 0;
  // Callers pass exactly 36 characters with hyphens or 32 without, so pos never runs past the end:
  // 16 digit pairs plus 4 hyphens is 36.
  for (std::size_t i = 0; i < 16; ++i) {
    if (hyphens && (i == 4 || i == 6 || i == 8 || i == 10)) {
      if (s[pos] != '-') return std::nullopt;
      ++pos;
    }
    int hi = HexValue(s[pos]), lo = HexValue(s[pos + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    u.bytes[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    pos += 2;
  }
  return u;
}

}  // namespace

Uuid Uuid::Random() {
  Uuid u;
  std::string raw = RandomBytes(u.bytes.size());
  std::memcpy(u.bytes.data(), raw.data(), u.bytes.size());
  // Masking keeps the low nibble and sets the high one to 4, so a random byte 0x3c becomes 0x4c.
  u.bytes[6] = static_cast<std::uint8_t>((u.bytes[6] & 0x0f) | 0x40);  // version 4
  u.bytes[8] = static_cast<std::uint8_t>((u.bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
  return u;
}

std::optional<Uuid> Uuid::Parse(std::string_view s) {
  switch (s.size()) {
    case 36:
      return ParseDigits(s, true);
    case 38:
      if (s.front() != '{' || s.back() != '}') return std::nullopt;
      return ParseDigits(s.substr(1, 36), true);
    case 45:
      if (!IEqualsAscii(s.substr(0, 9), "urn:uuid:")) return std::nullopt;
      return ParseDigits(s.substr(9), true);
    case 32:
      return ParseDigits(s, false);
    default:
      return std::nullopt;
  }
}

// Malformed text and a valid all-zero UUID both give the nil value, so callers cannot tell them
// apart.
Uuid Uuid::ParseOrNil(std::string_view text) { return Parse(text).value_or(Uuid{}); }

bool Uuid::IsNil() const {
  for (auto b : bytes) {
    if (b != 0) return false;
  }
  return true;
}

std::string Uuid::String() const {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 0x0f];
  }
  return out;
}

}  // namespace crypto

std::size_t std::hash<crypto::Uuid>::operator()(const crypto::Uuid& u) const noexcept {
  // FNV-1a over the 16 bytes.
  std::uint64_t h = 14695981039346656037ull;
  for (auto b : u.bytes) {
    h ^= b;
    h *= 1099511628211ull;
  }
  return static_cast<std::size_t>(h);
}
