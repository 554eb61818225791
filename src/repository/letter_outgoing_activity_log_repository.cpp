#include "repository/letter_outgoing_activity_log_repository.hpp"

#include "repository/tx_manager.hpp"

namespace repository {

void LetterOutgoingActivityLogRepository::Create(const appctx::Context& ctx, entities::LetterOutgoingActivityLog& entry) {
  pg::Executor& db = DBFromContext(ctx, *db_);
  util::Time now = util::Time::Now();
  auto res = db.QueryOne(
      "INSERT INTO letter_outgoing_activity_logs (letter_id, action_type, actor_user_id, actor_department_id, "
      "target_type, target_id, from_status, to_status, context, occurred_at) "
      "VALUES ($1::uuid, $2, $3::uuid, $4::uuid, $5, $6::uuid, $7, $8, 'null'::jsonb, $9::timestamptz) RETURNING id",
      entry.LetterID, entry.ActionType, entry.ActorUserID, entry.ActorDepartmentID, entry.TargetType, entry.TargetID,
      entry.FromStatus, entry.ToStatus, now);
  entry.ID = res[0].Uuid("id");
  entry.OccurredAt = now;
}

std::shared_ptr<LetterOutgoingActivityLogRepository> NewLetterOutgoingActivityLogRepository(
    std::shared_ptr<pg::Pool> db) {
  return std::make_shared<LetterOutgoingActivityLogRepository>(std::move(db));
}

}  // namespace repository
