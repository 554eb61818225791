/*
 * Builds the two request guards. RequireAuth reads the bearer token and has the service verify it.
 * It then records the user id, name and first department as context values, and the token's roles
 * and permissions in the context store, before continuing the chain. RequirePermissions reads
 * those stored permissions, so it can only pass after RequireAuth has run, and it requires every
 * listed code. Each refusal goes through refuse, which writes a JSON error body and aborts the
 * chain.
 */
#include "middleware/auth_middleware.hpp"

#include <boost/json.hpp>
#include <unordered_set>

#include "contract/response.hpp"
#include "logger/logger.hpp"
#include "util/response.hpp"

namespace middleware {

namespace {

constexpr const char* kUserRoles = "user_roles";
constexpr const char* kUserPermissions = "user_permissions";

// The guards' failure body; stops the request.
void refuse(http::Ctx& c, int status, std::string message) {
  contract::ErrorResponse r;
  r.error = "auth_error";
  r.message = std::move(message);
  r.details = boost::json::object{{"entity", "auth_handler"}};
  r.code = status;
  util::WriteJSON(c, status, contract::ToJson(r));
  c.Abort();
}

}  // namespace

std::optional<std::string> BearerToken(std::string_view header) {
  auto blank = header.find(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  std::string_view scheme = header.substr(0, blank);
  std::string_view token = header.substr(blank + 1);
  // "Bearer abc" yields "abc". "Bearer  abc" leaves " abc", which contains a blank, so it yields
  // nullopt, as does "Basic abc".
  if (scheme != "Bearer" || token.empty() || token.find(' ') != std::string_view::npos) return std::nullopt;
  return std::string(token);
}

std::shared_ptr<AuthMiddlewareImpl> NewAuthMiddleware(std::shared_ptr<AuthValidateService> authService) {
  return std::make_shared<AuthMiddlewareImpl>(std::move(authService));
}

http::HandlerFunc AuthMiddlewareImpl::RequireAuth() {
  // The lambda captures the shared_ptr by value, so the service lives as long as the handler does.
  return [svc = authService_](http::Ctx& c) {
    auto token = BearerToken(c.Header("Authorization"));
    if (!token) {
      logger::NewContextLogger(c.context, "AuthMiddleware::RequireAuth")
          .Errorf(nullptr, "AuthMiddleware::RequireAuth -> Missing authorization token");
      refuse(c, 401, "Authorization token is required");
      return;
    }

    // A database failure lands here too: it answers like a bad token, and the log line carries the cause.
    Authenticated auth;
    try {
      auth = svc->Authenticate(*token);
    } catch (const std::exception& e) {
      logger::NewContextLogger(c.context, "AuthMiddleware::RequireAuth")
          .Errorf(&e, "AuthMiddleware::RequireAuth -> Invalid token");
      refuse(c, 401, "Invalid or expired token");
      return;
    }

    const contract::UserResponse& user = auth.User;
    c.SetValue(std::string(appctx::kUserID), user.ID.String());
    c.SetValue(std::string(appctx::kUserName), user.Name);
    std::string department;
    // When the user has no departments an empty string is still stored under the department key.
    if (user.Departments && !user.Departments->empty()) department = user.Departments->front().ID.String();
    c.SetValue(std::string(appctx::kDepartmentID), std::move(department));

    if (auto* store = c.context.Store()) {
      // A null list is stored as an empty vector, so RequirePermissions treats the request as
      // authenticated with no codes (403) rather than unauthenticated (401).
      store->Set(kUserRoles, std::move(auth.Access.Roles).value_or(std::vector<std::string>{}));
      store->Set(kUserPermissions, std::move(auth.Access.Permissions).value_or(std::vector<std::string>{}));
    }

    // Checked first so the logger and the message string are only built when Info is enabled.
    if (logger::Enabled(logger::Level::Info)) {
      logger::NewContextLogger(c.context, "AuthMiddleware::RequireAuth")
          .Infof("AuthMiddleware::RequireAuth -> User authenticated: " + user.Email);
    }
    c.Next();
  };
}

http::HandlerFunc AuthMiddlewareImpl::RequirePermissions(std::vector<std::string> codes) {
  return [codes = std::move(codes)](http::Ctx& c) {
    auto* store = c.context.Store();
    std::optional<appctx::KeyStore::Value> stored = store ? store->Get(kUserPermissions) : std::nullopt;
    // No store or no stored permissions means RequireAuth has not run for this request, so the
    // answer is 401 rather than 403.
    if (!stored) {
      refuse(c, 401, "Authentication required");
      return;
    }
    std::unordered_set<std::string> have;
    // A stored value of another type leaves the set empty, so any required code fails with 403; an
    // empty codes list always passes.
    if (auto* list = std::get_if<std::vector<std::string>>(&*stored)) have.insert(list->begin(), list->end());
    for (const auto& code : codes) {
      if (have.find(code) == have.end()) {
        refuse(c, 403, "Insufficient permissions");
        return;
      }
    }
    c.Next();
  };
}

}  // namespace middleware
