#pragma once
// The login routes: POST /auth/login, POST /auth/refresh and GET /auth/profile.
#include <memory>
#include <string>

#include "appcontext/context.hpp"
#include "contract/auth.hpp"
#include "contract/user.hpp"
#include "router/router.hpp"

namespace handler {

// What the login routes need of the authentication service.
class AuthService {
 public:
  virtual ~AuthService() = default;
  virtual contract::LoginResponse Login(const appctx::Context& ctx, const contract::LoginRequest& req) = 0;
  virtual contract::LoginResponse RefreshToken(const appctx::Context& ctx, const std::string& token) = 0;
  virtual contract::UserResponse ValidateToken(const std::string& token) = 0;
};

class AuthHandlerImpl : public router::AuthHandler {
 public:
  explicit AuthHandlerImpl(std::shared_ptr<AuthService> authService) : authService_(std::move(authService)) {}

  void Login(http::Ctx& c) override;
  void RefreshToken(http::Ctx& c) override;
  void GetProfile(http::Ctx& c) override;

 private:
  std::shared_ptr<AuthService> authService_;
};

std::shared_ptr<AuthHandlerImpl> NewAuthHandler(std::shared_ptr<AuthService> authService);

}  // namespace handler
