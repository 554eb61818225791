#pragma once
#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace crypto {

// A 128-bit UUID. The zero value is the nil UUID.
struct Uuid {
  std::array<std::uint8_t, 16> bytes{};

  static Uuid Nil() { return Uuid{}; }
  // Random (version 4) UUID from the operating system's secure generator.
  static Uuid Random();
  // Accepts the 36-character hyphenated form, the same in braces, the same after
  // "urn:uuid:", and 32 hexadecimal digits; either letter case. Anything else: nullopt.
  static std::optional<Uuid> Parse(std::string_view text);
  // Parses, giving the nil UUID for empty or malformed text.
  static Uuid ParseOrNil(std::string_view text);

  bool IsNil() const;
  // 36-character lower-case hyphenated text.
  std::string String() const;

  auto operator<=>(const Uuid&) const = default;
  bool operator==(const Uuid&) const = default;
};

}  // namespace crypto

template <>
struct std::hash<crypto::Uuid> {
  std::size_t operator()(const crypto::Uuid& u) const noexcept;
};
