/*
 * Binds and answers the /rbac and /roles requests on top of RBACService. The binders in the
 * anonymous namespace turn a JSON body into a request struct, or throw json::BindError with the
 * field failures; they are handed to BindJSON together with kInvalidBody. Each route then calls
 * the service once and answers any std::exception with 500 and its what() text. The /rbac routes
 * answer through WriteSuccess, while the role editor, grouped list and role detail routes write
 * the bare result with WriteJSON.
 */
#include "handler/rbac_handler.hpp"

#include "util/validation.hpp"

#include <boost/json.hpp>

#include "handler/helpers.hpp"
#include "platform/json/json.hpp"
#include "util/response.hpp"

namespace handler {

namespace {

constexpr const char* kInvalidID = "invalid id";
constexpr const char* kInvalidBody = "invalid body";

// Code is required. An absent code and an empty string both fail, because a missing value becomes
// "" first. Description stays optional.
contract::CreatePermissionRequest BindCreatePermission(const json::Body& b) {
  contract::CreatePermissionRequest req;
  req.Code = b.Str("code").value_or("");
  req.Description = b.Str("description");
  if (req.Code.empty()) {
    throw json::BindError(util::FieldValidationError("CreatePermissionRequest", "Code", "required"));
  }
  return req;
}

// Every field is optional and nothing is checked, so an empty object binds to a request with all
// fields unset.
contract::UpdatePermissionRequest BindUpdatePermission(const json::Body& b) {
  return contract::UpdatePermissionRequest{b.Str("code"), b.Str("description")};
}

contract::CreateRoleRequest BindCreateRole(const json::Body& b) {
  contract::CreateRoleRequest req;
  req.Name = b.Str("name").value_or("");
  req.Code = b.Str("code").value_or("");
  req.Description = b.Str("description");
  req.PermissionCodes = b.StrList("permission_codes");
  // Failures are gathered before throwing, so one answer names every missing field. For example, a
  // body of only {"description":"x"} fails on both Name and Code.
  util::RuleFailures failures("CreateRoleRequest");
  if (req.Name.empty()) failures.Add("Name", "required");
  if (req.Code.empty()) failures.Add("Code", "required");
  if (!failures.Empty()) throw json::BindError(failures.Text());
  return req;
}

contract::UpdateRoleRequest BindUpdateRole(const json::Body& b) {
  return contract::UpdateRoleRequest{b.Str("name"), b.Str("code"), b.Str("description"), b.StrList("permission_codes")};
}

// The role editor's request. The entries of "permissions" are decoded but not validated.
contract::CreateOrUpdateRoleRequest BindCreateOrUpdateRole(const json::Body& b) {
  contract::CreateOrUpdateRoleRequest req;
  auto name = b.Str("name");
  auto code = b.Str("code");
  req.Description = b.Str("description").value_or("");
  // An entry without "module" gets "", and one without "actions" gets an empty list.
  auto entries = b.ObjectList("permissions");
  if (entries) {
    for (const auto& e : *entries) {
      req.Permissions.push_back(
          contract::ModulePermissionInput{e.Str("module").value_or(""), e.StrList("actions").value_or(std::vector<std::string>{})});
    }
  }
  req.Name = name.value_or("");
  req.Code = code.value_or("");

  util::RuleFailures failures("CreateOrUpdateRoleRequest");
  if (req.Name.empty()) failures.Add("Name", "required");
  if (req.Code.empty()) failures.Add("Code", "required");
  // The check is on presence, not size, so an engaged but empty list passes.
  if (!entries) failures.Add("Permissions", "required");
  if (!failures.Empty()) throw json::BindError(failures.Text());
  return req;
}

}  // namespace

void RBACHandlerImpl::ListPermissions(http::Ctx& c) {
  try {
    util::WriteSuccess(c, 200, contract::ToJson(service_->ListPermissions(c.context)));
  } catch (const std::exception& e) {
    // Every route in this file maps any std::exception to 500 with the exception's text, whatever
    // the failure was.
    util::WriteError(c, 500, e.what());
  }
}

void RBACHandlerImpl::CreatePermission(http::Ctx& c) {
  auto req = BindJSON(c, BindCreatePermission, kInvalidBody);
  if (!req) return;
  try {
    // Creation answers 201; the other routes answer 200.
    util::WriteSuccess(c, 201, contract::ToJson(service_->CreatePermission(c.context, *req)));
  } catch (const std::exception& e) {
    util::WriteError(c, 500, e.what());
  }
}

void RBACHandlerImpl::UpdatePermission(http::Ctx& c) {
  // The id is checked before the body, so a bad id answers without the body being bound.
  auto id = PathUUID(c, "id", kInvalidID);
  if (!id) return;
  auto req = BindJSON(c, BindUpdatePermission, kInvalidBody);
  if (!req) return;
  try {
    auto res = service_->UpdatePermission(c.context, *id, *req);
    // A nullopt result, meaning no permission has the id, still answers 200, with null as the
    // data.
    util::WriteSuccess(c, 200, res ? contract::ToJson(*res) : boost::json::value(nullptr));
  } catch (const std::exception& e) {
    util::WriteError(c, 500, e.what());
  }
}

void RBACHandlerImpl::DeletePermission(http::Ctx& c) {
  auto id = PathUUID(c, "id", kInvalidID);
  if (!id) return;
  try {
    service_->DeletePermission(c.context, *id);
    WriteMessage(c, "deleted");
  } catch (const std::exception& e) {
    util::WriteError(c, 500, e.what());
  }
}

void RBACHandlerImpl::ListRoles(http::Ctx& c) {
  try {
    util::WriteSuccess(c, 200, contract::ToJson(service_->ListRoles(c.context)));
  } catch (const std::exception& e) {
    util::WriteError(c, 500, e.what());
  }
}

void RBACHandlerImpl::CreateRole(http::Ctx& c) {
  auto req = BindJSON(c, BindCreateRole, kInvalidBody);
  if (!req) return;
  try {
    util::WriteSuccess(c, 201, contract::ToJson(service_->CreateRole(c.context, *req)));
  } catch (const std::exception& e) {
    util::WriteError(c, 500, e.what());
  }
}

void RBACHandlerImpl::UpdateRole(http::Ctx& c) {
  auto id = PathUUID(c, "id", kInvalidID);
  if (!id) return;
  auto req = BindJSON(c, BindUpdateRole, kInvalidBody);
  if (!req) return;
  try {
    auto res = service_->UpdateRole(c.context, *id, *req);
    // As in UpdatePermission, an unknown role id answers 200 with null data.
    util::WriteSuccess(c, 200, res ? contract::ToJson(*res) : boost::json::value(nullptr));
  } catch (const std::exception& e) {
    util::WriteError(c, 500, e.what());
  }
}

void RBACHandlerImpl::DeleteRole(http::Ctx& c) {
  auto id = PathUUID(c, "id", kInvalidID);
  if (!id) return;
  try {
    service_->DeleteRole(c.context, *id);
    WriteMessage(c, "deleted");
  } catch (const std::exception& e) {
    util::WriteError(c, 500, e.what());
  }
}

void RBACHandlerImpl::CreateOrUpdateRole(http::Ctx& c) {
  auto req = BindJSON(c, BindCreateOrUpdateRole, kInvalidBody, Reason::kAppended);
  if (!req) return;
  try {
    util::WriteJSON(c, 200, contract::ToJson(service_->CreateOrUpdateRole(c.context, *req)));
  } catch (const std::exception& e) {
    util::WriteError(c, 500, e.what());
  }
}

void RBACHandlerImpl::GetPermissionsGrouped(http::Ctx& c) {
  try {
    util::WriteJSON(c, 200, contract::ToJson(service_->GetPermissionsGrouped(c.context)));
  } catch (const std::exception& e) {
    util::WriteError(c, 500, e.what());
  }
}

void RBACHandlerImpl::GetRoleDetail(http::Ctx& c) {
  auto id = PathUUID(c, "id", kInvalidID);
  if (!id) return;
  try {
    util::WriteJSON(c, 200, contract::ToJson(service_->GetRoleDetail(c.context, *id)));
  } catch (const std::exception& e) {
    util::WriteError(c, 500, e.what());
  }
}

std::shared_ptr<router::RBACHandler> NewRBACHandler(std::shared_ptr<RBACService> service) {
  return std::make_shared<RBACHandlerImpl>(std::move(service));
}

}  // namespace handler
