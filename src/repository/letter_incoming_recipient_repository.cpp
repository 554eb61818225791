#include "repository/letter_incoming_recipient_repository.hpp"

#include "repository/pg_arrays.hpp"
#include "repository/tx_manager.hpp"

namespace repository {

void LetterIncomingRecipientRepository::CreateBulk(const appctx::Context& ctx,
                                                   std::vector<entities::LetterIncomingRecipient>& rows) {
  if (rows.empty()) return;
  pg::Executor& db = DBFromContext(ctx, *db_);
  util::Time now = util::Time::Now();
  using R = entities::LetterIncomingRecipient;
  auto res = db.Exec(
      "INSERT INTO letter_incoming_recipients (letter_id, recipient_user_id, recipient_department_id, status, "
      "read_at, completed_at, created_at) "
      "SELECT t.letter_id, t.user_id, t.department_id, t.status, t.read_at, t.completed_at, $7::timestamptz "
      "FROM unnest($1::uuid[], $2::uuid[], $3::uuid[], $4::text[], $5::timestamptz[], $6::timestamptz[]) "
      "WITH ORDINALITY AS t(letter_id, user_id, department_id, status, read_at, completed_at, ord) "
      "ORDER BY t.ord RETURNING id",
      pg::Params{pgarray::Column(rows, [](const R& r) { return r.LetterID; }),
                 pgarray::Column(rows, [](const R& r) { return r.RecipientUserID; }),
                 pgarray::Column(rows, [](const R& r) { return r.RecipientDepartmentID; }),
                 pgarray::Column(rows, [](const R& r) { return r.Status; }),
                 pgarray::Column(rows, [](const R& r) { return r.ReadAt; }),
                 pgarray::Column(rows, [](const R& r) { return r.CompletedAt; }), pg::ToParam(now)});
  if (res.Size() != rows.size()) throw util::Error("recipient insert returned an unexpected number of rows");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    rows[i].ID = res[i].Uuid("id");
    rows[i].CreatedAt = now;
  }
}

std::shared_ptr<LetterIncomingRecipientRepository> NewLetterIncomingRecipientRepository(std::shared_ptr<pg::Pool> db) {
  return std::make_shared<LetterIncomingRecipientRepository>(std::move(db));
}

}  // namespace repository
