#pragma once
// Rows of roles, permissions, their links and modules.
#include <optional>
#include <string>
#include <vector>

#include "platform/crypto/uuid.hpp"
#include "util/time.hpp"

namespace entities {

// Table roles.
struct Role {
  crypto::Uuid ID;
  std::string Name;
  std::string Code;
  std::string Description;  // the empty text when none
  util::Time CreatedAt;
  util::Time UpdatedAt;
};

struct Permission;

// Table modules (rows maintained outside the program).
struct Module {
  crypto::Uuid ID;
  std::string Name;
  std::string Code;
  util::Time CreatedAt;
  util::Time UpdatedAt;
  std::vector<Permission> Permissions;  // the permissions whose module_id is this id, when loaded
};

// Table permissions. By convention the code of module M and action A is M + "_" + A.
struct Permission {
  crypto::Uuid ID;
  std::optional<crypto::Uuid> ModuleID;
  std::optional<entities::Module> Module;  // loaded on demand; unset when not loaded or missing
  std::string Action;
  std::string Code;
  std::string Description;
  util::Time CreatedAt;
  util::Time UpdatedAt;
};

// Table role_permissions.
struct RolePermission {
  crypto::Uuid RoleID;
  crypto::Uuid PermissionID;
};

}  // namespace entities
