/*
 * Stores approval flows and fills in their related rows. Create, Update and Delete act on the flow
 * row alone. Get and GetByDepartment both go through GetWhere, which reads one flow and then loads
 * its department, its steps and each step's approvers, in that order. List reads a filtered, paged
 * set and loads only departments and steps. The loaders work in batches: one query collects the
 * rows for all the flows, and the results are matched back to each flow in memory.
 */
#include "repository/approval_flow_repository.hpp"

#include <string>
#include <unordered_map>

#include "repository/column_update.hpp"
#include "repository/related_rows.hpp"
#include "repository/tx_manager.hpp"

namespace repository {

namespace {

// These are macros, not constants, so they can join neighbouring string literals at compile time,
// as in "SELECT " FLOW_COLUMNS.
#define FLOW_COLUMNS "id, department_id, name, description, is_active, created_at, updated_at"
#define STEP_COLUMNS \
  "id, flow_id, step_order, parallel_group, approver_role_id, approver_user_id, required, created_at, updated_at"

// The departments of the flows, each set when its row exists.
void LoadDepartments(pg::Executor& db, std::vector<entities::ApprovalFlow>& flows) {
  std::vector<crypto::Uuid> ids;
  for (const auto& f : flows) ids.push_back(f.DepartmentID);
  auto byID = DepartmentsByIDs(db, ids);
  for (auto& f : flows) {
    // A flow whose department row is not found keeps its Department as it was.
    auto it = byID.find(f.DepartmentID);
    if (it != byID.end()) f.Department = it->second;
  }
}

// The steps of the flows, "step_order ASC, parallel_group ASC" (then id) within each flow.
void LoadSteps(pg::Executor& db, std::vector<entities::ApprovalFlow>& flows) {
  // With no flows there is nothing to fetch, so the step query is skipped.
  if (flows.empty()) return;
  std::vector<crypto::Uuid> ids;
  // Maps each flow id to its position, so every step row finds its flow without a search. If an id
  // appears twice, emplace keeps the first position.
  std::unordered_map<crypto::Uuid, std::size_t> index;
  for (std::size_t i = 0; i < flows.size(); ++i) {
    ids.push_back(flows[i].ID);
    index.emplace(flows[i].ID, i);
  }
  // One query serves every flow. The rows arrive already sorted and push_back keeps that order, so
  // each flow's Steps end up ordered by step_order, parallel_group, id.
  for (auto row : db.Query("SELECT " STEP_COLUMNS " FROM approval_flow_steps WHERE flow_id = ANY($1::uuid[]) "
                           "ORDER BY step_order ASC, parallel_group ASC, id",
                           ids)) {
    entities::ApprovalFlowStep s = ScanApprovalFlowStep(row);
    auto it = index.find(s.FlowID);
    if (it != index.end()) flows[it->second].Steps.push_back(std::move(s));
  }
}

}  // namespace

void ApprovalFlowRepository::Create(const appctx::Context& ctx, entities::ApprovalFlow& flow) {
  pg::Executor& db = DBFromContext(ctx, *db_);
  util::Time now = util::Time::Now();
  // $5 is bound once for both columns, so created_at equals updated_at. The same now is then
  // copied into the struct, so the struct matches the row without reading it back.
  auto res = db.Query(
      "INSERT INTO approval_flows (department_id, name, description, is_active, created_at, updated_at) "
      "VALUES ($1, $2, $3, $4, $5, $5) RETURNING id",
      flow.DepartmentID, flow.Name, flow.Description, flow.IsActive, now);
  flow.ID = res[0].Uuid("id");
  flow.CreatedAt = now;
  flow.UpdatedAt = now;
}

entities::ApprovalFlow ApprovalFlowRepository::GetWhere(const appctx::Context& ctx, const char* where,
                                                        const crypto::Uuid& arg) {
  pg::Executor& db = DBFromContext(ctx, *db_);
  // where is one of the fixed strings from Get or GetByDepartment, each with $1 as its only
  // placeholder. ORDER BY id LIMIT 1 picks the lowest id when several rows match, for example two
  // active flows in one department.
  auto res = db.QueryOne(std::string("SELECT " FLOW_COLUMNS " FROM approval_flows WHERE ") + where +
                             " ORDER BY id LIMIT 1",
                         arg);
  // The flow is wrapped in a one-element vector so it can use the same batch loaders as List.
  std::vector<entities::ApprovalFlow> flows{ScanApprovalFlow(res[0])};
  LoadDepartments(db, flows);
  LoadSteps(db, flows);
  // Approvers are loaded only here, on one flow's steps; List does not load them.
  LoadStepApprovers(db, flows[0].Steps);
  return std::move(flows[0]);
}

entities::ApprovalFlow ApprovalFlowRepository::Get(const appctx::Context& ctx, const crypto::Uuid& id) {
  return GetWhere(ctx, "id = $1", id);
}

entities::ApprovalFlow ApprovalFlowRepository::GetByDepartment(const appctx::Context& ctx,
                                                               const crypto::Uuid& departmentID) {
  return GetWhere(ctx, "department_id = $1 AND is_active = true", departmentID);
}

void ApprovalFlowRepository::Update(const appctx::Context& ctx, const entities::ApprovalFlow& flow) {
  ColumnUpdate u("approval_flows", flow.ID);
  // A nil department id or an empty name means "leave as is". is_active has no such marker, so it
  // is always written.
  if (!flow.DepartmentID.IsNil()) u.Set("department_id", flow.DepartmentID);
  if (!flow.Name.empty()) u.Set("name", flow.Name);
  u.SetIf("description", flow.Description);
  u.Set("is_active", flow.IsActive);
  u.Exec(DBFromContext(ctx, *db_));
}

void ApprovalFlowRepository::Delete(const appctx::Context& ctx, const crypto::Uuid& id) {
  DBFromContext(ctx, *db_).Query("DELETE FROM approval_flows WHERE id = $1", id);
}

std::pair<std::vector<entities::ApprovalFlow>, std::int64_t> ApprovalFlowRepository::List(
    const appctx::Context& ctx, const std::optional<crypto::Uuid>& departmentID, const std::optional<bool>& isActive,
    std::int64_t limit, std::int64_t offset) {
  pg::Executor& db = DBFromContext(ctx, *db_);
  pg::Params params;
  std::string where = " WHERE true";
  if (departmentID) {
    // Each placeholder number is taken from params.size() right after its push, so the numbers
    // follow whichever filters are present. With only isActive set, the condition becomes
    // is_active = $1.
    params.push_back(pg::ToParam(*departmentID));
    where += " AND department_id = $" + std::to_string(params.size());
  }
  if (isActive) {
    params.push_back(pg::ToParam(*isActive));
    where += " AND is_active = $" + std::to_string(params.size());
  }
  // The count runs before LIMIT and OFFSET are added to params, so total counts every match, not
  // only the page.
  std::int64_t total = db.Exec("SELECT count(*) AS n FROM approval_flows" + where, params)[0].Int("n");

  std::string sql = "SELECT " FLOW_COLUMNS " FROM approval_flows" + where + " ORDER BY created_at DESC, id";
  // A limit of 0 still adds LIMIT 0 and returns no rows; only a negative limit leaves LIMIT out.
  if (limit >= 0) {
    params.push_back(pg::ToParam(static_cast<long long>(limit)));
    sql += " LIMIT $" + std::to_string(params.size());
  }
  if (offset > 0) {
    params.push_back(pg::ToParam(static_cast<long long>(offset)));
    sql += " OFFSET $" + std::to_string(params.size());
  }
  std::vector<entities::ApprovalFlow> flows;
  for (auto row : db.Exec(sql, params)) flows.push_back(ScanApprovalFlow(row));
  LoadDepartments(db, flows);
  LoadSteps(db, flows);
  return {std::move(flows), total};
}

std::shared_ptr<ApprovalFlowRepository> NewApprovalFlowRepository(std::shared_ptr<pg::Pool> db) {
  return std::make_shared<ApprovalFlowRepository>(std::move(db));
}

}  // namespace repository
