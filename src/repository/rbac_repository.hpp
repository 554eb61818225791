#pragma once
// Roles, permissions, their links and modules. Every statement runs on the shared pool; the two
// replacements of a role's permissions run in a transaction of their own.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "appcontext/context.hpp"
#include "entities/rbac.hpp"
#include "platform/pg/pg.hpp"

namespace repository {

// A roles row (id, name, code, description, created_at, updated_at) as a role; a null
// description reads as "".
entities::Role ScanRole(const pg::Row& row);
// A permissions row (id, module_id, action, code, description, created_at, updated_at); a null
// action or description reads as "".
entities::Permission ScanPermission(const pg::Row& row);

// The columns an update writes: unset fields keep the stored value, a given empty text is written.
struct RoleUpdate {
  crypto::Uuid ID;
  std::optional<std::string> Name;
  std::optional<std::string> Code;
  std::optional<std::string> Description;
};

struct PermissionUpdate {
  crypto::Uuid ID;
  std::optional<std::string> Code;
  std::optional<std::string> Description;
};

class RBACRepository {
 public:
  explicit RBACRepository(std::shared_ptr<pg::Pool> db) : db_(std::move(db)) {}

  // Inserts the permission; fills its id and times.
  void CreatePermission(const appctx::Context& ctx, entities::Permission& p);
  void UpdatePermission(const appctx::Context& ctx, const PermissionUpdate& u);
  // Hard delete; no row is no error. Links of the permission stay.
  void DeletePermission(const appctx::Context& ctx, const crypto::Uuid& id);
  // Every permission by code, each with its module loaded.
  std::vector<entities::Permission> ListPermissions(const appctx::Context& ctx);
  // util::NotFound when no permission has the code.
  entities::Permission GetPermissionByCode(const appctx::Context& ctx, const std::string& code);

  // Inserts the role; fills its id and times.
  void CreateRole(const appctx::Context& ctx, entities::Role& r);
  // Inserts the role unless a role has its code (also one that a concurrent call has just stored);
  // fills its id and times and answers true when inserted.
  bool CreateRoleUnlessCodeTaken(const appctx::Context& ctx, entities::Role& r);
  void UpdateRole(const appctx::Context& ctx, const RoleUpdate& u);
  // Hard delete; no row is no error. Links and user assignments stay.
  void DeleteRole(const appctx::Context& ctx, const crypto::Uuid& id);
  // Every role by name.
  std::vector<entities::Role> ListRoles(const appctx::Context& ctx);
  entities::Role GetRoleByCode(const appctx::Context& ctx, const std::string& code);
  entities::Role GetRoleByID(const appctx::Context& ctx, const crypto::Uuid& id);

  // The two replacements of a role's permissions hold the role's row until they commit, so that
  // replacements of one role run one after another and the role cannot be deleted meanwhile.
  //
  // Replaces the role's permissions by permission codes, in one transaction. Codes that name no
  // permission are skipped. When none of the codes names a permission the role is left without
  // permissions and "empty slice found" is thrown after the removal is committed. A role id that
  // names no role writes nothing and throws util::NotFound.
  void SetRolePermissionsByCodes(const appctx::Context& ctx, const crypto::Uuid& roleID,
                                 const std::vector<std::string>& codes);
  // Replaces the role's permissions by permission ids, in one transaction: on a failure (an id
  // listed twice, for one) the previous permissions stay and the error is thrown.
  void SetRolePermissionsByIDs(const appctx::Context& ctx, const crypto::Uuid& roleID,
                               const std::vector<crypto::Uuid>& permissionIDs);
  // The role's permissions, each with its module loaded, by code.
  std::vector<entities::Permission> GetPermissionsByRoleID(const appctx::Context& ctx, const crypto::Uuid& roleID);

  // Every module by name.
  std::vector<entities::Module> ListModules(const appctx::Context& ctx);
  entities::Module GetModuleByCode(const appctx::Context& ctx, const std::string& code);

 private:
  std::shared_ptr<pg::Pool> db_;
};

std::shared_ptr<RBACRepository> NewRBACRepository(std::shared_ptr<pg::Pool> db);

}  // namespace repository
