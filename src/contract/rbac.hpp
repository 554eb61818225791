/*
 * Declares the answer and request shapes for roles, permissions and modules, and the ToJson
 * overloads that rbac.cpp defines for each answer. Answers nest: a role detail holds modules, each
 * with its permitted actions, and a module-grouped permission list holds modules with their
 * permissions. Each nested type is encoded by its own overload. Optional request fields can tell
 * an absent value apart from an empty one.
 */
#pragma once
// Requests and answers of roles, permissions and modules. RoleResponse is the role reference that
// user views, login answers and approval-flow steps show.
#include <boost/json/value.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/crypto/uuid.hpp"
#include "util/time.hpp"

namespace contract {

// {"id","name","code"}
struct RoleResponse {
  crypto::Uuid ID;
  std::string Name;
  std::string Code;
};

// {"id","code","action" (left out when empty),"description"}
struct PermissionResponse {
  crypto::Uuid ID;
  std::string Code;
  std::string Action;
  std::string Description;
};

// {"id","name","code","description","permissions" ([] when none),"created_at","updated_at"}
struct RoleWithPermissionsResponse {
  crypto::Uuid ID;
  std::string Name;
  std::string Code;
  std::string Description;
  std::vector<PermissionResponse> Permissions;
  util::Time CreatedAt;
  util::Time UpdatedAt;
};

struct ListPermissionsResponse {
  // Encoded under "permissions" as null, not [], when empty.
  std::vector<PermissionResponse> Permissions;
};

struct ListRolesResponse {
  // Encoded under "roles" as null when empty, while each role keeps its own permission list as []
  // when empty.
  std::vector<RoleWithPermissionsResponse> Roles;
};

// {"id","name","code"}
struct ModuleResponse {
  crypto::Uuid ID;
  std::string Name;
  std::string Code;
};

// {"module","permissions" ([] when none)}
struct ModuleWithPermissionsResponse {
  ModuleResponse Module;
  std::vector<PermissionResponse> Permissions;
};

// {"data"}
struct PermissionsGroupedResponse {
  // Encodes as null, not [], when there are no modules.
  std::vector<ModuleWithPermissionsResponse> Data;
};

// {"id","action","code","description" (left out when empty)}
struct PermissionActionResponse {
  crypto::Uuid ID;
  std::string Action;
  std::string Code;
  std::string Description;
};

// {"module","actions"}
struct RolePermissionModuleResponse {
  ModuleResponse Module;
  // Encodes as null when empty.
  std::vector<PermissionActionResponse> Actions;
};

// {"id","name","code","description" (left out when empty),"created_at","updated_at","permissions" ([] when none)}
struct RoleDetailResponse {
  crypto::Uuid ID;
  std::string Name;
  std::string Code;
  std::string Description;
  util::Time CreatedAt;
  util::Time UpdatedAt;
  // Permissions grouped by module; each entry carries the module and its actions.
  std::vector<RolePermissionModuleResponse> Permissions;
};

// Requests.
struct CreatePermissionRequest {
  std::string Code;
  std::optional<std::string> Description;
};

struct UpdatePermissionRequest {
  std::optional<std::string> Code;
  std::optional<std::string> Description;
};

struct CreateRoleRequest {
  std::string Name;
  std::string Code;
  std::optional<std::string> Description;
  std::optional<std::vector<std::string>> PermissionCodes;
};

struct UpdateRoleRequest {
  std::optional<std::string> Name;
  std::optional<std::string> Code;
  std::optional<std::string> Description;
  // Given (even empty): replaces the role's permissions.
  std::optional<std::vector<std::string>> PermissionCodes;
};

struct ModulePermissionInput {
  std::string Module;  // module code
  std::vector<std::string> Actions;
};

struct CreateOrUpdateRoleRequest {
  std::string Name;
  std::string Code;
  std::string Description;
  // Each entry names a module code and the actions granted in it, unlike CreateRoleRequest, which
  // takes flat permission codes.
  std::vector<ModulePermissionInput> Permissions;
};

// A new answer type that is placed inside a list needs its overload declared here, so the list
// helpers in rbac.cpp can find it.
boost::json::value ToJson(const RoleResponse& r);
boost::json::value ToJson(const PermissionResponse& r);
boost::json::value ToJson(const RoleWithPermissionsResponse& r);
boost::json::value ToJson(const ListPermissionsResponse& r);
boost::json::value ToJson(const ListRolesResponse& r);
boost::json::value ToJson(const ModuleResponse& r);
boost::json::value ToJson(const ModuleWithPermissionsResponse& r);
boost::json::value ToJson(const PermissionsGroupedResponse& r);
boost::json::value ToJson(const PermissionActionResponse& r);
boost::json::value ToJson(const RolePermissionModuleResponse& r);
boost::json::value ToJson(const RoleDetailResponse& r);

}  // namespace contract
