/*
 * Declares the RBAC service that the handler layer calls, and the factory that builds it over a
 * shared repository.
 */
#pragma once
// Roles, permissions and modules: the plain forms, the role editor that works with module and
// action pairs, the permission list grouped by module and the role detail.
#include <memory>

#include "handler/rbac_handler.hpp"
#include "repository/rbac_repository.hpp"

namespace service {

// Every method works through repo_, and the class keeps no other state.
class RBACServiceImpl : public handler::RBACService {
 public:
  // The repository is not checked here; each method dereferences repo_, so it must not be null.
  explicit RBACServiceImpl(std::shared_ptr<repository::RBACRepository> repo) : repo_(std::move(repo)) {}

  contract::PermissionResponse CreatePermission(const appctx::Context& ctx,
                                                const contract::CreatePermissionRequest& req) override;
  std::optional<contract::PermissionResponse> UpdatePermission(const appctx::Context& ctx, const crypto::Uuid& id,
                                                               const contract::UpdatePermissionRequest& req) override;
  void DeletePermission(const appctx::Context& ctx, const crypto::Uuid& id) override;
  contract::ListPermissionsResponse ListPermissions(const appctx::Context& ctx) override;
  contract::RoleWithPermissionsResponse CreateRole(const appctx::Context& ctx,
                                                   const contract::CreateRoleRequest& req) override;
  std::optional<contract::RoleWithPermissionsResponse> UpdateRole(const appctx::Context& ctx, const crypto::Uuid& id,
                                                                  const contract::UpdateRoleRequest& req) override;
  void DeleteRole(const appctx::Context& ctx, const crypto::Uuid& id) override;
  contract::ListRolesResponse ListRoles(const appctx::Context& ctx) override;
  contract::PermissionsGroupedResponse GetPermissionsGrouped(const appctx::Context& ctx) override;
  // Finds the role by code, then creates or updates it. It replaces the role's permissions with
  // the resolved module and action pairs and answers with the role detail.
  contract::RoleDetailResponse CreateOrUpdateRole(const appctx::Context& ctx,
                                                  const contract::CreateOrUpdateRoleRequest& req) override;
  // Permissions are grouped by module in first-seen order, and read failures propagate.
  contract::RoleDetailResponse GetRoleDetail(const appctx::Context& ctx, const crypto::Uuid& id) override;

 private:
  std::shared_ptr<repository::RBACRepository> repo_;
};

// Hands the service out as the handler interface, so only the overrides are reachable.
std::shared_ptr<handler::RBACService> NewRBACService(std::shared_ptr<repository::RBACRepository> repo);

}  // namespace service
