/*
 * Writes outgoing-letter activity entries through the repository and reads them back for a set of
 * letters through a free function that takes an executor directly. Create picks its executor from
 * the context, so it joins a transaction the context carries. QueryOutgoingActivityLogs is handed
 * its executor by the caller.
 */
#include "repository/letter_outgoing_activity_log_repository.hpp"

#include "repository/tx_manager.hpp"

namespace repository {

void LetterOutgoingActivityLogRepository::Create(const appctx::Context& ctx, entities::LetterOutgoingActivityLog& entry) {
  pg::Executor& db = DBFromContext(ctx, *db_);
  // The same timestamp is sent to the database as occurred_at and stored in the record, so the
  // record matches the row without a second read.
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

std::vector<entities::LetterOutgoingActivityLog> QueryOutgoingActivityLogs(pg::Executor& db,
                                                                           const std::vector<crypto::Uuid>& letterIDs) {
  std::vector<entities::LetterOutgoingActivityLog> out;
  // An empty list returns an empty result without running a query.
  if (letterIDs.empty()) return out;
  for (auto row : db.Query("SELECT id, letter_id, action_type, actor_user_id, actor_department_id, target_type, "
                           "target_id, from_status, to_status, occurred_at FROM letter_outgoing_activity_logs "
                           "WHERE letter_id = ANY($1::uuid[]) ORDER BY occurred_at ASC, id",
                           letterIDs)) {
    entities::LetterOutgoingActivityLog e;
    e.ID = row.Uuid("id");
    e.LetterID = row.Uuid("letter_id");
    e.ActionType = row.Str("action_type");
    // The actor, target and status columns may be null, and a null maps to an empty optional.
    e.ActorUserID = row.OptUuid("actor_user_id");
    e.ActorDepartmentID = row.OptUuid("actor_department_id");
    e.TargetType = row.OptStr("target_type");
    e.TargetID = row.OptUuid("target_id");
    e.FromStatus = row.OptStr("from_status");
    e.ToStatus = row.OptStr("to_status");
    e.OccurredAt = row.Time("occurred_at");
    out.push_back(std::move(e));
  }
  return out;
}

std::shared_ptr<LetterOutgoingActivityLogRepository> NewLetterOutgoingActivityLogRepository(
    std::shared_ptr<pg::Pool> db) {
  return std::make_shared<LetterOutgoingActivityLogRepository>(std::move(db));
}

}  // namespace repository
