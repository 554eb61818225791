#pragma once
// Rows of other tables that repositories load beside their own, read in bulk by id (one query per
// kind, none for an empty id list). Run on the executor given (the context's transaction or the
// pool).
#include <unordered_map>
#include <vector>

#include "entities/approval_flow.hpp"
#include "entities/department.hpp"
#include "entities/rbac.hpp"
#include "entities/user.hpp"
#include "platform/pg/pg.hpp"

namespace repository {

// Users without password hash, profile or memberships.
std::unordered_map<crypto::Uuid, entities::User> UsersByIDs(pg::Executor& db, const std::vector<crypto::Uuid>& ids);
std::unordered_map<crypto::Uuid, entities::Department> DepartmentsByIDs(pg::Executor& db,
                                                                        const std::vector<crypto::Uuid>& ids);
std::unordered_map<crypto::Uuid, entities::Role> RolesByIDs(pg::Executor& db, const std::vector<crypto::Uuid>& ids);

// Profiles by their user.
std::unordered_map<crypto::Uuid, entities::UserProfile> ProfilesByUserIDs(pg::Executor& db,
                                                                          const std::vector<crypto::Uuid>& userIDs);

// An approval_flows row (id, department_id, name, description, is_active, created_at, updated_at)
// as a flow without relations.
entities::ApprovalFlow ScanApprovalFlow(const pg::Row& row);
// An approval_flow_steps row (id, flow_id, step_order, parallel_group, approver_role_id,
// approver_user_id, required, created_at, updated_at) as a step.
entities::ApprovalFlowStep ScanApprovalFlowStep(const pg::Row& row);
// Steps without their approvers.
std::unordered_map<crypto::Uuid, entities::ApprovalFlowStep> ApprovalFlowStepsByIDs(
    pg::Executor& db, const std::vector<crypto::Uuid>& ids);
// Sets each step's approver role and user where the row exists.
void LoadStepApprovers(pg::Executor& db, std::vector<entities::ApprovalFlowStep>& steps);

}  // namespace repository
