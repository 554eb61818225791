#include "platform/crypto/bcrypt.hpp"

#include <crypt.h>
#include <openssl/crypto.h>

#include <cstring>
#include <memory>
#include <string>

#include "platform/crypto/random.hpp"
#include "util/error.hpp"

namespace crypto {

namespace {

constexpr std::size_t kMaxPasswordBytes = 72;
constexpr std::size_t kHashLength = 60;
constexpr std::size_t kDigestLength = 31;  // the encoded hash after the 22-character salt
constexpr int kMinCost = 4;
constexpr int kMaxCost = 31;
constexpr int kDefaultCost = 10;

// crypt_data is large (tens of KiB) and holds key material: one zeroed heap block per call,
// wiped before it is freed.
struct CryptData {
  std::unique_ptr<crypt_data> data = std::make_unique<crypt_data>();
  ~CryptData() { OPENSSL_cleanse(data.get(), sizeof(crypt_data)); }
};

bool IsBcryptChar(char c) {
  return c == '.' || c == '/' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         (c >= '0' && c <= '9');
}

bool WellFormed(std::string_view h) {
  if (h.size() != kHashLength || h[0] != '$' || h[1] != '2' ||
      (h[2] != 'a' && h[2] != 'b' && h[2] != 'y') || h[3] != '$' || h[6] != '$') {
    return false;
  }
  if (h[4] < '0' || h[4] > '9' || h[5] < '0' || h[5] > '9') return false;
  int cost = (h[4] - '0') * 10 + (h[5] - '0');
  if (cost < kMinCost || cost > kMaxCost) return false;
  for (std::size_t i = 7; i < h.size(); ++i) {
    if (!IsBcryptChar(h[i])) return false;
  }
  return true;
}

// bcrypt of the password under the given 60-character (or salt-only) setting, always run as
// "$2b$": libxcrypt's "$2a$" adds a countermeasure that changes the digest of some passwords
// with 8-bit bytes, while every "$2a$" hash this system meets was made with the plain algorithm.
// Returns the 60-character result (with the "$2b$" label) or "" on failure.
std::string Crypt(std::string_view password, std::string_view setting) {
  std::string phrase(password);
  std::string set(setting);
  set[2] = 'b';
  CryptData cd;
  const char* out = crypt_rn(phrase.c_str(), set.c_str(), cd.data.get(), sizeof(crypt_data));
  OPENSSL_cleanse(phrase.data(), phrase.size());
  if (out == nullptr || std::strlen(out) != kHashLength) return {};
  return std::string(out, kHashLength);
}

}  // namespace

std::string BcryptHash(std::string_view password, int cost) {
  if (password.size() > kMaxPasswordBytes) {
    throw util::Error("bcrypt: password length exceeds 72 bytes");
  }
  // The C interface ends the password at a NUL byte: refuse rather than hash a shorter password.
  if (password.find('\0') != std::string_view::npos) {
    throw util::Error("bcrypt: password contains a NUL byte");
  }
  if (cost < kMinCost) cost = kDefaultCost;
  if (cost > kMaxCost) {
    throw util::Error("bcrypt: cost " + std::to_string(cost) + " is outside allowed range (4,31)");
  }
  std::string salt = RandomBytes(16);
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  if (crypt_gensalt_rn("$2a$", static_cast<unsigned long>(cost), salt.data(),
                       static_cast<int>(salt.size()), setting, sizeof setting) == nullptr) {
    throw util::Error("bcrypt: cannot make a salt");
  }
  std::string out = Crypt(password, setting);
  if (out.empty()) throw util::Error("bcrypt: hashing failed");
  out[2] = 'a';
  return out;
}

bool BcryptVerify(std::string_view password, std::string_view hash) {
  if (!WellFormed(hash) || password.find('\0') != std::string_view::npos) return false;
  try {
    std::string out = Crypt(password, hash);
    if (out.empty()) return false;
    // The digest decides; the salt was taken from the stored hash itself.
    return CRYPTO_memcmp(out.data() + kHashLength - kDigestLength,
                         hash.data() + kHashLength - kDigestLength, kDigestLength) == 0;
  } catch (...) {
    return false;
  }
}

}  // namespace crypto
