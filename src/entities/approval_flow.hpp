#pragma once
// Rows of `approval_flows` and `approval_flow_steps`: the named lists of approvers that a
// department's outgoing letters run through.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "entities/department.hpp"
#include "entities/rbac.hpp"
#include "entities/user.hpp"
#include "platform/crypto/uuid.hpp"
#include "util/time.hpp"

namespace entities {

// A row of `approval_flow_steps`. Each step names an approver role or an approver user; steps of
// one StepOrder are approvers of the same step, ordered by ParallelGroup.
struct ApprovalFlowStep {
  crypto::Uuid ID;
  crypto::Uuid FlowID;
  // Held as 64-bit values: a number beyond the integer column's range fails at the database.
  std::int64_t StepOrder = 0;
  std::int64_t ParallelGroup = 0;  // 0 is stored as the column default 1
  std::optional<crypto::Uuid> ApproverRoleID;
  std::optional<crypto::Uuid> ApproverUserID;
  bool Required = true;
  util::Time CreatedAt;
  util::Time UpdatedAt;
  // Relations, set when loaded and found (the user without password hash, profile or memberships).
  std::optional<Role> ApproverRole;
  std::optional<User> ApproverUser;
};

// A row of `approval_flows`.
struct ApprovalFlow {
  crypto::Uuid ID;
  crypto::Uuid DepartmentID;
  std::string Name;
  std::optional<std::string> Description;
  bool IsActive = true;
  util::Time CreatedAt;
  util::Time UpdatedAt;
  // Relations: the owning department (unset when not loaded or missing) and the steps whose
  // flow_id is this id (ordered by step_order, parallel_group when loaded).
  std::optional<entities::Department> Department;
  std::vector<ApprovalFlowStep> Steps;
};

}  // namespace entities
