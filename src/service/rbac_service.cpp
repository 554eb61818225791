/*
 * Turns RBAC requests into calls on the repository held in repo_, and maps the returned
 * permission, role and module entities into answer records through the helpers at the top. Writes
 * run first and the answer is read back afterwards, so it shows what the repository holds rather
 * than what the request asked for. The plain role paths read permissions through wrappers that
 * swallow std::exception. The editor path, CreateOrUpdateRole, resolves module and action pairs
 * into permission ids, replaces the role's whole set and answers through GetRoleDetail.
 */
#include "service/rbac_service.hpp"

#include <unordered_map>

namespace service {

namespace {

// The permission's module id is not carried into this answer.
contract::PermissionResponse ToPermissionResponse(const entities::Permission& p) {
  return contract::PermissionResponse{p.ID, p.Code, p.Action, p.Description};
}

std::vector<contract::PermissionResponse> ToPermissionResponses(const std::vector<entities::Permission>& ps) {
  std::vector<contract::PermissionResponse> out;
  out.reserve(ps.size());
  for (const auto& p : ps) out.push_back(ToPermissionResponse(p));
  return out;
}

contract::RoleWithPermissionsResponse ToRoleWithPermissions(const entities::Role& r,
                                                            std::vector<contract::PermissionResponse> perms) {
  return contract::RoleWithPermissionsResponse{r.ID,        r.Name,          r.Code, r.Description,
                                               std::move(perms), r.CreatedAt, r.UpdatedAt};
}

contract::ModuleResponse ToModuleResponse(const entities::Module& m) {
  return contract::ModuleResponse{m.ID, m.Name, m.Code};
}

}  // namespace

// ---- permissions ----

contract::PermissionResponse RBACServiceImpl::CreatePermission(const appctx::Context& ctx,
                                                               const contract::CreatePermissionRequest& req) {
  // Only Code and Description are set, and the answer is built from p after the repository call,
  // so it shows whatever that call leaves in p.
  entities::Permission p;
  p.Code = req.Code;
  p.Description = req.Description.value_or("");
  repo_->CreatePermission(ctx, p);
  return ToPermissionResponse(p);
}

std::optional<contract::PermissionResponse> RBACServiceImpl::UpdatePermission(
    const appctx::Context& ctx, const crypto::Uuid& id, const contract::UpdatePermissionRequest& req) {
  // The updated row is found again by scanning the full permission list for the id, so every
  // update costs one full list read, and an id that no row has gives nullopt.
  repo_->UpdatePermission(ctx, repository::PermissionUpdate{id, req.Code, req.Description});
  for (const auto& p : repo_->ListPermissions(ctx)) {
    if (p.ID == id) return ToPermissionResponse(p);
  }
  return std::nullopt;
}

void RBACServiceImpl::DeletePermission(const appctx::Context& ctx, const crypto::Uuid& id) {
  repo_->DeletePermission(ctx, id);
}

contract::ListPermissionsResponse RBACServiceImpl::ListPermissions(const appctx::Context& ctx) {
  return contract::ListPermissionsResponse{ToPermissionResponses(repo_->ListPermissions(ctx))};
}

// ---- roles, plain form ----

namespace {

// The role's permissions for an answer; a failed read gives none.
std::vector<contract::PermissionResponse> PermissionsForAnswer(repository::RBACRepository& repo,
                                                               const appctx::Context& ctx, const crypto::Uuid& roleID) {
  // Any std::exception becomes an empty list, so an answer cannot tell a failed read from a role
  // with no permissions.
  try {
    return ToPermissionResponses(repo.GetPermissionsByRoleID(ctx, roleID));
  } catch (const std::exception&) {
    return {};
  }
}

// Replaces the role's permissions by codes; the answer re-reads them, so a failure is ignored.
void ReplacePermissionsIgnoringFailure(repository::RBACRepository& repo, const appctx::Context& ctx,
                                       const crypto::Uuid& roleID, const std::vector<std::string>& codes) {
  // The error is dropped because each caller re-reads the permissions for its answer, which then
  // shows what the repository actually holds.
  try {
    repo.SetRolePermissionsByCodes(ctx, roleID, codes);
  } catch (const std::exception&) {
  }
}

}  // namespace

contract::RoleWithPermissionsResponse RBACServiceImpl::CreateRole(const appctx::Context& ctx,
                                                                  const contract::CreateRoleRequest& req) {
  entities::Role role;
  role.Name = req.Name;
  role.Code = req.Code;
  role.Description = req.Description.value_or("");
  // role.ID is read after this call, so the permission step and the answer depend on the id that
  // the call leaves in role.
  repo_->CreateRole(ctx, role);
  // An absent or empty code list skips the replacement entirely.
  if (req.PermissionCodes && !req.PermissionCodes->empty()) {
    ReplacePermissionsIgnoringFailure(*repo_, ctx, role.ID, *req.PermissionCodes);
  }
  return ToRoleWithPermissions(role, PermissionsForAnswer(*repo_, ctx, role.ID));
}

std::optional<contract::RoleWithPermissionsResponse> RBACServiceImpl::UpdateRole(
    const appctx::Context& ctx, const crypto::Uuid& id, const contract::UpdateRoleRequest& req) {
  repo_->UpdateRole(ctx, repository::RoleUpdate{id, req.Name, req.Code, req.Description});
  // Unlike CreateRole, a present but empty list is still passed on and asks for the role's
  // permissions to be replaced with none. An absent list leaves them untouched.
  if (req.PermissionCodes) ReplacePermissionsIgnoringFailure(*repo_, ctx, id, *req.PermissionCodes);
  auto perms = PermissionsForAnswer(*repo_, ctx, id);
  // When no listed role has the id, the permissions already read are dropped and nullopt is
  // returned.
  for (const auto& r : repo_->ListRoles(ctx)) {
    if (r.ID == id) return ToRoleWithPermissions(r, std::move(perms));
  }
  return std::nullopt;
}

void RBACServiceImpl::DeleteRole(const appctx::Context& ctx, const crypto::Uuid& id) { repo_->DeleteRole(ctx, id); }

contract::ListRolesResponse RBACServiceImpl::ListRoles(const appctx::Context& ctx) {
  contract::ListRolesResponse out;
  // One permission read per role, so N roles cost N+1 repository calls; a failed read empties only
  // that role's list.
  for (const auto& r : repo_->ListRoles(ctx)) {
    out.Roles.push_back(ToRoleWithPermissions(r, PermissionsForAnswer(*repo_, ctx, r.ID)));
  }
  return out;
}

// ---- modules ----

contract::PermissionsGroupedResponse RBACServiceImpl::GetPermissionsGrouped(const appctx::Context& ctx) {
  // Each permission is checked against each module. Example: modules [M1, M2] and permissions [a
  // in M1, b with no module, c in M1] give M1 with a and c, M2 empty, and b in no group.
  auto modules = repo_->ListModules(ctx);
  auto permissions = repo_->ListPermissions(ctx);
  contract::PermissionsGroupedResponse out;
  out.Data.reserve(modules.size());
  for (const auto& m : modules) {
    contract::ModuleWithPermissionsResponse group{ToModuleResponse(m), {}};
    for (const auto& p : permissions) {
      if (p.ModuleID && *p.ModuleID == m.ID) group.Permissions.push_back(ToPermissionResponse(p));
    }
    out.Data.push_back(std::move(group));
  }
  return out;
}

// ---- role editor and detail ----

contract::RoleDetailResponse RBACServiceImpl::CreateOrUpdateRole(const appctx::Context& ctx,
                                                                 const contract::CreateOrUpdateRoleRequest& req) {
  // Any exception from the look-up, not only a missing role, sends the call down the create path.
  std::optional<entities::Role> existing;
  try {
    existing = repo_->GetRoleByCode(ctx, req.Code);
  } catch (const std::exception&) {
    // Any failure counts as the role not existing.
  }

  crypto::Uuid roleID;
  if (!existing) {
    entities::Role role;
    role.Name = req.Name;
    role.Code = req.Code;
    role.Description = req.Description;
    // A false result means the code is already taken, so the role is looked up again; this second
    // look-up is not guarded.
    if (repo_->CreateRoleUnlessCodeTaken(ctx, role)) {
      roleID = role.ID;
    } else {
      // A concurrent call created the role after the look-up: update it, as a later call does.
      existing = repo_->GetRoleByCode(ctx, req.Code);
    }
  }
  if (existing) {
    roleID = existing->ID;
    // Code is never changed and Name is always overwritten; an empty description in the request
    // keeps the stored text.
    repository::RoleUpdate u{roleID, req.Name, std::nullopt, std::nullopt};
    if (!req.Description.empty()) u.Description = req.Description;
    repo_->UpdateRole(ctx, u);
  }

  std::vector<crypto::Uuid> permissionIDs;
  for (const auto& entry : req.Permissions) {
    try {
      repo_->GetModuleByCode(ctx, entry.Module);
    } catch (const std::exception&) {
      continue;  // unknown module: skipped
    }
    for (const auto& action : entry.Actions) {
      try {
        // The code is the module, an underscore and the action, e.g. "letters" and "read" give
        // "letters_read"; an action named twice adds its id twice.
        permissionIDs.push_back(repo_->GetPermissionByCode(ctx, entry.Module + "_" + action).ID);
      } catch (const std::exception&) {
        // unknown action: skipped
      }
    }
  }
  // The set becomes exactly the resolved ids, so a request whose pairs all fail to resolve leaves
  // the role with none.
  repo_->SetRolePermissionsByIDs(ctx, roleID, permissionIDs);
  return GetRoleDetail(ctx, roleID);
}

contract::RoleDetailResponse RBACServiceImpl::GetRoleDetail(const appctx::Context& ctx, const crypto::Uuid& id) {
  entities::Role role = repo_->GetRoleByID(ctx, id);
  auto permissions = repo_->GetPermissionsByRoleID(ctx, id);

  contract::RoleDetailResponse out{role.ID, role.Name, role.Code, role.Description, role.CreatedAt, role.UpdatedAt, {}};
  // Groups in the order their module is first seen in the permission list (by code, then id).
  std::unordered_map<std::string, std::size_t> groupOf;
  for (const auto& p : permissions) {
    if (!p.ModuleID || !p.Module) continue;  // no module, or its row is gone
    auto key = p.ModuleID->String();
    auto it = groupOf.find(key);
    if (it == groupOf.end()) {
      it = groupOf.emplace(key, out.Permissions.size()).first;
      out.Permissions.push_back(contract::RolePermissionModuleResponse{ToModuleResponse(*p.Module), {}});
    }
    // Example: permissions [a in M1, b in M2, c in M1] give M1 with a and c, then M2 with b.
    out.Permissions[it->second].Actions.push_back(
        contract::PermissionActionResponse{p.ID, p.Action, p.Code, p.Description});
  }
  return out;
}

std::shared_ptr<handler::RBACService> NewRBACService(std::shared_ptr<repository::RBACRepository> repo) {
  return std::make_shared<RBACServiceImpl>(std::move(repo));
}

}  // namespace service
