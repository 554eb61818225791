#include "repository/letter_incoming_repository.hpp"

#include "repository/tx_manager.hpp"

namespace repository {

void LetterIncomingRepository::Create(const appctx::Context& ctx, entities::LetterIncoming& letter) {
  pg::Executor& db = DBFromContext(ctx, *db_);
  util::Time now = util::Time::Now();
  auto res = db.QueryOne(
      "INSERT INTO letters_incoming (letter_number, reference_number, subject, description, priority_id, "
      "sender_institution_id, received_date, due_date, status, created_by, created_at, updated_at) "
      "VALUES ($1, $2, $3, $4, $5::uuid, $6::uuid, $7::timestamptz, $8::timestamptz, $9, $10::uuid, "
      "$11::timestamptz, $11::timestamptz) RETURNING id",
      letter.LetterNumber, letter.ReferenceNumber, letter.Subject, letter.Description, letter.PriorityID,
      letter.SenderInstitutionID, letter.ReceivedDate, letter.DueDate, letter.Status, letter.CreatedBy, now);
  letter.ID = res[0].Uuid("id");
  letter.CreatedAt = now;
  letter.UpdatedAt = now;
}

std::shared_ptr<LetterIncomingRepository> NewLetterIncomingRepository(std::shared_ptr<pg::Pool> db) {
  return std::make_shared<LetterIncomingRepository>(std::move(db));
}

}  // namespace repository
