#pragma once
#include <string>
#include <string_view>

namespace crypto {

// bcrypt hash of the password at the given cost, "$2a$" form.
// Throws util::Error("bcrypt: password length exceeds 72 bytes") for passwords over 72 bytes.
std::string BcryptHash(std::string_view password, int cost = 10);

// True when hash is a well-formed bcrypt hash ($2a$, $2b$ or $2y$, 60 characters) and matches.
// Never throws; malformed hashes simply do not match.
bool BcryptVerify(std::string_view password, std::string_view hash);

}  // namespace crypto
