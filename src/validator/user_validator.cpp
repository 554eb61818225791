/*
 * Checks user requests field by field and returns the first failure as a message with a code, or
 * an empty result. Text counts as missing when it holds only ASCII or Unicode white space, which
 * SpaceAt decodes for Blank, and e-mail addresses are checked by a hand-written scan of the local
 * part, the domain and its top level.
 */
#include "validator/user_validator.hpp"

#include <cstdint>
#include <string_view>

namespace validator {

namespace {

constexpr const char* kRequired = "303";
constexpr const char* kInvalid = "310";

// Length of the white-space character (ASCII or Unicode) at the start of s, 0 when none.
std::size_t SpaceAt(std::string_view s) {
  if (s.empty()) return 0;
  unsigned char c0 = static_cast<unsigned char>(s[0]);
  if (c0 == ' ' || (c0 >= '\t' && c0 <= '\r')) return 1;
  std::size_t n = 0;
  // Only two- and three-byte UTF-8 leads are decoded; other bytes, four-byte leads included, give
  // 0. Example: bytes C2 A0 give v = (0xC2 & 0x1F) << 6 | (0xA0 & 0x3F) = 0xA0, a no-break space,
  // so the length is 2.
  if ((c0 & 0xe0) == 0xc0) n = 2;
  else if ((c0 & 0xf0) == 0xe0) n = 3;
  if (n == 0 || s.size() < n) return 0;
  std::uint32_t v = n == 2 ? (c0 & 0x1f) : (c0 & 0x0f);
  for (std::size_t i = 1; i < n; ++i) {
    unsigned char ci = static_cast<unsigned char>(s[i]);
    if ((ci & 0xc0) != 0x80) return 0;
    v = (v << 6) | (ci & 0x3f);
  }
  bool space = v == 0x85 || v == 0xa0 || v == 0x1680 || (v >= 0x2000 && v <= 0x200a) || v == 0x2028 ||
               v == 0x2029 || v == 0x202f || v == 0x205f || v == 0x3000;
  return space ? n : 0;
}

// True when nothing but white space is left after trimming.
bool Blank(std::string_view s) {
  // An empty string is blank; any byte that starts no white space ends the loop as not blank.
  while (!s.empty()) {
    std::size_t n = SpaceAt(s);
    if (n == 0) return false;
    s.remove_prefix(n);
  }
  return true;
}

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

handler::ValidationResult Fail(const char* text, const char* code) { return {text, code}; }

}  // namespace

// The pattern, matched by hand (no backtracking, so a long input cannot exhaust the stack): the
// local part and the domain are separated by the only "@" (neither class holds it); the domain's
// top level follows its last dot (the top level holds no dot) and has at least two letters.
bool IsValidEmail(std::string_view email) {
  auto at = email.find('@');
  // find takes the first '@', so any later one falls in the domain and fails its character check;
  // at == 0 refuses an empty local part.
  if (at == std::string_view::npos || at == 0) return false;
  std::string_view local = email.substr(0, at), domain = email.substr(at + 1);
  for (char c : local) {
    if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && c != '.' && c != '_' && c != '%' && c != '+' && c != '-') {
      return false;
    }
  }
  for (char c : domain) {
    if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && c != '.' && c != '-') return false;
  }
  auto dot = domain.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string_view top = domain.substr(dot + 1);
  if (top.size() < 2) return false;
  for (char c : top) {
    if (!IsAsciiLetter(c)) return false;
  }
  return true;
}

handler::ValidationResult UserValidatorImpl::ValidateCreateUserRequest(const contract::CreateUserRequest& req) const {
  // Blank is checked before the format, so an empty or all-space e-mail reports as required, not
  // invalid.
  if (Blank(req.Email)) return Fail("email is required", kRequired);
  if (!IsValidEmail(req.Email)) return Fail("email format is invalid", kInvalid);
  if (Blank(req.Password)) return Fail("password is required", kRequired);
  // The length counts bytes, so a six-byte password of three two-byte characters passes.
  if (req.Password.size() < 6) return Fail("password must be at least 6 characters", kInvalid);
  if (!req.RoleID) return Fail("role is required", kRequired);
  return {};
}

handler::ValidationResult UserValidatorImpl::ValidateListUsersRequest(const contract::ListUsersRequest& req) const {
  if (req.Page <= 0) return Fail("page must be greater than 0", kInvalid);
  if (req.Limit <= 0) return Fail("limit must be greater than 0", kInvalid);
  if (req.Limit > 100) return Fail("limit cannot exceed 100", kInvalid);
  if (req.Role && *req.Role != "admin" && *req.Role != "manager" && *req.Role != "cashier" && *req.Role != "waiter") {
    return Fail("invalid user role filter", kInvalid);
  }
  return {};
}

handler::ValidationResult UserValidatorImpl::ValidateChangePasswordRequest(
    const contract::ChangePasswordRequest& req) const {
  if (Blank(req.CurrentPassword)) return Fail("current_password is required", kRequired);
  if (Blank(req.NewPassword)) return Fail("new_password is required", kRequired);
  // The equality check comes after the length rule, so a short new password reports its length
  // first.
  if (req.NewPassword.size() < 8) return Fail("new_password must be at least 8 characters", kInvalid);
  if (req.NewPassword == req.CurrentPassword) return Fail("new password must be different from current password", kInvalid);
  return {};
}

handler::ValidationResult UserValidatorImpl::ValidateUserID(const crypto::Uuid& id) const {
  if (id.IsNil()) return Fail("user_id is required", kRequired);
  return {};
}

std::shared_ptr<UserValidatorImpl> NewUserValidator() { return std::make_shared<UserValidatorImpl>(); }

}  // namespace validator
