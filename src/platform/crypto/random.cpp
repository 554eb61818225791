/*
 * Draws bytes from OpenSSL's generator and renders them as lower-case hex; RandomHex calls
 * RandomBytes, so it throws the same error.
 */
#include "platform/crypto/random.hpp"

#include <openssl/rand.h>

#include <climits>
#include <stdexcept>

namespace crypto {

std::string RandomBytes(std::size_t n) {
  std::string out(n, '\0');
  if (n == 0) return out;
  // RAND_bytes takes an int length, so larger requests throw instead of being cut short.
  if (n > static_cast<std::size_t>(INT_MAX) ||
      RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1) {
    throw std::runtime_error("failed to read secure random bytes");
  }
  return out;
}

std::string RandomHex(std::size_t n) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string raw = RandomBytes(n);
  std::string out;
  out.reserve(2 * n);
  for (unsigned char c : raw) {
    out += kHex[c >> 4];
    out += kHex[c & 0x0f];
  }
  return out;
}

}  // namespace crypto
