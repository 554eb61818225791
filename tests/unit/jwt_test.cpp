/*
 * Tests the HMAC JWT module: claim serialisation order, sign-and-parse round trips, base64url
 * segment coding, HMAC output per method, and the exact verifier error messages. Sample supplies a
 * full claim set whose times are offsets from kNow. At builds the clock instant handed to Parse,
 * so expiry is judged against a fixed time rather than the real clock. Forge encodes and signs any
 * header and claims text directly, which reaches inputs that Sign would never write.
 */
#include "platform/jwt/jwt.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

constexpr std::string_view kKey = "test-secret";
constexpr std::int64_t kNow = 1'800'000'000;

// The nanoseconds are added before the cast so that sub-second instants such as kNow +
// 3599.999999999 s can be expressed. duration_cast truncates if the clock's tick is coarser than a
// nanosecond.
std::chrono::system_clock::time_point At(std::int64_t seconds, std::int64_t nanos = 0) {
  return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanos)));
}

// Subject repeats UserID. The token is valid for one hour from kNow, with nbf and iat both at
// kNow.
jwt::Claims Sample() {
  jwt::Claims c;
  c.UserID = "6b1c5f0e-2f4a-4c1e-9d3b-0a1b2c3d4e5f";
  c.Email = "a@b.c";
  c.Roles = std::vector<std::string>{"admin"};
  c.Permissions = std::vector<std::string>{"rbac_manage", "notification.admin"};
  c.Issuer = "tavrino-be";
  c.Subject = c.UserID;
  c.ExpiresAt = kNow + 3600;
  c.NotBefore = kNow;
  c.IssuedAt = kNow;
  return c;
}

// A token assembled by hand: header and claims as given, signed with HMAC `m` (or with `sig` when set).
std::string Forge(std::string_view header, std::string_view claims, jwt::Method m = jwt::Method::HS256,
                  std::string_view key = kKey) {
  // The signing input is the two encoded segments joined by a dot, the same bytes the verifier
  // recomputes. A forged token therefore fails only for what its header or claims say.
  std::string input = jwt::EncodeSegment(header) + "." + jwt::EncodeSegment(claims);
  return input + "." + jwt::EncodeSegment(jwt::HmacSign(m, key, input));
}

// ClaimsJson writes fields in declaration order, not sorted, and times as whole-second integers.
// An unset role still appears as an empty string. An empty roles vector writes [] while a reset
// Permissions writes null, so the two states stay distinguishable.
TEST(Jwt, ClaimsAreWrittenInOrderWithWholeSeconds) {
  EXPECT_EQ(jwt::ClaimsJson(Sample()),
            R"({"user_id":"6b1c5f0e-2f4a-4c1e-9d3b-0a1b2c3d4e5f","email":"a@b.c","role":"","roles":["admin"],)"
            R"("permissions":["rbac_manage","notification.admin"],"iss":"tavrino-be",)"
            R"("sub":"6b1c5f0e-2f4a-4c1e-9d3b-0a1b2c3d4e5f","exp":1800003600,"nbf":1800000000,"iat":1800000000})");
  jwt::Claims c = Sample();
  c.Permissions.reset();
  c.Roles = std::vector<std::string>{};
  std::string j = jwt::ClaimsJson(c);
  EXPECT_NE(j.find(R"("roles":[],"permissions":null)"), std::string::npos) << j;
}

// The header is always alg then typ, and segments carry no = padding. Parse at kNow succeeds
// because nbf equal to now is accepted.
TEST(Jwt, SignedTokenHasStandardHeaderAndRoundTrips) {
  std::string token = jwt::Sign(Sample(), kKey);
  EXPECT_EQ(jwt::DecodeSegment(token.substr(0, token.find('.'))), R"({"alg":"HS256","typ":"JWT"})");
  EXPECT_EQ(token.find('='), std::string::npos);
  jwt::Claims back = jwt::Parse(token, kKey, At(kNow));
  EXPECT_EQ(back.UserID, Sample().UserID);
  EXPECT_EQ(back.Email, "a@b.c");
  EXPECT_EQ(back.Roles, Sample().Roles);
  EXPECT_EQ(back.Permissions, Sample().Permissions);
  EXPECT_EQ(back.ExpiresAt, kNow + 3600);
}

// The round trips cover inputs of every length modulo 3 as well as non-ASCII bytes. The two-byte
// case shows the URL alphabet, with - and _ in place of + and /. Padding and a length leaving a
// single spare character both throw std::invalid_argument.
TEST(Jwt, Base64UrlSegments) {
  for (std::string s : {"", "f", "fo", "foo", "foob", "fooba", "foobar", "\xff\xfe\xfd"}) {
    EXPECT_EQ(jwt::DecodeSegment(jwt::EncodeSegment(s)), s);
  }
  EXPECT_EQ(jwt::EncodeSegment("\xfb\xff"), "-_8");
  EXPECT_THROW(jwt::DecodeSegment("ab=c"), std::invalid_argument);
  EXPECT_THROW(jwt::DecodeSegment("abcde"), std::invalid_argument);
}

// The same digests are checked in two rounds, with keys and methods alternating, so state carried
// between calls on one thread would show up as a wrong digest in the second round.
TEST(Jwt, HmacKeepsEachKeyApartWhenKeysAndMethodsAlternate) {
  // Published HMAC values (RFC 4231, test case 2), with other keys signing in between on the same thread.
  auto hex = [](const std::string& bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    // Each byte becomes two lower-case hex digits, high nibble first.
    for (unsigned char c : bytes) out += {kHex[c >> 4], kHex[c & 15]};
    return out;
  };
  const std::string data = "what do ya want for nothing?";
  const std::string empty_key_abc = "fd7adb152c05ef80dccf50a1fa4c05d5a3ec6da95575fc312ae7c5d091836351";
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(hex(jwt::HmacSign(jwt::Method::HS256, "Jefe", data)),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    EXPECT_EQ(hex(jwt::HmacSign(jwt::Method::HS256, "", "abc")), empty_key_abc);
    EXPECT_EQ(hex(jwt::HmacSign(jwt::Method::HS384, "Jefe", data)),
              "af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e8e2240ca5e69e2c78b3239ecfab21649");
    EXPECT_EQ(hex(jwt::HmacSign(jwt::Method::HS512, "Jefe", data)),
              "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0e6fd"
              "caeab1a34d4a6b4b636e070a38bce737");
    // Changing a single key character must change the signature.
    EXPECT_NE(jwt::HmacSign(jwt::Method::HS256, "Jefe2", data), jwt::HmacSign(jwt::Method::HS256, "Jefe", data));
  }
}

// error holds the exact what() text expected from jwt::Error.
struct Case {
  const char* name;
  std::string token;
  std::chrono::system_clock::time_point now;
  const char* error;  // nullptr: verifies
};

// Each row either verifies or must throw jwt::Error with exactly the given message, which always
// takes the form kind, colon, detail.
TEST(Jwt, VerifierTable) {
  const std::string good = jwt::Sign(Sample(), kKey);
  const std::string claims = jwt::ClaimsJson(Sample());
  jwt::Claims noTimes = Sample();
  noTimes.ExpiresAt.reset();
  noTimes.NotBefore.reset();
  std::string tampered = good;
  // Flips the second-to-last character so that the decoded signature bytes change; the final
  // character of the segment also carries padding bits.
  tampered[tampered.size() - 2] = tampered[tampered.size() - 2] == 'A' ? 'B' : 'A';
  // h is a valid encoded HS256 header, reused below to build claim-level failures.
  const std::string h = good.substr(0, good.find('.'));
  // Time claims with a fraction count from their whole second.
  const std::string fractional =
      Forge(R"({"alg":"HS256","typ":"JWT"})", R"({"user_id":"u","exp":1800003600.7,"nbf":1800000000.7})");

  // exp is exclusive and nbf inclusive: the token expires at exactly kNow + 3600 but not one
  // nanosecond earlier. A fractional exp of 1800003600.7 counts as 1800003600, so kNow + 3600.3 is
  // already expired. RS256 and none fail inside the key lookup, while an unknown alg and a missing
  // or non-text alg fail earlier. An HS512 header over an HS256 signature is reported as a bad
  // signature. Two segments, four segments and an empty token all report an invalid segment count.
  const std::vector<Case> cases = {
      {"good", good, At(kNow), nullptr},
      {"HS384", jwt::Sign(Sample(), kKey, jwt::Method::HS384), At(kNow), nullptr},
      {"HS512", jwt::Sign(Sample(), kKey, jwt::Method::HS512), At(kNow), nullptr},
      {"nbf equal to now", good, At(kNow), nullptr},
      {"no exp never expires", jwt::Sign(noTimes, kKey), At(kNow + 1'000'000'000), nullptr},
      {"just before exp", good, At(kNow + 3599, 999'999'999), nullptr},
      {"expired at exp", good, At(kNow + 3600), "token has invalid claims: token is expired"},
      {"expired later", good, At(kNow + 7200), "token has invalid claims: token is expired"},
      {"nbf in future", good, At(kNow - 1), "token has invalid claims: token is not valid yet"},
      {"fractional nbf cut to its second", fractional, At(kNow, 300'000'000), nullptr},
      {"fractional exp cut to its second", fractional, At(kNow + 3600, 300'000'000),
       "token has invalid claims: token is expired"},
      {"just before fractional exp's second", fractional, At(kNow + 3599, 999'999'999), nullptr},
      {"wrong secret", jwt::Sign(Sample(), "other"), At(kNow), "token signature is invalid: signature is invalid"},
      {"tampered signature", tampered, At(kNow), "token signature is invalid: signature is invalid"},
      {"HS512 header over HS256 signature",
       Forge(R"({"alg":"HS512","typ":"JWT"})", claims, jwt::Method::HS256), At(kNow),
       "token signature is invalid: signature is invalid"},
      {"RS256", Forge(R"({"alg":"RS256","typ":"JWT"})", claims), At(kNow),
       "token is unverifiable: error while executing keyfunc: unexpected signing method: RS256"},
      {"none", jwt::EncodeSegment(R"({"alg":"none","typ":"JWT"})") + "." + jwt::EncodeSegment(claims) + ".",
       At(kNow), "token is unverifiable: error while executing keyfunc: unexpected signing method: none"},
      {"unknown alg", Forge(R"({"alg":"HS999"})", claims), At(kNow),
       "token is unverifiable: signing method (alg) is unavailable"},
      {"missing alg", Forge(R"({"typ":"JWT"})", claims), At(kNow),
       "token is unverifiable: signing method (alg) is unspecified"},
      {"alg not text", Forge(R"({"alg":256})", claims), At(kNow),
       "token is unverifiable: signing method (alg) is unspecified"},
      {"two segments", good.substr(0, good.rfind('.')), At(kNow),
       "token is malformed: token contains an invalid number of segments"},
      {"four segments", good + ".x", At(kNow), "token is malformed: token contains an invalid number of segments"},
      {"empty", "", At(kNow), "token is malformed: token contains an invalid number of segments"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    if (tc.error == nullptr) {
      EXPECT_NO_THROW(jwt::Parse(tc.token, kKey, tc.now));
      continue;
    }
    try {
      jwt::Parse(tc.token, kKey, tc.now);
      ADD_FAILURE() << "verified";
    } catch (const jwt::Error& e) {
      EXPECT_EQ(std::string(e.what()), tc.error);
    }
  }

  // Malformed segments: the kind is fixed, the detail names the segment.
  const std::vector<std::pair<std::string, std::string>> malformed = {
      {"!!." + good.substr(good.find('.') + 1), "token is malformed: could not base64 decode header"},
      {jwt::EncodeSegment("{nope") + good.substr(good.find('.')), "token is malformed: could not JSON decode header"},
      {h + ".!!." + "abc", "token is malformed: could not base64 decode claim"},
      {h + "." + jwt::EncodeSegment("[1]") + ".abc", "token is malformed: could not JSON decode claim"},
      {h + "." + jwt::EncodeSegment(R"({"exp":"soon"})") + ".abc", "token is malformed: could not JSON decode claim"},
      {good.substr(0, good.rfind('.')) + ".a=b", "token is malformed: could not base64 decode signature"},
  };
  for (const auto& [token, prefix] : malformed) {
    SCOPED_TRACE(prefix);
    try {
      jwt::Parse(token, kKey, At(kNow));
      ADD_FAILURE() << "verified";
    } catch (const jwt::Error& e) {
      // rfind starting at position 0 succeeds only when the message begins with the prefix.
      EXPECT_EQ(std::string(e.what()).rfind(prefix, 0), 0u) << e.what();
    }
  }
}

}  // namespace
