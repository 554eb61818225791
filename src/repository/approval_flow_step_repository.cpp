/*
 * Inserts and deletes the steps of approval flows. CreateBulk sends each field of the whole list
 * as a Postgres array, unnests the arrays side by side in one INSERT ... SELECT, and then copies
 * the generated ids back into the caller's structs by position. DeleteByFlow removes all steps of
 * one flow. Both run on the transaction the context carries, else on the pool.
 */
#include "repository/approval_flow_step_repository.hpp"

#include <string>

#include "repository/pg_arrays.hpp"
#include "repository/tx_manager.hpp"

namespace repository {

void ApprovalFlowStepRepository::CreateBulk(const appctx::Context& ctx, std::vector<entities::ApprovalFlowStep>& steps) {
  if (steps.empty()) return;
  pg::Executor& db = DBFromContext(ctx, *db_);
  util::Time now = util::Time::Now();
  using S = entities::ApprovalFlowStep;
  // $7 fills both timestamp columns. ORDER BY t.ord feeds the rows in input order, and the loop
  // below pairs the i-th returned id with steps[i].
  auto res = db.Exec(
      "INSERT INTO approval_flow_steps (flow_id, step_order, parallel_group, approver_role_id, approver_user_id, "
      "required, created_at, updated_at) "
      "SELECT t.flow_id, t.step_order, t.parallel_group, t.role_id, t.user_id, t.required, $7::timestamptz, "
      "$7::timestamptz "
      "FROM unnest($1::uuid[], $2::int[], $3::int[], $4::uuid[], $5::uuid[], $6::boolean[]) "
      "WITH ORDINALITY AS t(flow_id, step_order, parallel_group, role_id, user_id, required, ord) "
      "ORDER BY t.ord RETURNING id",
      pg::Params{pgarray::Column(steps, [](const S& s) { return s.FlowID; }),
                 pgarray::Column(steps, [](const S& s) { return std::to_string(s.StepOrder); }),
                 pgarray::Column(steps, [](const S& s) { return std::to_string(s.ParallelGroup == 0 ? 1 : s.ParallelGroup); }),
                 pgarray::Column(steps, [](const S& s) { return s.ApproverRoleID; }),
                 pgarray::Column(steps, [](const S& s) { return s.ApproverUserID; }),
                 pgarray::Column(steps, [](const S& s) { return std::string(s.Required ? "true" : "false"); }),
                 pg::ToParam(now)});
  // If the number of returned rows differs from the number of steps, ids cannot be paired by
  // position. The call throws rather than give steps the wrong ids.
  if (res.Size() != steps.size()) throw util::Error("approval step insert returned an unexpected number of rows");
  for (std::size_t i = 0; i < steps.size(); ++i) {
    steps[i].ID = res[i].Uuid("id");
    // This repeats the 0-to-1 substitution made in the insert, so each struct matches its stored
    // row. For example, group 0 comes back as 1 and group 3 stays 3.
    if (steps[i].ParallelGroup == 0) steps[i].ParallelGroup = 1;
    steps[i].CreatedAt = now;
    steps[i].UpdatedAt = now;
  }
}

void ApprovalFlowStepRepository::DeleteByFlow(const appctx::Context& ctx, const crypto::Uuid& flowID) {
  DBFromContext(ctx, *db_).Query("DELETE FROM approval_flow_steps WHERE flow_id = $1", flowID);
}

std::shared_ptr<ApprovalFlowStepRepository> NewApprovalFlowStepRepository(std::shared_ptr<pg::Pool> db) {
  return std::make_shared<ApprovalFlowStepRepository>(std::move(db));
}

}  // namespace repository
