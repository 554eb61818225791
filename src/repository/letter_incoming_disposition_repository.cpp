#include "repository/letter_incoming_disposition_repository.hpp"

#include "repository/tx_manager.hpp"

namespace repository {

void LetterIncomingDispositionRepository::Create(const appctx::Context& ctx, entities::LetterIncomingDisposition& row) {
  pg::Executor& db = DBFromContext(ctx, *db_);
  util::Time now = util::Time::Now();
  auto res = db.QueryOne(
      "INSERT INTO letter_incoming_dispositions (letter_id, department_id, notes, read_at, created_at, created_by, "
      "updated_at) VALUES ($1::uuid, $2::uuid, $3, $4::timestamptz, $5::timestamptz, $6::uuid, $5::timestamptz) "
      "RETURNING id",
      row.LetterID, row.DepartmentID, row.Notes, row.ReadAt, now, row.CreatedBy);
  row.ID = res[0].Uuid("id");
  row.CreatedAt = now;
  row.UpdatedAt = now;
}

std::shared_ptr<LetterIncomingDispositionRepository> NewLetterIncomingDispositionRepository(std::shared_ptr<pg::Pool> db) {
  return std::make_shared<LetterIncomingDispositionRepository>(std::move(db));
}

}  // namespace repository
