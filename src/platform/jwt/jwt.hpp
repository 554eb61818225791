#pragma once
// Access tokens: JSON Web Tokens in compact form signed with HMAC (HS256, HS384, HS512).
//
// Issuing writes the header {"alg":...,"typ":"JWT"} and the claims in the order of `Claims`.
// Verifying follows the usual verifier rules and wording: three segments, decodable header and
// claims, a known "alg"; only HMAC methods get the key (any other method, "none" included, is
// refused); the signature is compared in constant time; "exp" must lie after the current time and
// "nbf" must not lie after it, both without leeway; "iat", "iss" and "aud" play no part. Errors
// read "<kind>: <detail>", e.g. "token has invalid claims: token is expired".
#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace jwt {

// A verifier failure; what() is the full text ("token is malformed: ...").
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Kind texts of the verifier's errors.
inline constexpr std::string_view kErrMalformed = "token is malformed";
inline constexpr std::string_view kErrUnverifiable = "token is unverifiable";
inline constexpr std::string_view kErrSignatureInvalid = "token signature is invalid";
inline constexpr std::string_view kErrInvalidClaims = "token has invalid claims";

enum class Method { HS256, HS384, HS512 };

// "HS256", "HS384", "HS512".
std::string_view MethodName(Method m);

// The token's claims, serialised in this order. Times are whole seconds since the Unix epoch;
// an absent time is left out. Roles and Permissions are null when absent.
struct Claims {
  std::string UserID;                                  // "user_id"
  std::string Email;                                   // "email"
  std::string Role;                                    // "role"
  std::optional<std::vector<std::string>> Roles;       // "roles"
  std::optional<std::vector<std::string>> Permissions; // "permissions"
  std::string Issuer;                                  // "iss" (left out when empty)
  std::string Subject;                                 // "sub" (left out when empty)
  std::optional<std::int64_t> ExpiresAt;               // "exp"
  std::optional<std::int64_t> NotBefore;               // "nbf"
  std::optional<std::int64_t> IssuedAt;                // "iat"
};

// The claims as JSON text (keys in declared order, "<", ">", "&" escaped).
std::string ClaimsJson(const Claims& c);

// Signs the claims with the key's bytes. Throws std::runtime_error when signing fails.
std::string Sign(const Claims& c, std::string_view key, Method m = Method::HS256);
// Signs claims of any shape, given as the JSON text of an object (used as is).
std::string SignJSON(std::string_view claimsJson, std::string_view key, Method m = Method::HS256);

// Verifies a compact token and returns its claims. Throws jwt::Error with the verifier's text.
Claims Parse(std::string_view token, std::string_view key);
Claims Parse(std::string_view token, std::string_view key, std::chrono::system_clock::time_point now);
// Verifies a token whose claims may have any shape, by the same rules, and returns the claims as
// their JSON text; claims that are not a JSON object make the token malformed.
std::string ParseJSON(std::string_view token, std::string_view key);
std::string ParseJSON(std::string_view token, std::string_view key, std::chrono::system_clock::time_point now);

// Building blocks (also used by tests to assemble tokens by hand).
// base64url without padding.
std::string EncodeSegment(std::string_view bytes);
// Decodes base64url without padding; throws std::invalid_argument with the text
// "illegal base64 data at input byte N" on bad input.
std::string DecodeSegment(std::string_view text);
// HMAC of the signing input ("<header>.<claims>") with the key's bytes.
std::string HmacSign(Method m, std::string_view key, std::string_view input);

}  // namespace jwt
