#pragma once
// The authentication service: login, token refresh, token validation and the codes a token carries.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "appcontext/context.hpp"
#include "contract/auth.hpp"
#include "contract/rbac.hpp"
#include "contract/user.hpp"
#include "entities/user.hpp"
#include "handler/auth_handler.hpp"
#include "middleware/auth_middleware.hpp"
#include "platform/crypto/uuid.hpp"

namespace jwt { struct Claims; }

namespace service {

// What login needs of the user store (errors are thrown; a missing user keeps the not-found kind).
class UserProcessor {
 public:
  virtual ~UserProcessor() = default;
  // With profile, departments and active roles.
  virtual contract::UserResponse GetUserByID(const appctx::Context& ctx, const crypto::Uuid& id) = 0;
  // With profile and departments, no roles.
  virtual contract::UserResponse GetUserByEmail(const appctx::Context& ctx, const std::string& email) = 0;
  // The record itself, with the password hash.
  virtual entities::User GetUserEntityByEmail(const appctx::Context& ctx, const std::string& email) = 0;
  virtual std::vector<contract::RoleResponse> GetUserRoles(const appctx::Context& ctx, const crypto::Uuid& userID) = 0;
  virtual std::vector<std::string> GetUserPermissionCodes(const appctx::Context& ctx, const crypto::Uuid& userID) = 0;
};

// Binds any object offering those operations (the user store's processor) to UserProcessor.
template <class P>
class UserProcessorBinding : public UserProcessor {
 public:
  explicit UserProcessorBinding(std::shared_ptr<P> p) : p_(std::move(p)) {}
  contract::UserResponse GetUserByID(const appctx::Context& ctx, const crypto::Uuid& id) override {
    return p_->GetUserByID(ctx, id);
  }
  contract::UserResponse GetUserByEmail(const appctx::Context& ctx, const std::string& email) override {
    return p_->GetUserByEmail(ctx, email);
  }
  entities::User GetUserEntityByEmail(const appctx::Context& ctx, const std::string& email) override {
    return p_->GetUserEntityByEmail(ctx, email);
  }
  std::vector<contract::RoleResponse> GetUserRoles(const appctx::Context& ctx, const crypto::Uuid& userID) override {
    return p_->GetUserRoles(ctx, userID);
  }
  std::vector<std::string> GetUserPermissionCodes(const appctx::Context& ctx, const crypto::Uuid& userID) override {
    return p_->GetUserPermissionCodes(ctx, userID);
  }

 private:
  std::shared_ptr<P> p_;
};

template <class P>
std::shared_ptr<UserProcessor> BindUserProcessor(std::shared_ptr<P> p) {
  return std::make_shared<UserProcessorBinding<P>>(std::move(p));
}

class AuthServiceImpl : public handler::AuthService, public middleware::AuthValidateService {
 public:
  // The token issuer written into every token.
  static constexpr const char* kIssuer = "tavrino-be";

  AuthServiceImpl(std::shared_ptr<UserProcessor> userProcessor, std::string jwtSecret);

  // "invalid credentials", "user account is deactivated", "failed to generate token: %w".
  contract::LoginResponse Login(const appctx::Context& ctx, const contract::LoginRequest& req) override;
  // "invalid token: %w", "user not found: record not found" ("user not found: failed to read user"
  // when the read itself failed; the cause is logged), "user account is deactivated",
  // "failed to generate token: %w".
  contract::LoginResponse RefreshToken(const appctx::Context& ctx, const std::string& token) override;
  // The token's user as it is now (with roles). "invalid token: %w", "user not found: ..." as for
  // RefreshToken, "user account is deactivated".
  contract::UserResponse ValidateToken(const std::string& token) override;
  // One verification for the guard: the user as ValidateToken reads it, and the codes written into
  // the token. Same errors as ValidateToken.
  middleware::Authenticated Authenticate(const std::string& token) override;

 private:
  struct Issued {
    std::string token;
    util::Time expiresAt;
  };
  Issued generateToken(const contract::UserResponse& user, const std::optional<std::vector<contract::RoleResponse>>& roles,
                       const std::optional<std::vector<std::string>>& permissions) const;
  contract::UserResponse currentUser(const jwt::Claims& claims);
  contract::LoginResponse answer(const appctx::Context& ctx, const contract::UserResponse& user, const char* method);

  std::shared_ptr<UserProcessor> userProcessor_;
  std::string jwtSecret_;
  std::chrono::seconds tokenTTL_{24 * 60 * 60};
  // A bcrypt hash that matches no password, compared against when the e-mail is unknown, so that
  // the answer time does not tell which addresses exist.
  std::string dummyHash_;
};

std::shared_ptr<AuthServiceImpl> NewAuthService(std::shared_ptr<UserProcessor> userProcessor, std::string jwtSecret);

}  // namespace service
