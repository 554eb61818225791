#pragma once
#include <cstddef>
#include <string>

namespace crypto {

// Cryptographically secure random bytes (OpenSSL RAND_bytes). Throws std::runtime_error on failure.
std::string RandomBytes(std::size_t n);
// n random bytes as lower-case hexadecimal text (2n characters).
std::string RandomHex(std::size_t n);

}  // namespace crypto
