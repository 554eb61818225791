/*
 * Appends entries to `letter_incoming_activity_logs` on the executor DBFromContext takes from the
 * context, so an entry written inside a transaction shares its outcome.
 */
#include "repository/letter_incoming_activity_log_repository.hpp"

#include "repository/tx_manager.hpp"

namespace repository {

void LetterIncomingActivityLogRepository::Create(const appctx::Context& ctx, entities::LetterIncomingActivityLog& row) {
  pg::Executor& db = DBFromContext(ctx, *db_);
  util::Time now = util::Time::Now();
  // The id is generated by the database and returned; occurred_at is the application's current
  // time, not a value from the row, and the context field is written as jsonb.
  auto res = db.QueryOne(
      "INSERT INTO letter_incoming_activity_logs (letter_id, action_type, actor_user_id, actor_department_id, "
      "target_type, target_id, from_status, to_status, context, occurred_at) "
      "VALUES ($1::uuid, $2, $3::uuid, $4::uuid, $5, $6::uuid, $7, $8, $9::jsonb, $10::timestamptz) RETURNING id",
      row.LetterID, row.ActionType, row.ActorUserID, row.ActorDepartmentID, row.TargetType, row.TargetID,
      row.FromStatus, row.ToStatus, row.Context.Value(), now);
  row.ID = res[0].Uuid("id");
  row.OccurredAt = now;
}

std::shared_ptr<LetterIncomingActivityLogRepository> NewLetterIncomingActivityLogRepository(std::shared_ptr<pg::Pool> db) {
  return std::make_shared<LetterIncomingActivityLogRepository>(std::move(db));
}

}  // namespace repository
