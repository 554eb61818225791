/*
 * Issues and verifies HMAC-signed compact JSON Web Tokens. Signing builds a fixed header,
 * base64url-encodes header and claims, and appends the encoded HMAC of "<header>.<claims>", which
 * HmacSign computes with a per-thread OpenSSL context for each method. Verify splits the token,
 * decodes header and claims, checks the alg name, recomputes the HMAC over the first two segments
 * as sent and compares it in constant time, then checks exp and nbf. The two Parse families differ
 * only in the callback that binds the claims text, and that callback must return the time claims,
 * because Verify reads exp and nbf only through it.
 */
#include "platform/jwt/jwt.hpp"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <array>
#include <boost/json.hpp>
#include <cmath>
#include <limits>

#include "platform/json/json.hpp"

namespace jwt {

namespace {

// Index i stands for the 6-bit value i; the value lambda in DecodeSegment is its inverse, so the
// two must change together.
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Every verifier failure is thrown through here, so its text is always "<kind>: <detail>" with one
// of the kErr kinds.
[[noreturn]] void Fail(std::string_view kind, std::string_view detail) {
  throw Error(std::string(kind) + ": " + std::string(detail));
}

// HS256 breaks out to the shared SHA256 return below; only HS384 and HS512 pick another digest.
const char* DigestName(Method m) {
  switch (m) {
    case Method::HS384: return "SHA384";
    case Method::HS512: return "SHA512";
    case Method::HS256: break;
  }
  return "SHA256";
}

// A keyed HMAC context. Keying hashes the key into the inner and outer pads; a context keeps that
// state, so that each further signature with the same key only copies it back.
struct KeyedMac {
  // Owned context, freed by the destructor; key holds the bytes it was last keyed with, and keyed
  // is true only after a successful init with them.
  EVP_MAC_CTX* ctx = nullptr;
  std::string key;
  bool keyed = false;
  KeyedMac() = default;
  // Copying is refused because two copies would free the same context.
  KeyedMac(const KeyedMac&) = delete;
  KeyedMac& operator=(const KeyedMac&) = delete;
  ~KeyedMac() { EVP_MAC_CTX_free(ctx); }
};

EVP_MAC* HmacAlgorithm() {
  // Fetched once per process; if the fetch fails it stays nullptr and every HmacSign call throws.
  static EVP_MAC* mac = EVP_MAC_fetch(nullptr, OSSL_MAC_NAME_HMAC, nullptr);
  return mac;
}

// Only these names reach the key; every other name KnownMethod accepts yields nullopt and is
// refused in Verify.
std::optional<Method> HmacMethod(std::string_view alg) {
  if (alg == "HS256") return Method::HS256;
  if (alg == "HS384") return Method::HS384;
  if (alg == "HS512") return Method::HS512;
  return std::nullopt;
}

// Methods a verifier knows by name. Only the HMAC ones are ever handed the key.
bool KnownMethod(std::string_view alg) {
  // A listed non-HMAC name fails as "unexpected signing method", an unlisted one as "unavailable",
  // so editing this list changes which error text a token gets.
  static constexpr std::array<std::string_view, 15> kKnown = {
      "HS256", "HS384", "HS512", "RS256", "RS384", "RS512", "ES256", "ES384",
      "ES512", "PS256", "PS384", "PS512", "EdDSA", "Ed25519", "none"};
  for (auto k : kKnown) {
    if (k == alg) return true;
  }
  return false;
}

// A NumericDate claim: a JSON number of seconds (fractions allowed), or absent/null.
std::optional<long double> NumericDate(const json::Body& b, std::string_view key) {
  // Raw returns nullptr for absent and for null alike, so a null date counts as absent.
  const boost::json::value* v = b.Raw(key);
  if (v == nullptr) return std::nullopt;
  if (v->is_int64()) return static_cast<long double>(v->get_int64());
  if (v->is_uint64()) return static_cast<long double>(v->get_uint64());
  if (v->is_double()) return static_cast<long double>(v->get_double());
  throw json::BindError("json: cannot unmarshal " + std::string(v->is_string() ? "string" : "value") +
                        " into value of type numeric date (" + std::string(key) + ")");
}

std::optional<std::int64_t> WholeSeconds(const std::optional<long double>& v) {
  if (!v) return std::nullopt;
  long double t = std::trunc(*v);
  if (t >= static_cast<long double>(std::numeric_limits<std::int64_t>::max())) {
    return std::numeric_limits<std::int64_t>::max();
  }
  if (t <= static_cast<long double>(std::numeric_limits<std::int64_t>::min())) {
    return std::numeric_limits<std::int64_t>::min();
  }
  return static_cast<std::int64_t>(t);
}

boost::json::value StrList(const std::optional<std::vector<std::string>>& v) {
  // An absent list is written as JSON null rather than left out, so "roles" and "permissions"
  // always appear in issued claims.
  if (!v) return nullptr;
  boost::json::array a;
  for (const auto& s : *v) a.emplace_back(s);
  return a;
}

}  // namespace

std::string_view MethodName(Method m) {
  switch (m) {
    case Method::HS384: return "HS384";
    case Method::HS512: return "HS512";
    case Method::HS256: break;
  }
  return "HS256";
}

// Each 3-byte group becomes 4 characters; a 1-byte tail gives 2 and a 2-byte tail 3, with no
// padding. Example: "M" (0x4D) gives top bits 19 ('T') and next bits 16 ('Q'), so "TQ".
std::string EncodeSegment(std::string_view bytes) {
  std::string out;
  // Reserves ceil(4n/3): for 5 bytes, (20+2)/3 is 7, which is 4 plus 3.
  out.reserve((bytes.size() * 4 + 2) / 3);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t n = (static_cast<std::uint8_t>(bytes[i]) << 16) | (static_cast<std::uint8_t>(bytes[i + 1]) << 8) |
                      static_cast<std::uint8_t>(bytes[i + 2]);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    std::uint32_t n = static_cast<std::uint8_t>(bytes[i]) << 16;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
  } else if (rest == 2) {
    std::uint32_t n = (static_cast<std::uint8_t>(bytes[i]) << 16) | (static_cast<std::uint8_t>(bytes[i + 1]) << 8);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
  }
  return out;
}

// Accumulates 6 bits per character and emits 3 bytes per 4 characters; a padding '=' is not in the
// alphabet and fails at its position.
std::string DecodeSegment(std::string_view text) {
  auto value = [](char ch) -> int {
    if (ch >= 'A' && ch <= 'Z') return ch - 'A';
    if (ch >= 'a' && ch <= 'z') return ch - 'a' + 26;
    if (ch >= '0' && ch <= '9') return ch - '0' + 52;
    if (ch == '-') return 62;
    if (ch == '_') return 63;
    return -1;
  };
  auto bad = [](std::size_t pos) {
    throw std::invalid_argument("illegal base64 data at input byte " + std::to_string(pos));
  };
  std::string out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t acc = 0;
  int have = 0;
  std::size_t last = 0;  // position of the latest data character
  for (std::size_t i = 0; i < text.size(); ++i) {
    char ch = text[i];
    if (ch == '\r' || ch == '\n') continue;  // line breaks are skipped, as decoders customarily do
    int v = value(ch);
    if (v < 0) bad(i);
    // Remembered so that a single leftover character is reported at its own position.
    last = i;
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    if (++have == 4) {
      out += static_cast<char>((acc >> 16) & 0xff);
      out += static_cast<char>((acc >> 8) & 0xff);
      out += static_cast<char>(acc & 0xff);
      acc = 0;
      have = 0;
    }
  }
  // One leftover character carries only 6 bits, less than a byte; "TQxyz" fails at its last
  // character, while "TQx" decodes to 2 bytes.
  if (have == 1) bad(last);
  // Two leftover characters hold 12 bits: the top 8 are a byte and the low 4 are dropped
  // unchecked. For "TQ": acc is 19*64+16 = 1232, and 1232>>4 is 77, 'M'.
  if (have == 2) {
    out += static_cast<char>((acc >> 4) & 0xff);
  } else if (have == 3) {
    // Three leftover characters hold 18 bits: two bytes, with the low 2 bits dropped.
    out += static_cast<char>((acc >> 10) & 0xff);
    out += static_cast<char>((acc >> 2) & 0xff);
  }
  return out;
}

std::string HmacSign(Method m, std::string_view key, std::string_view input) {
  // One context per thread and method, re-keyed only when the key changes.
  thread_local std::array<KeyedMac, 3> macs;
  // Method values 0 to 2 index the array, so a new Method needs a larger array.
  KeyedMac& mac = macs[static_cast<std::size_t>(m)];
  if (mac.ctx == nullptr && HmacAlgorithm() != nullptr) mac.ctx = EVP_MAC_CTX_new(HmacAlgorithm());
  if (mac.ctx == nullptr) throw std::runtime_error("HMAC signing failed");
  bool ok;
  if (mac.keyed && mac.key == key) {
    // A null key with no params restores the state keyed earlier, skipping the key hashing.
    ok = EVP_MAC_init(mac.ctx, nullptr, 0, nullptr) == 1;
  } else {
    // A null key pointer would mean "keep the previous key", so an empty key is passed as a
    // non-null pointer of length 0.
    static const unsigned char kEmpty = 0;
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>(DigestName(m)), 0),
        OSSL_PARAM_construct_end()};
    const auto* k = key.empty() ? &kEmpty : reinterpret_cast<const unsigned char*>(key.data());
    // Cleared first so that a failing init never leaves an older key marked as loaded.
    mac.keyed = false;
    ok = EVP_MAC_init(mac.ctx, k, key.size(), params) == 1;
    if (ok) {
      mac.key.assign(key);
      mac.keyed = true;
    }
  }
  unsigned char md[EVP_MAX_MD_SIZE];
  std::size_t len = 0;
  ok = ok && EVP_MAC_update(mac.ctx, reinterpret_cast<const unsigned char*>(input.data()), input.size()) == 1 &&
       EVP_MAC_final(mac.ctx, md, &len, sizeof md) == 1;
  // A failure at any step forces re-keying on the next call instead of reusing a context in an
  // unknown state.
  if (!ok) {
    mac.keyed = false;
    throw std::runtime_error("HMAC signing failed");
  }
  return std::string(reinterpret_cast<const char*>(md), len);
}

// Keys go in Claims order and Encode keeps insertion order; user_id, email and role are written
// even when empty.
std::string ClaimsJson(const Claims& c) {
  boost::json::object o;
  o["user_id"] = c.UserID;
  o["email"] = c.Email;
  o["role"] = c.Role;
  o["roles"] = StrList(c.Roles);
  o["permissions"] = StrList(c.Permissions);
  if (!c.Issuer.empty()) o["iss"] = c.Issuer;
  if (!c.Subject.empty()) o["sub"] = c.Subject;
  if (c.ExpiresAt) o["exp"] = *c.ExpiresAt;
  if (c.NotBefore) o["nbf"] = *c.NotBefore;
  if (c.IssuedAt) o["iat"] = *c.IssuedAt;
  return json::Encode(o);
}

std::string Sign(const Claims& c, std::string_view key, Method m) { return SignJSON(ClaimsJson(c), key, m); }

std::string SignJSON(std::string_view claimsJson, std::string_view key, Method m) {
  // The header text is fixed, so its encoded segment is the same for every token of one method;
  // claimsJson is signed unchecked.
  std::string header = std::string(R"({"alg":")") + std::string(MethodName(m)) + R"(","typ":"JWT"})";
  std::string input = EncodeSegment(header) + "." + EncodeSegment(claimsJson);
  return input + "." + EncodeSegment(HmacSign(m, key, input));
}

namespace {

struct TimeClaims {
  std::optional<std::int64_t> ExpiresAt, NotBefore;
};

// The verifier's steps on a compact token. `bind` reads the decoded claims text (throwing
// json::BindError when they do not decode) and returns their time claims.
template <class Bind>
void Verify(std::string_view token, std::string_view key, std::chrono::system_clock::time_point now, Bind&& bind) {
  // Segments.
  std::array<std::string_view, 3> parts;
  // Counts every segment but stores only the first three: "a.b.c.d" counts 4, "a.b" counts 2 and
  // an empty token counts 1, all failing.
  std::size_t segments = 0;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = token.find('.', start);
    if (segments < parts.size()) {
      parts[segments] = token.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    }
    ++segments;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (segments != 3) Fail(kErrMalformed, "token contains an invalid number of segments");

  // Header.
  std::string header_text;
  try {
    header_text = DecodeSegment(parts[0]);
  } catch (const std::invalid_argument& e) {
    Fail(kErrMalformed, std::string("could not base64 decode header: ") + e.what());
  }
  boost::json::value header;
  {
    boost::system::error_code ec;
    header = boost::json::parse(header_text, ec);
    if (ec) Fail(kErrMalformed, "could not JSON decode header: " + ec.message());
    // A literal null header passes here and fails below as "alg is unspecified".
    if (!header.is_object() && !header.is_null()) {
      Fail(kErrMalformed, "could not JSON decode header: json: cannot unmarshal value into an object");
    }
  }

  // Claims.
  std::string claims_text;
  try {
    claims_text = DecodeSegment(parts[1]);
  } catch (const std::invalid_argument& e) {
    Fail(kErrMalformed, std::string("could not base64 decode claim: ") + e.what());
  }
  TimeClaims times;
  try {
    // Claims are decoded before alg is checked, so undecodable claims report "malformed" even when
    // alg is also bad.
    times = bind(claims_text);
  } catch (const json::BindError& e) {
    Fail(kErrMalformed, std::string("could not JSON decode claim: ") + e.what());
  }

  // Signing method.
  const boost::json::value* alg = header.is_object() ? header.get_object().if_contains("alg") : nullptr;
  if (alg == nullptr || !alg->is_string()) Fail(kErrUnverifiable, "signing method (alg) is unspecified");
  std::string_view alg_name = alg->get_string();
  if (!KnownMethod(alg_name)) Fail(kErrUnverifiable, "signing method (alg) is unavailable");

  // Signature.
  std::string signature;
  try {
    signature = DecodeSegment(parts[2]);
  } catch (const std::invalid_argument& e) {
    Fail(kErrMalformed, std::string("could not base64 decode signature: ") + e.what());
  }

  // The key goes only to HMAC methods.
  std::optional<Method> method = HmacMethod(alg_name);
  if (!method) {
    Fail(kErrUnverifiable, "error while executing keyfunc: unexpected signing method: " + std::string(alg_name));
  }

  // The signing input is the token's own text, not a re-encoding, so the signature covers the
  // segments exactly as sent.
  std::string_view input = token.substr(0, parts[0].size() + 1 + parts[1].size());
  std::string expected = HmacSign(*method, key, input);
  // Sizes are compared first because CRYPTO_memcmp compares a fixed length.
  if (signature.size() != expected.size() ||
      CRYPTO_memcmp(signature.data(), expected.data(), expected.size()) != 0) {
    Fail(kErrSignatureInvalid, "signature is invalid");
  }

  // Time claims, without leeway, on their whole seconds (a fraction in the token is cut off).
  long double now_s =
      static_cast<long double>(std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count()) /
      1e9L;
  std::vector<std::string> problems;
  // With exp 100, a now of 99.999 passes and 100.0 is expired; nbf 100 rejects 99.999 and accepts
  // 100.0.
  if (times.ExpiresAt && !(now_s < static_cast<long double>(*times.ExpiresAt))) {
    problems.emplace_back("token is expired");
  }
  if (times.NotBefore && now_s < static_cast<long double>(*times.NotBefore)) {
    problems.emplace_back("token is not valid yet");
  }
  if (!problems.empty()) {
    std::string detail = problems[0];
    // Both problems, when present, go into one message separated by a line break.
    for (std::size_t i = 1; i < problems.size(); ++i) detail += "\n" + problems[i];
    Fail(kErrInvalidClaims, detail);
  }
}

TimeClaims TimesOf(const json::Body& b) {
  return TimeClaims{WholeSeconds(NumericDate(b, "exp")), WholeSeconds(NumericDate(b, "nbf"))};
}

}  // namespace

Claims Parse(std::string_view token, std::string_view key) {
  return Parse(token, key, std::chrono::system_clock::now());
}

Claims Parse(std::string_view token, std::string_view key, std::chrono::system_clock::time_point now) {
  Claims claims;
  Verify(token, key, now, [&claims](const std::string& text) {
    // Body::Parse matches keys without regard to case, so "EXP" or "Sub" are taken as exp or sub.
    json::Body b = json::Body::Parse(text);
    claims.UserID = b.Str("user_id").value_or("");
    claims.Email = b.Str("email").value_or("");
    claims.Role = b.Str("role").value_or("");
    claims.Roles = b.StrList("roles");
    claims.Permissions = b.StrList("permissions");
    claims.Issuer = b.Str("iss").value_or("");
    claims.Subject = b.Str("sub").value_or("");
    // A string aud is accepted; any other non-null aud must be a list of strings or BindError
    // makes the token malformed, and the list itself is dropped.
    if (const auto* aud = b.Raw("aud"); aud != nullptr && !aud->is_string()) b.StrList("aud");
    // Read only so that a non-string jti fails; its value is not kept.
    b.Str("jti");
    TimeClaims times = TimesOf(b);
    claims.ExpiresAt = times.ExpiresAt;
    claims.NotBefore = times.NotBefore;
    claims.IssuedAt = WholeSeconds(NumericDate(b, "iat"));
    return times;
  });
  // The callback fills claims before the signature and times are checked, but any later failure
  // throws, so partly checked claims are never returned.
  return claims;
}

std::string ParseJSON(std::string_view token, std::string_view key) {
  return ParseJSON(token, key, std::chrono::system_clock::now());
}

std::string ParseJSON(std::string_view token, std::string_view key, std::chrono::system_clock::time_point now) {
  std::string claims;
  Verify(token, key, now, [&claims](const std::string& text) {
    boost::system::error_code ec;
    boost::json::value v = boost::json::parse(text, ec);
    if (ec) throw json::BindError(ec.message());
    if (!v.is_object()) throw json::BindError("json: cannot unmarshal value into an object");
    // Kept exactly as decoded, not re-encoded, so the caller gets the signed bytes.
    claims = text;
    // FromValue is used because v was already checked to be an object; Body::Parse would also
    // accept a null body.
    return TimesOf(json::Body::FromValue(v));
  });
  return claims;
}

}  // namespace jwt
