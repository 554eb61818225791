#include "service/auth_service.hpp"

#include "logger/logger.hpp"
#include "platform/crypto/bcrypt.hpp"
#include "platform/crypto/random.hpp"
#include "platform/jwt/jwt.hpp"
#include "util/error.hpp"

namespace service {

namespace {

constexpr const char* kInvalidCredentials = "invalid credentials";
constexpr const char* kDeactivated = "user account is deactivated";

// A missing user keeps its text ("user not found: record not found"); any other failure to read the
// user (the database is unreachable, say) is logged with its cause and answered without the driver's
// words, which would tell the caller about the database behind the service.
[[noreturn]] void userNotFound(const appctx::Context& ctx, const char* method, const std::exception& e) {
  if (util::IsNotFound(e)) throw util::Wrap("user not found: ", e);
  logger::NewContextLogger(ctx, method).Errorf(&e, std::string(method) + " -> failed to read user");
  throw util::Error("user not found: failed to read user");
}

std::int64_t WholeSeconds(const util::Time& t) {
  std::int64_t s = t.unix_nanos / 1000000000;
  if (t.unix_nanos % 1000000000 < 0) --s;  // floor for instants before the epoch
  return s;
}

// Verifies a token with the secret; any failure reads "invalid token: <verifier text>".
jwt::Claims parseToken(const std::string& token, const std::string& secret) {
  try {
    return jwt::Parse(token, secret);
  } catch (const jwt::Error& e) {
    throw util::Error(std::string("invalid token: ") + e.what());
  }
}

}  // namespace

AuthServiceImpl::AuthServiceImpl(std::shared_ptr<UserProcessor> userProcessor, std::string jwtSecret)
    : userProcessor_(std::move(userProcessor)),
      jwtSecret_(std::move(jwtSecret)),
      dummyHash_(crypto::BcryptHash(crypto::RandomHex(16), 10)) {}

std::shared_ptr<AuthServiceImpl> NewAuthService(std::shared_ptr<UserProcessor> userProcessor, std::string jwtSecret) {
  return std::make_shared<AuthServiceImpl>(std::move(userProcessor), std::move(jwtSecret));
}

contract::LoginResponse AuthServiceImpl::Login(const appctx::Context& ctx, const contract::LoginRequest& req) {
  auto log = logger::NewContextLogger(ctx, "AuthService::Login");
  // A failure other than a missing user (the database is unreachable, say) still answers as bad
  // credentials, but is logged with its cause so that operators can tell the two apart.
  auto refuse = [&](const std::exception& e, const char* what) {
    if (!util::IsNotFound(e)) log.Errorf(&e, std::string("AuthService::Login -> ") + what);
    crypto::BcryptVerify(req.Password, dummyHash_);
    throw util::Error(kInvalidCredentials);
  };

  contract::UserResponse user;
  try {
    user = userProcessor_->GetUserByEmail(ctx, req.Email);
  } catch (const std::exception& e) {
    refuse(e, "failed to read user");
  }
  if (!user.IsActive) throw util::Error(kDeactivated);

  entities::User entity;
  try {
    entity = userProcessor_->GetUserEntityByEmail(ctx, req.Email);
  } catch (const std::exception& e) {
    refuse(e, "failed to read credentials");
  }
  if (!crypto::BcryptVerify(req.Password, entity.PasswordHash)) throw util::Error(kInvalidCredentials);

  return answer(ctx, user, "AuthService::Login");
}

contract::LoginResponse AuthServiceImpl::RefreshToken(const appctx::Context& ctx, const std::string& token) {
  jwt::Claims claims = parseToken(token, jwtSecret_);
  contract::UserResponse user;
  try {
    user = userProcessor_->GetUserByID(ctx, crypto::Uuid::ParseOrNil(claims.UserID));
  } catch (const std::exception& e) {
    userNotFound(ctx, "AuthService::RefreshToken", e);
  }
  if (!user.IsActive) throw util::Error(kDeactivated);
  return answer(ctx, user, "AuthService::RefreshToken");
}

contract::UserResponse AuthServiceImpl::currentUser(const jwt::Claims& claims) {
  // A context of its own: the user is read whatever becomes of the request.
  appctx::Context own;
  contract::UserResponse user;
  try {
    user = userProcessor_->GetUserByID(own, crypto::Uuid::ParseOrNil(claims.UserID));
  } catch (const std::exception& e) {
    userNotFound(own, "AuthService::ValidateToken", e);
  }
  if (!user.IsActive) throw util::Error(kDeactivated);
  return user;
}

contract::UserResponse AuthServiceImpl::ValidateToken(const std::string& token) {
  return currentUser(parseToken(token, jwtSecret_));
}

middleware::Authenticated AuthServiceImpl::Authenticate(const std::string& token) {
  jwt::Claims claims = parseToken(token, jwtSecret_);
  middleware::Authenticated auth;
  auth.User = currentUser(claims);
  auth.Access = middleware::TokenAccess{std::move(claims.Roles), std::move(claims.Permissions)};
  return auth;
}

contract::LoginResponse AuthServiceImpl::answer(const appctx::Context& ctx, const contract::UserResponse& user,
                                                const char* method) {
  auto log = logger::NewContextLogger(ctx, method);
  // Role and permission reads that fail leave their lists out; the login goes on.
  std::optional<std::vector<contract::RoleResponse>> roles;
  try {
    roles = userProcessor_->GetUserRoles(ctx, user.ID);
  } catch (const std::exception& e) {
    log.Errorf(&e, std::string(method) + " -> failed to read roles");
  }
  std::optional<std::vector<std::string>> permissions;
  try {
    permissions = userProcessor_->GetUserPermissionCodes(ctx, user.ID);
  } catch (const std::exception& e) {
    log.Errorf(&e, std::string(method) + " -> failed to read permissions");
  }

  Issued issued;
  try {
    issued = generateToken(user, roles, permissions);
  } catch (const std::exception& e) {
    throw util::Wrap("failed to generate token: ", e);
  }

  contract::LoginResponse res;
  res.Token = std::move(issued.token);
  res.ExpiresAt = issued.expiresAt;
  res.User = user;
  res.Roles = std::move(roles);
  res.Permissions = std::move(permissions);
  res.Departments = user.Departments;
  return res;
}

AuthServiceImpl::Issued AuthServiceImpl::generateToken(
    const contract::UserResponse& user, const std::optional<std::vector<contract::RoleResponse>>& roles,
    const std::optional<std::vector<std::string>>& permissions) const {
  util::Time now = util::Time::Now();
  util::Time expiresAt = now.AddNanos(std::chrono::duration_cast<std::chrono::nanoseconds>(tokenTTL_).count());

  jwt::Claims claims;
  claims.UserID = user.ID.String();
  claims.Email = user.Email;
  claims.Role = "";
  claims.Roles = std::vector<std::string>{};
  if (roles) {
    for (const auto& r : *roles) claims.Roles->push_back(r.Code);
  }
  claims.Permissions = permissions;
  claims.Issuer = kIssuer;
  claims.Subject = user.ID.String();
  claims.ExpiresAt = WholeSeconds(expiresAt);
  claims.NotBefore = WholeSeconds(now);
  claims.IssuedAt = WholeSeconds(now);
  return Issued{jwt::Sign(claims, jwtSecret_, jwt::Method::HS256), expiresAt};
}

}  // namespace service
