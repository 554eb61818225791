/*
 * Bulk loaders that fetch users, departments, roles, profiles and approval flow steps for a list
 * of ids with one ANY($1::uuid[]) query each. They return maps keyed by id, so callers can attach
 * the rows to their own. Each loader returns an empty map without querying when given no ids, and
 * ids without a row are simply absent. LoadStepApprovers gathers approver ids from the steps,
 * loads the roles and users once, and copies the rows it finds into each step.
 */
#include "repository/related_rows.hpp"

#include "repository/department_repository.hpp"
#include "repository/rbac_repository.hpp"
#include "repository/user_profile_repository.hpp"
#include "util/strings.hpp"

namespace repository {

std::unordered_map<crypto::Uuid, entities::User> UsersByIDs(pg::Executor& db, const std::vector<crypto::Uuid>& ids) {
  std::unordered_map<crypto::Uuid, entities::User> out;
  if (ids.empty()) return out;
  // Each column read below must appear in this list.
  for (auto row : db.Query("SELECT id, name, username, email, is_active, created_at, updated_at FROM users "
                           "WHERE id = ANY($1::uuid[])",
                           ids)) {
    entities::User u;
    u.ID = row.Uuid("id");
    u.Name = row.Str("name");
    u.Username = row.Str("username");
    u.Email = row.Str("email");
    u.IsActive = row.Bool("is_active");
    u.CreatedAt = row.Time("created_at");
    u.UpdatedAt = row.Time("updated_at");
    out.emplace(u.ID, std::move(u));
  }
  return out;
}

std::unordered_map<crypto::Uuid, entities::Department> DepartmentsByIDs(pg::Executor& db,
                                                                        const std::vector<crypto::Uuid>& ids) {
  std::unordered_map<crypto::Uuid, entities::Department> out;
  if (ids.empty()) return out;
  // kDepartmentColumns and ScanDepartment both come from the department repository, which keeps
  // the selected columns and the mapper in one place.
  for (auto row : db.Query(util::Cat("SELECT ", kDepartmentColumns, " FROM departments WHERE id = ANY($1::uuid[])"),
                           ids)) {
    auto d = ScanDepartment(row);
    out.emplace(d.ID, std::move(d));
  }
  return out;
}

std::unordered_map<crypto::Uuid, entities::Role> RolesByIDs(pg::Executor& db, const std::vector<crypto::Uuid>& ids) {
  std::unordered_map<crypto::Uuid, entities::Role> out;
  if (ids.empty()) return out;
  // This column list must match what ScanRole reads.
  for (auto row : db.Query("SELECT id, name, code, description, created_at, updated_at FROM roles "
                           "WHERE id = ANY($1::uuid[])",
                           ids)) {
    auto r = ScanRole(row);
    out.emplace(r.ID, std::move(r));
  }
  return out;
}

std::unordered_map<crypto::Uuid, entities::UserProfile> ProfilesByUserIDs(pg::Executor& db,
                                                                          const std::vector<crypto::Uuid>& userIDs) {
  std::unordered_map<crypto::Uuid, entities::UserProfile> out;
  if (userIDs.empty()) return out;
  for (auto row : db.Query("SELECT user_id, full_name, display_name, phone, avatar_url, job_title, employee_no, bio, "
                           "timezone, locale, preferences, notification_prefs, last_seen_at, created_at, updated_at "
                           "FROM user_profiles WHERE user_id = ANY($1::uuid[])",
                           userIDs)) {
    auto p = ScanProfile(row);
    // Keyed by the profile's user id, not by a profile id.
    out.emplace(p.UserID, std::move(p));
  }
  return out;
}

entities::ApprovalFlow ScanApprovalFlow(const pg::Row& row) {
  entities::ApprovalFlow f;
  f.ID = row.Uuid("id");
  f.DepartmentID = row.Uuid("department_id");
  f.Name = row.Str("name");
  // The description stays optional here, unlike in ScanRole, which turns a null description into
  // an empty string.
  f.Description = row.OptStr("description");
  f.IsActive = row.Bool("is_active");
  f.CreatedAt = row.Time("created_at");
  f.UpdatedAt = row.Time("updated_at");
  return f;
}

entities::ApprovalFlowStep ScanApprovalFlowStep(const pg::Row& row) {
  entities::ApprovalFlowStep s;
  s.ID = row.Uuid("id");
  s.FlowID = row.Uuid("flow_id");
  s.StepOrder = row.Int("step_order");
  s.ParallelGroup = row.Int("parallel_group");
  // The role and user approvers are both read as optional, so either, both or neither may be set.
  s.ApproverRoleID = row.OptUuid("approver_role_id");
  s.ApproverUserID = row.OptUuid("approver_user_id");
  s.Required = row.Bool("required");
  s.CreatedAt = row.Time("created_at");
  s.UpdatedAt = row.Time("updated_at");
  return s;
}

std::unordered_map<crypto::Uuid, entities::ApprovalFlowStep> ApprovalFlowStepsByIDs(
    pg::Executor& db, const std::vector<crypto::Uuid>& ids) {
  std::unordered_map<crypto::Uuid, entities::ApprovalFlowStep> out;
  if (ids.empty()) return out;
  for (auto row : db.Query("SELECT id, flow_id, step_order, parallel_group, approver_role_id, approver_user_id, "
                           "required, created_at, updated_at FROM approval_flow_steps WHERE id = ANY($1::uuid[])",
                           ids)) {
    auto s = ScanApprovalFlowStep(row);
    out.emplace(s.ID, std::move(s));
  }
  return out;
}

void LoadStepApprovers(pg::Executor& db, std::vector<entities::ApprovalFlowStep>& steps) {
  // The same approver may appear in several steps. The duplicate ids are passed on, and the ANY
  // query returns each row only once.
  std::vector<crypto::Uuid> roleIDs, userIDs;
  for (const auto& s : steps) {
    if (s.ApproverRoleID) roleIDs.push_back(*s.ApproverRoleID);
    if (s.ApproverUserID) userIDs.push_back(*s.ApproverUserID);
  }
  auto roles = RolesByIDs(db, roleIDs);
  auto users = UsersByIDs(db, userIDs);
  // Each matching step gets its own copy. With two steps naming role R and one naming user U, one
  // role row and one user row are loaded, and R is copied into both steps. An approver id without
  // a row leaves that field unset.
  for (auto& s : steps) {
    if (s.ApproverRoleID) {
      if (auto it = roles.find(*s.ApproverRoleID); it != roles.end()) s.ApproverRole = it->second;
    }
    if (s.ApproverUserID) {
      if (auto it = users.find(*s.ApproverUserID); it != users.end()) s.ApproverUser = it->second;
    }
  }
}

}  // namespace repository
