#pragma once
// The authentication guard (RequireAuth) and the permission guard (RequirePermissions).
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contract/user.hpp"
#include "router/router.hpp"

namespace middleware {

// The role and permission codes written into a token (null when the token holds null).
struct TokenAccess {
  std::optional<std::vector<std::string>> Roles;
  std::optional<std::vector<std::string>> Permissions;
};

// What the authentication guard learns from one verification of a token: the current user (with
// roles) and the codes written into the token.
struct Authenticated {
  contract::UserResponse User;
  TokenAccess Access;
};

// What the guards need of the authentication service.
class AuthValidateService {
 public:
  virtual ~AuthValidateService() = default;
  // Verifies the token once; throws when it does not verify or the user is missing or inactive.
  virtual Authenticated Authenticate(const std::string& token) = 0;
};

// The bearer token of the "Authorization" header: exactly "Bearer <token>" split at single
// blanks; nullopt for anything else (missing header, two blanks, "bearer", empty token).
std::optional<std::string> BearerToken(std::string_view header);

class AuthMiddlewareImpl : public router::AuthMiddleware {
 public:
  explicit AuthMiddlewareImpl(std::shared_ptr<AuthValidateService> authService)
      : authService_(std::move(authService)) {}

  http::HandlerFunc RequireAuth() override;
  http::HandlerFunc RequirePermissions(std::vector<std::string> codes) override;

 private:
  std::shared_ptr<AuthValidateService> authService_;
};

std::shared_ptr<AuthMiddlewareImpl> NewAuthMiddleware(std::shared_ptr<AuthValidateService> authService);

}  // namespace middleware
