/*
 * Serves the login routes. Login binds and checks the email and password, while RefreshToken and
 * GetProfile first take the bearer token from the Authorization header through RequireToken. Each
 * step logs under its method's name and answers failures through writeFailure: 400 for validation,
 * and 401 with the exception text for anything the auth service throws. Success bodies differ:
 * Login goes through util::HandleResponse, RefreshToken writes the login response bare, and
 * GetProfile wraps the user in a SuccessResponse with a message.
 */
#include "handler/auth_handler.hpp"

#include <boost/json.hpp>

#include "contract/response.hpp"
#include "handler/helpers.hpp"
#include "logger/logger.hpp"
#include "middleware/auth_middleware.hpp"
#include "platform/json/json.hpp"
#include "util/response.hpp"

namespace handler {

namespace {

// Failure bodies of the login routes: "error" names the kind, "message" carries the text.
void writeFailure(http::Ctx& c, int status, const char* kind, std::string message, bool validation) {
  contract::ErrorResponse r;
  r.error = kind;
  r.message = std::move(message);
  // Only validation failures carry the details object; 401 bodies leave it unset.
  if (validation) r.details = boost::json::object{{"entity", "auth_handler"}, {"error_code", "303"}};
  r.code = status;
  util::WriteJSON(c, status, contract::ToJson(r));
}

void validationError(http::Ctx& c, std::string message) {
  writeFailure(c, 400, "validation_error", std::move(message), true);
}

void authError(http::Ctx& c, std::string message) { writeFailure(c, 401, "error", std::move(message), false); }

// The bearer token of the request; answers 401 "Token is required" and logs under `method` when
// there is none.
std::optional<std::string> RequireToken(http::Ctx& c, const logger::ContextLogger& log, const std::string& method) {
  auto token = middleware::BearerToken(c.Header("Authorization"));
  // The 401 is written here, so callers only return when the result is empty.
  if (!token) {
    log.Errorf(nullptr, method + " -> token is required");
    authError(c, "Token is required");
  }
  return token;
}

// Length of the white-space character (ASCII or Unicode) at the start of s, 0 when none.
std::size_t spaceAt(std::string_view s) {
  if (s.empty()) return 0;
  unsigned char c0 = static_cast<unsigned char>(s[0]);
  // Single-byte white space is the space and the control range from tab through carriage return.
  if (c0 == ' ' || (c0 >= '\t' && c0 <= '\r')) return 1;
  auto cp = [&](std::size_t n) -> std::uint32_t {
    // A sequence cut short by the end of the text yields 0, which is not in the set.
    if (s.size() < n) return 0;
    std::uint32_t v = n == 2 ? (c0 & 0x1f) : (c0 & 0x0f);
    for (std::size_t i = 1; i < n; ++i) v = (v << 6) | (static_cast<unsigned char>(s[i]) & 0x3f);
    return v;
  };
  std::uint32_t v = 0;
  std::size_t n = 0;
  // Only two- and three-byte UTF-8 lead bytes are decoded; any other byte, including a four-byte
  // lead, is not white space. Example: bytes C2 A0 give n 2 and code point (0x02 << 6) | 0x20 =
  // 0xA0, which is in the set below, so 2 is returned.
  if ((c0 & 0xe0) == 0xc0) n = 2;
  else if ((c0 & 0xf0) == 0xe0) n = 3;
  if (n == 0) return 0;
  v = cp(n);
  bool space = v == 0x85 || v == 0xa0 || v == 0x1680 || (v >= 0x2000 && v <= 0x200a) || v == 0x2028 ||
               v == 0x2029 || v == 0x202f || v == 0x205f || v == 0x3000;
  return space ? n : 0;
}

// True when the text holds nothing but white space.
bool blank(std::string_view s) {
  while (!s.empty()) {
    std::size_t n = spaceAt(s);
    if (n == 0) return false;
    // Steps past each white-space character by its byte length, so a mix of ASCII and multi-byte
    // spaces is consumed; the first other character makes the text non-blank.
    s.remove_prefix(n);
  }
  // Empty text counts as blank.
  return true;
}

}  // namespace

std::shared_ptr<AuthHandlerImpl> NewAuthHandler(std::shared_ptr<AuthService> authService) {
  return std::make_shared<AuthHandlerImpl>(std::move(authService));
}

void AuthHandlerImpl::Login(http::Ctx& c) {
  auto log = logger::NewContextLogger(c.context, "AuthHandler::Login");
  auto bound = BindJSON(
      c,
      [](const json::Body& b) {
        // A missing email or password binds to an empty string, which the blank checks below then
        // refuse as required.
        return contract::LoginRequest{b.Str("email").value_or(""), b.Str("password").value_or("")};
      },
      [&](const json::BindError& e) {
        log.Errorf(&e, "AuthHandler::Login -> request binding failed");
        validationError(c, "Invalid request body");
      });
  if (!bound) return;
  const contract::LoginRequest& req = *bound;
  if (blank(req.Email)) {
    log.Errorf(nullptr, "AuthHandler::Login -> email is required");
    validationError(c, "Email is required");
    return;
  }
  if (blank(req.Password)) {
    log.Errorf(nullptr, "AuthHandler::Login -> password is required");
    validationError(c, "Password is required");
    return;
  }

  contract::LoginResponse res;
  try {
    // Any exception from the service, whatever its cause, is answered 401 with its own text.
    res = authService_->Login(c.context, req);
  } catch (const std::exception& e) {
    log.Errorf(&e, "AuthHandler::Login -> Failed to login");
    authError(c, e.what());
    return;
  }
  log.Infof("AuthHandler::Login -> Successfully logged in user = " + req.Email);
  util::HandleResponse(c, contract::BuildSuccessResponse(contract::ToJson(res)), "AuthHandler::Login");
}

void AuthHandlerImpl::RefreshToken(http::Ctx& c) {
  auto log = logger::NewContextLogger(c.context, "AuthHandler::RefreshToken");
  auto token = RequireToken(c, log, "AuthHandler::RefreshToken");
  if (!token) return;
  contract::LoginResponse res;
  try {
    res = authService_->RefreshToken(c.context, *token);
  } catch (const std::exception& e) {
    log.Errorf(&e, "AuthHandler::RefreshToken -> Failed to refresh token");
    authError(c, e.what());
    return;
  }
  log.Infof("AuthHandler::RefreshToken -> Successfully refreshed token for user = " + res.User.Email);
  util::WriteJSON(c, 200, contract::ToJson(res));
}

void AuthHandlerImpl::GetProfile(http::Ctx& c) {
  auto log = logger::NewContextLogger(c.context, "AuthHandler::GetProfile");
  auto token = RequireToken(c, log, "AuthHandler::GetProfile");
  if (!token) return;
  contract::UserResponse user;
  try {
    user = authService_->ValidateToken(*token);
  } catch (const std::exception& e) {
    log.Errorf(&e, "AuthHandler::GetProfile -> Failed to get profile");
    authError(c, e.what());
    return;
  }
  log.Infof("AuthHandler::GetProfile -> Successfully retrieved profile for user = " + user.Email);
  contract::SuccessResponse r;
  r.message = "success get user profile";
  r.data = contract::ToJson(user);
  util::WriteJSON(c, 200, contract::ToJson(r));
}

}  // namespace handler
