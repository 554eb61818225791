/*
 * Manages the per-department rows of incoming-letter dispositions in
 * `letter_incoming_dispositions_department`, each call on the executor DBFromContext picks.
 * CreateBulk inserts many rows in one statement and copies the generated ids back by position.
 * Status changes go through MarkPendingDispositioned or UpdateStatus, which stamp updated_at with
 * the current time. The details reads join each row to its target department, its disposition and
 * that disposition's department, decoded with the prefixes DetailsSelect assigns.
 */
#include "repository/letter_incoming_disposition_department_repository.hpp"

#include "repository/pg_arrays.hpp"
#include "repository/letter_incoming_scan.hpp"
#include "repository/tx_manager.hpp"
#include "util/strings.hpp"

namespace repository {

void LetterIncomingDispositionDepartmentRepository::CreateBulk(
    const appctx::Context& ctx, std::vector<entities::LetterIncomingDispositionDepartment>& rows) {
  // An empty list returns before any query.
  if (rows.empty()) return;
  pg::Executor& db = DBFromContext(ctx, *db_);
  util::Time now = util::Time::Now();
  using R = entities::LetterIncomingDispositionDepartment;
  // Each field becomes one array parameter, and unnest zips the arrays position by position into
  // rows. WITH ORDINALITY numbers them and ORDER BY t.ord keeps input order, which the loop below
  // depends on when it pairs res[i] with rows[i]. Example: rows for departments A then B give $3 =
  // {A,B} with ord 1 and 2, and the first returned id goes to the A row. $8 fills both timestamps.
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
  // A count mismatch throws before any ID is copied, so the rows keep their old IDs.
  if (res.Size() != rows.size()) throw util::Error("department row insert returned an unexpected number of rows");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    rows[i].ID = res[i].Uuid("id");
    rows[i].CreatedAt = now;
    rows[i].UpdatedAt = now;
  }
}

// ---- department status ----

namespace {

using util::Cat;

// A department row with its department, its disposition and the disposition's department.
std::string DetailsSelect() {
  // Joined tables get column prefixes (td_, dp_, fd_) because both department joins share column
  // names. The LEFT JOINs keep a row even when a joined one is missing, and the trailing space
  // lets callers append WHERE directly.
  return Cat("SELECT ", incoming::DispositionDepartmentColumns("dd", ""), ", ",
             incoming::DepartmentColumns("td", "td_"), ", ", incoming::DispositionColumns("dp", "dp_"), ", ",
             incoming::DepartmentColumns("fd", "fd_"),
             " FROM letter_incoming_dispositions_department dd "
             "LEFT JOIN departments td ON td.id = dd.department_id "
             "LEFT JOIN letter_incoming_dispositions dp ON dp.id = dd.letter_incoming_disposition_id "
             "LEFT JOIN departments fd ON fd.id = dp.department_id ");
}

entities::DispositionDepartmentDetails ScanDetails(const pg::Row& r) {
  entities::DispositionDepartmentDetails d;
  // Each scan reads with the same prefix DetailsSelect gave its table, so a change to one must be
  // matched in the other.
  d.Row = incoming::ScanDispositionDepartment(r, "");
  d.ToDepartment = incoming::ScanDepartment(r, "td_");
  d.Disposition = incoming::ScanDisposition(r, "dp_");
  d.FromDepartment = incoming::ScanDepartment(r, "fd_");
  return d;
}

}  // namespace

void LetterIncomingDispositionDepartmentRepository::MarkPendingDispositioned(const appctx::Context& ctx,
                                                                             const crypto::Uuid& letterID,
                                                                             const crypto::Uuid& departmentID) {
  pg::Executor& db = DBFromContext(ctx, *db_);
  // Only rows still 'pending' change; rows in any other status, or no match at all, are left
  // alone, so a repeated call changes nothing.
  db.Query("UPDATE letter_incoming_dispositions_department SET status = 'dispositioned', updated_at = $3 "
           "WHERE letter_incoming_id = $1 AND department_id = $2 AND status = 'pending'",
           letterID, departmentID, util::Time::Now());
}

std::vector<entities::LetterIncomingDispositionDepartment>
LetterIncomingDispositionDepartmentRepository::ListByLetterAndDepartment(const appctx::Context& ctx,
                                                                        const crypto::Uuid& letterID,
                                                                        const crypto::Uuid& departmentID) {
  pg::Executor& db = DBFromContext(ctx, *db_);
  // Oldest first with id breaking ties, without the joins of the details reads.
  auto res = db.Query(Cat("SELECT ", incoming::DispositionDepartmentColumns("dd", ""),
                          " FROM letter_incoming_dispositions_department dd "
                          "WHERE dd.letter_incoming_id = $1 AND dd.department_id = $2 ORDER BY dd.created_at, dd.id"),
                      letterID, departmentID);
  std::vector<entities::LetterIncomingDispositionDepartment> out;
  out.reserve(res.Size());
  for (auto row : res) out.push_back(incoming::ScanDispositionDepartment(row, ""));
  return out;
}

std::vector<crypto::Uuid> LetterIncomingDispositionDepartmentRepository::ListDepartmentIDsByLetter(
    const appctx::Context& ctx, const crypto::Uuid& letterID) {
  pg::Executor& db = DBFromContext(ctx, *db_);
  // DISTINCT returns each department once even when it has several rows for the letter; the order
  // is unspecified.
  auto res = db.Query("SELECT DISTINCT department_id FROM letter_incoming_dispositions_department "
                      "WHERE letter_incoming_id = $1",
                      letterID);
  std::vector<crypto::Uuid> out;
  out.reserve(res.Size());
  // The single column is read by position.
  for (auto row : res) out.push_back(row.Uuid(0));
  return out;
}

std::vector<entities::DispositionDepartmentDetails> LetterIncomingDispositionDepartmentRepository::ListDetailsByLetter(
    const appctx::Context& ctx, const crypto::Uuid& letterID) {
  pg::Executor& db = DBFromContext(ctx, *db_);
  // Newest first, the reverse of ListByLetterAndDepartment.
  auto res = db.Query(Cat(DetailsSelect(), "WHERE dd.letter_incoming_id = $1 ORDER BY dd.created_at DESC, dd.id DESC"),
                      letterID);
  std::vector<entities::DispositionDepartmentDetails> out;
  out.reserve(res.Size());
  for (auto row : res) out.push_back(ScanDetails(row));
  return out;
}

entities::DispositionDepartmentDetails LetterIncomingDispositionDepartmentRepository::GetDetailsByID(
    const appctx::Context& ctx, const crypto::Uuid& id) {
  pg::Executor& db = DBFromContext(ctx, *db_);
  // QueryOne throws when no row has the id, so no empty details are returned.
  return ScanDetails(db.QueryOne(Cat(DetailsSelect(), "WHERE dd.id = $1"), id)[0]);
}

void LetterIncomingDispositionDepartmentRepository::UpdateStatus(const appctx::Context& ctx,
                                                                 const std::vector<crypto::Uuid>& ids,
                                                                 const std::string& status, const std::string& notes,
                                                                 const std::optional<util::Time>& readAt,
                                                                 const std::optional<util::Time>& completedAt) {
  // An empty id list runs no update.
  if (ids.empty()) return;
  pg::Executor& db = DBFromContext(ctx, *db_);
  // status is always overwritten, but a null readAt or completedAt keeps the stored time, and
  // empty notes keep the stored notes. Example: status "read", notes "", readAt now and no
  // completedAt set status and read_at, and leave completed_at and notes as they were.
  db.Query("UPDATE letter_incoming_dispositions_department SET status = $2, "
           "read_at = COALESCE($3::timestamptz, read_at), completed_at = COALESCE($4::timestamptz, completed_at), "
           "notes = CASE WHEN $5::text <> '' THEN $5::text ELSE notes END, updated_at = $6 "
           "WHERE id = ANY($1::uuid[])",
           ids, status, readAt, completedAt, notes, util::Time::Now());
}

std::shared_ptr<LetterIncomingDispositionDepartmentRepository> NewLetterIncomingDispositionDepartmentRepository(
    std::shared_ptr<pg::Pool> db) {
  return std::make_shared<LetterIncomingDispositionDepartmentRepository>(std::move(db));
}

}  // namespace repository
