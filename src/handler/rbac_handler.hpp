#pragma once
// The routes of roles, permissions and modules: /rbac (plain forms) and /roles (the role editor,
// the permission list grouped by module and the role detail).
#include <memory>
#include <optional>

#include "appcontext/context.hpp"
#include "contract/rbac.hpp"
#include "router/router.hpp"

namespace handler {

// What the handler needs of the service. Failures are thrown; a missing row is util::NotFound.
class RBACService {
 public:
  virtual ~RBACService() = default;
  virtual contract::PermissionResponse CreatePermission(const appctx::Context& ctx,
                                                        const contract::CreatePermissionRequest& req) = 0;
  // nullopt when no permission has the id.
  virtual std::optional<contract::PermissionResponse> UpdatePermission(
      const appctx::Context& ctx, const crypto::Uuid& id, const contract::UpdatePermissionRequest& req) = 0;
  virtual void DeletePermission(const appctx::Context& ctx, const crypto::Uuid& id) = 0;
  virtual contract::ListPermissionsResponse ListPermissions(const appctx::Context& ctx) = 0;
  virtual contract::RoleWithPermissionsResponse CreateRole(const appctx::Context& ctx,
                                                           const contract::CreateRoleRequest& req) = 0;
  // nullopt when no role has the id.
  virtual std::optional<contract::RoleWithPermissionsResponse> UpdateRole(
      const appctx::Context& ctx, const crypto::Uuid& id, const contract::UpdateRoleRequest& req) = 0;
  virtual void DeleteRole(const appctx::Context& ctx, const crypto::Uuid& id) = 0;
  virtual contract::ListRolesResponse ListRoles(const appctx::Context& ctx) = 0;
  virtual contract::PermissionsGroupedResponse GetPermissionsGrouped(const appctx::Context& ctx) = 0;
  virtual contract::RoleDetailResponse CreateOrUpdateRole(const appctx::Context& ctx,
                                                          const contract::CreateOrUpdateRoleRequest& req) = 0;
  virtual contract::RoleDetailResponse GetRoleDetail(const appctx::Context& ctx, const crypto::Uuid& id) = 0;
};

class RBACHandlerImpl : public router::RBACHandler {
 public:
  explicit RBACHandlerImpl(std::shared_ptr<RBACService> service) : service_(std::move(service)) {}

  void ListPermissions(http::Ctx& c) override;
  void CreatePermission(http::Ctx& c) override;
  void UpdatePermission(http::Ctx& c) override;
  void DeletePermission(http::Ctx& c) override;
  void ListRoles(http::Ctx& c) override;
  void CreateRole(http::Ctx& c) override;
  void UpdateRole(http::Ctx& c) override;
  void DeleteRole(http::Ctx& c) override;
  void CreateOrUpdateRole(http::Ctx& c) override;
  void GetPermissionsGrouped(http::Ctx& c) override;
  void GetRoleDetail(http::Ctx& c) override;

 private:
  std::shared_ptr<RBACService> service_;
};

std::shared_ptr<router::RBACHandler> NewRBACHandler(std::shared_ptr<RBACService> service);

}  // namespace handler
