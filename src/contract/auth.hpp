#pragma once
// Requests and answers of the login routes.
#include <boost/json/value.hpp>
#include <optional>
#include <string>
#include <vector>

#include "contract/department.hpp"
#include "contract/rbac.hpp"
#include "contract/user.hpp"
#include "util/time.hpp"

namespace contract {

// Body of POST /auth/login: "email", "password".
struct LoginRequest {
  std::string Email;
  std::string Password;
};

// Keys in order: "token", "expires_at", "user", "roles" (null when the role read failed),
// "permissions" (null when the permission read failed), "departments" (null when none).
struct LoginResponse {
  std::string Token;
  util::Time ExpiresAt;
  UserResponse User;
  std::optional<std::vector<RoleResponse>> Roles;
  std::optional<std::vector<std::string>> Permissions;
  std::optional<std::vector<DepartmentResponse>> Departments;
};

boost::json::value ToJson(const LoginResponse& r);

}  // namespace contract
