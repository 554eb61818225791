#include "repository/letter_incoming_disposition_department_repository.hpp"

#include "repository/pg_arrays.hpp"
#include "repository/tx_manager.hpp"

namespace repository {

void LetterIncomingDispositionDepartmentRepository::CreateBulk(
    const appctx::Context& ctx, std::vector<entities::LetterIncomingDispositionDepartment>& rows) {
  if (rows.empty()) return;
  pg::Executor& db = DBFromContext(ctx, *db_);
  util::Time now = util::Time::Now();
  using R = entities::LetterIncomingDispositionDepartment;
  auto res = db.Exec(
      "INSERT INTO letter_incoming_dispositions_department (letter_incoming_disposition_id, letter_incoming_id, "
      "department_id, status, notes, read_at, completed_at, created_at, updated_at) "
      "SELECT t.disposition_id, t.letter_id, t.department_id, t.status, t.notes, t.read_at, t.completed_at, "
      "$8::timestamptz, $8::timestamptz "
      "FROM unnest($1::uuid[], $2::uuid[], $3::uuid[], $4::text[], $5::text[], $6::timestamptz[], "
      "$7::timestamptz[]) WITH ORDINALITY "
      "AS t(disposition_id, letter_id, department_id, status, notes, read_at, completed_at, ord) "
      "ORDER BY t.ord RETURNING id",
      pg::Params{pgarray::Column(rows, [](const R& r) { return r.LetterIncomingDispositionID; }),
                 pgarray::Column(rows, [](const R& r) { return r.LetterIncomingID; }),
                 pgarray::Column(rows, [](const R& r) { return r.DepartmentID; }),
                 pgarray::Column(rows, [](const R& r) { return r.Status; }),
                 pgarray::Column(rows, [](const R& r) { return r.Notes; }),
                 pgarray::Column(rows, [](const R& r) { return r.ReadAt; }),
                 pgarray::Column(rows, [](const R& r) { return r.CompletedAt; }), pg::ToParam(now)});
  if (res.Size() != rows.size()) throw util::Error("department row insert returned an unexpected number of rows");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    rows[i].ID = res[i].Uuid("id");
    rows[i].CreatedAt = now;
    rows[i].UpdatedAt = now;
  }
}

std::shared_ptr<LetterIncomingDispositionDepartmentRepository> NewLetterIncomingDispositionDepartmentRepository(
    std::shared_ptr<pg::Pool> db) {
  return std::make_shared<LetterIncomingDispositionDepartmentRepository>(std::move(db));
}

}  // namespace repository
