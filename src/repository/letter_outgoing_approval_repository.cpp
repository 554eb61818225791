/*
 * Stores and reads the approval rows of outgoing letters, where a cycle is the set of rows
 * inserted together and so sharing one created_at. CreateBulk writes a cycle and Update records a
 * decision on one row. The list methods read every cycle, the latest cycle, or the caller's open
 * rows within it; the latest cycle is the set of rows whose created_at equals the letter's
 * maximum. Only ListByLetter attaches steps and approvers, running LoadRelations after
 * QueryOutgoingApprovals.
 */
#include "repository/letter_outgoing_approval_repository.hpp"

#include <unordered_map>

#include "repository/pg_arrays.hpp"
#include "repository/related_rows.hpp"
#include "repository/tx_manager.hpp"

namespace repository {

namespace {

// This column list is shared by every SELECT here, so ScanApproval finds the same names each time;
// the table must be aliased `a`.
#define APPROVAL_COLUMNS \
  "a.id, a.letter_id, a.step_id, a.step_order, a.parallel_group, a.is_required, a.approver_id, a.approver_role_id, " \
  "a.status, a.remarks, a.acted_at, a.created_at"
// The rows of the letter $1 that the user $2 may decide now: "pending" rows of the latest cycle
// whose approver is the user, or that have no approver but a role the user actively holds: the role
// recorded on the row, else (rows stored before roles were recorded) the role of its step.
#define CALLERS_OPEN_ROWS                                                                                    \
  "LEFT JOIN approval_flow_steps s ON s.id = a.step_id "                                                     \
  "WHERE a.letter_id = $1 AND a.status = 'pending' "                                                         \
  "AND a.created_at = (SELECT max(created_at) FROM letter_outgoing_approvals WHERE letter_id = $1) "        \
  "AND (a.approver_id = $2 OR (a.approver_id IS NULL AND EXISTS (SELECT 1 FROM user_role ur "                \
  "WHERE ur.user_id = $2 AND ur.removed_at IS NULL "                                                         \
  "AND ur.role_id = COALESCE(a.approver_role_id, s.approver_role_id)))) "
// Sorts the oldest cycle first, then each cycle in step order. The leading space lets the macro
// follow a WHERE clause directly.
#define APPROVAL_ORDER " ORDER BY a.created_at ASC, a.step_order, a.parallel_group, a.id"

// Reads one row produced by APPROVAL_COLUMNS; approver, role, remarks and acted_at may be null.
entities::LetterOutgoingApproval ScanApproval(const pg::Row& row) {
  entities::LetterOutgoingApproval a;
  a.ID = row.Uuid("id");
  a.LetterID = row.Uuid("letter_id");
  a.StepID = row.Uuid("step_id");
  a.StepOrder = row.Int("step_order");
  a.ParallelGroup = row.Int("parallel_group");
  a.IsRequired = row.Bool("is_required");
  a.ApproverID = row.OptUuid("approver_id");
  a.ApproverRoleID = row.OptUuid("approver_role_id");
  a.Status = row.Str("status");
  a.Remarks = row.OptStr("remarks");
  a.ActedAt = row.OptTime("acted_at");
  a.CreatedAt = row.Time("created_at");
  return a;
}

// Steps (with approver role and user) and approvers of the rows, one query per kind.
void LoadRelations(pg::Executor& db, std::vector<entities::LetterOutgoingApproval>& rows) {
  if (rows.empty()) return;
  std::vector<crypto::Uuid> stepIDs, approverIDs;
  for (const auto& r : rows) {
    stepIDs.push_back(r.StepID);
    if (r.ApproverID) approverIDs.push_back(*r.ApproverID);
  }
  std::vector<entities::ApprovalFlowStep> steps;
  // The steps arrive keyed by id and are moved into a vector, so that LoadStepApprovers can fill
  // in their approver role and user before the steps are copied onto the rows.
  for (auto& [id, step] : ApprovalFlowStepsByIDs(db, stepIDs)) steps.push_back(std::move(step));
  LoadStepApprovers(db, steps);
  // The map holds pointers into `steps`. The vector is not changed after this point, so the
  // pointers stay valid.
  std::unordered_map<crypto::Uuid, const entities::ApprovalFlowStep*> stepByID;
  for (const auto& step : steps) stepByID.emplace(step.ID, &step);
  auto approvers = UsersByIDs(db, approverIDs);
  for (auto& r : rows) {
    // Each row gets its own copy of the step. A step or approver that was not found leaves the
    // field unset.
    if (auto it = stepByID.find(r.StepID); it != stepByID.end()) r.Step = *it->second;
    if (r.ApproverID) {
      if (auto it = approvers.find(*r.ApproverID); it != approvers.end()) r.Approver = it->second;
    }
  }
}

}  // namespace

std::vector<entities::LetterOutgoingApproval> QueryOutgoingApprovals(pg::Executor& db,
                                                                     const std::vector<crypto::Uuid>& letterIDs) {
  std::vector<entities::LetterOutgoingApproval> out;
  // An empty list returns without running a query.
  if (letterIDs.empty()) return out;
  for (auto row : db.Query("SELECT " APPROVAL_COLUMNS " FROM letter_outgoing_approvals a "
                           "WHERE a.letter_id = ANY($1::uuid[])" APPROVAL_ORDER,
                           letterIDs)) {
    out.push_back(ScanApproval(row));
  }
  return out;
}

void LetterOutgoingApprovalRepository::CreateBulk(const appctx::Context& ctx,
                                                  std::vector<entities::LetterOutgoingApproval>& rows) {
  if (rows.empty()) return;
  pg::Executor& db = DBFromContext(ctx, *db_);
  for (auto& r : rows) {
    // The defaults are written back into the caller's rows before the insert, so afterwards the
    // vector holds the stored values.
    if (r.ParallelGroup == 0) r.ParallelGroup = 1;
    if (r.Status.empty()) r.Status = std::string(entities::ApprovalStatus::Pending);
  }
  using A = entities::LetterOutgoingApproval;
  // unnest spreads the ten arrays into one row per entry, WITH ORDINALITY keeps each entry's input
  // position, and now() is what ties the rows into one cycle. Numbers are sent via to_string and
  // booleans as "true"/"false", so the ::bigint[] and ::boolean[] casts can parse them.
  auto res = db.Exec(
      "INSERT INTO letter_outgoing_approvals (letter_id, step_id, step_order, parallel_group, is_required, "
      "approver_id, approver_role_id, status, remarks, acted_at, created_at) "
      "SELECT t.letter_id, t.step_id, t.step_order, t.parallel_group, t.is_required, t.approver_id, "
      "t.approver_role_id, t.status, t.remarks, t.acted_at, now() "
      "FROM unnest($1::uuid[], $2::uuid[], $3::bigint[], $4::bigint[], $5::boolean[], $6::uuid[], $7::uuid[], "
      "$8::text[], $9::text[], $10::timestamptz[]) WITH ORDINALITY AS t(letter_id, step_id, step_order, "
      "parallel_group, is_required, approver_id, approver_role_id, status, remarks, acted_at, ord) "
      "ORDER BY t.ord RETURNING id, created_at",
      pg::Params{pgarray::Column(rows, [](const A& a) { return a.LetterID; }),
                 pgarray::Column(rows, [](const A& a) { return a.StepID; }),
                 pgarray::Column(rows, [](const A& a) { return std::to_string(a.StepOrder); }),
                 pgarray::Column(rows, [](const A& a) { return std::to_string(a.ParallelGroup); }),
                 pgarray::Column(rows, [](const A& a) { return std::string(a.IsRequired ? "true" : "false"); }),
                 pgarray::Column(rows, [](const A& a) { return a.ApproverID; }),
                 pgarray::Column(rows, [](const A& a) { return a.ApproverRoleID; }),
                 pgarray::Column(rows, [](const A& a) { return a.Status; }),
                 pgarray::Column(rows, [](const A& a) { return a.Remarks; }),
                 pgarray::Column(rows, [](const A& a) { return a.ActedAt; })});
  // The loop below pairs the returned rows with the inputs by position. A count mismatch therefore
  // raises an error instead of assigning ids to the wrong rows.
  if (res.Size() != rows.size()) throw util::Error("approval insert returned an unexpected number of rows");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    rows[i].ID = res[i].Uuid("id");
    rows[i].CreatedAt = res[i].Time("created_at");
  }
}

void LetterOutgoingApprovalRepository::Update(const appctx::Context& ctx, const entities::LetterOutgoingApproval& row) {
  // Each COALESCE keeps the stored value when its parameter is NULL, and NULLIF treats an empty
  // status as NULL as well. For example, a set Status, Remarks "" and an unset ApproverID write
  // the status and an empty remark but keep the approver. No affected count is checked, so an
  // unknown id passes silently.
  DBFromContext(ctx, *db_).Query(
      "UPDATE letter_outgoing_approvals SET status = COALESCE(NULLIF($2, ''), status), "
      "approver_id = COALESCE($3::uuid, approver_id), remarks = COALESCE($4, remarks), "
      "acted_at = COALESCE($5::timestamptz, acted_at) WHERE id = $1",
      row.ID, row.Status, row.ApproverID, row.Remarks, row.ActedAt);
}

std::vector<entities::LetterOutgoingApproval> LetterOutgoingApprovalRepository::ListByLetter(
    const appctx::Context& ctx, const crypto::Uuid& letterID) {
  pg::Executor& db = DBFromContext(ctx, *db_);
  // Reuses the bulk reader with a one-element list, then attaches the relations.
  auto rows = QueryOutgoingApprovals(db, {letterID});
  LoadRelations(db, rows);
  return rows;
}

std::vector<entities::LetterOutgoingApproval> LetterOutgoingApprovalRepository::ListLatestCycle(
    const appctx::Context& ctx, const crypto::Uuid& letterID) {
  std::vector<entities::LetterOutgoingApproval> out;
  for (auto row : DBFromContext(ctx, *db_).Query(
           "SELECT " APPROVAL_COLUMNS " FROM letter_outgoing_approvals a WHERE a.letter_id = $1 "
           "AND a.created_at = (SELECT max(created_at) FROM letter_outgoing_approvals WHERE letter_id = $1) "
           "ORDER BY a.step_order, a.parallel_group, a.id",
           letterID)) {
    out.push_back(ScanApproval(row));
  }
  return out;
}

std::vector<entities::LetterOutgoingApproval> LetterOutgoingApprovalRepository::ListOpenForApprover(
    const appctx::Context& ctx, const crypto::Uuid& letterID, const crypto::Uuid& userID) {
  std::vector<entities::LetterOutgoingApproval> out;
  // Ordering by (a.approver_id IS NULL) sorts false before true, so rows assigned to the user come
  // first. For example, a role-based row at step 1 comes after a user row at step 3.
  for (auto row : DBFromContext(ctx, *db_).Query(
           "SELECT " APPROVAL_COLUMNS " FROM letter_outgoing_approvals a " CALLERS_OPEN_ROWS
           "ORDER BY (a.approver_id IS NULL), a.step_order, a.parallel_group, a.id",
           letterID, userID)) {
    out.push_back(ScanApproval(row));
  }
  return out;
}

std::shared_ptr<LetterOutgoingApprovalRepository> NewLetterOutgoingApprovalRepository(std::shared_ptr<pg::Pool> db) {
  return std::make_shared<LetterOutgoingApprovalRepository>(std::move(db));
}

}  // namespace repository
