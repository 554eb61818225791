#pragma once
// Requests and answers of the approval-flow routes, and ApprovalFlowStepResponse, the way the
// letter views show a flow step.
#include <boost/json/fwd.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "contract/department.hpp"
#include "contract/rbac.hpp"
#include "contract/user.hpp"
#include "entities/approval_flow.hpp"
#include "platform/crypto/uuid.hpp"
#include "util/time.hpp"

namespace json { class Body; }

namespace contract {

// One step of a create or update body: "step_order", "parallel_group", "approver_role_id",
// "approver_user_id", "required" (false when absent).
struct ApprovalFlowStepRequest {
  std::int64_t StepOrder = 0;
  std::int64_t ParallelGroup = 0;
  std::optional<crypto::Uuid> ApproverRoleID;
  std::optional<crypto::Uuid> ApproverUserID;
  bool Required = false;
};

// Body of create and update: "department_id", "name", "description" (optional), "is_active"
// (false when absent), "steps".
struct ApprovalFlowRequest {
  crypto::Uuid DepartmentID;
  std::string Name;
  std::optional<std::string> Description;
  bool IsActive = false;
  std::vector<ApprovalFlowStepRequest> Steps;
};

// Body of the clone route: "department_id", "name".
struct CloneApprovalFlowRequest {
  crypto::Uuid DepartmentID;
  std::string Name;
};

// Keys in order: "id", "step_order", "parallel_group", "approver_role_id" (left out when unset),
// "approver_role" (left out unless loaded), "approver_user_id" (left out when unset),
// "approver_user" (left out unless loaded), "required", "created_at", "updated_at".
struct ApprovalFlowStepResponse {
  crypto::Uuid ID;
  std::int64_t StepOrder = 0;
  std::int64_t ParallelGroup = 0;
  std::optional<crypto::Uuid> ApproverRoleID;
  std::optional<RoleResponse> ApproverRole;
  std::optional<crypto::Uuid> ApproverUserID;
  std::optional<UserResponse> ApproverUser;
  bool Required = false;
  util::Time CreatedAt;
  util::Time UpdatedAt;
};

// Keys in order: "id", "department_id", "department" (left out when unset), "name",
// "description" (left out when null), "is_active", "steps" (left out when empty), "created_at",
// "updated_at".
struct ApprovalFlowResponse {
  crypto::Uuid ID;
  crypto::Uuid DepartmentID;
  std::optional<DepartmentResponse> Department;
  std::string Name;
  std::optional<std::string> Description;
  bool IsActive = false;
  std::vector<ApprovalFlowStepResponse> Steps;
  util::Time CreatedAt;
  util::Time UpdatedAt;
};

// Built by the list handler from the query string. A negative Limit lists every row; Offset is
// applied only when above 0.
struct ListApprovalFlowsRequest {
  std::int64_t Limit = 0;
  std::int64_t Offset = 0;
  std::optional<crypto::Uuid> DepartmentID;
  std::optional<bool> IsActive;
};

// "items" ([] when none), "total" (every matching flow, whatever the page).
struct ListApprovalFlowsResponse {
  std::vector<ApprovalFlowResponse> Items;
  std::int64_t Total = 0;
};

boost::json::value ToJson(const ApprovalFlowStepResponse& r);
boost::json::value ToJson(const ApprovalFlowResponse& r);
boost::json::value ToJson(const ListApprovalFlowsResponse& r);

// Binding (throws json::BindError on a value of the wrong type; no field rule is enforced).
ApprovalFlowRequest BindApprovalFlowRequest(const json::Body& b);
CloneApprovalFlowRequest BindCloneApprovalFlowRequest(const json::Body& b);

// Conversions from the records: a step with its role (id and name) and user (id, name and e-mail)
// when they were loaded; a flow with its department (id and name) and its steps in load order.
ApprovalFlowStepResponse ApprovalFlowStepToContract(const entities::ApprovalFlowStep& s);
ApprovalFlowResponse ApprovalFlowToContract(const entities::ApprovalFlow& f);

}  // namespace contract
