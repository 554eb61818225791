/*
 * Writes and reads incoming-letter dispositions and their related rows. Each method runs on
 * whatever executor DBFromContext picks from the context. ListByLetter first loads the letter's
 * dispositions, then uses their ids in three follow-up queries for department rows, chosen actions
 * and notes, attaching each result to its parent through an id-to-position map. Both insert
 * methods take one timestamp in C++ and write it to the database and back into the entities, so
 * the caller's copy matches the stored row.
 */
#include "repository/letter_incoming_disposition_repository.hpp"

#include <unordered_map>

#include "repository/disposition_action_repository.hpp"
#include "repository/letter_incoming_scan.hpp"
#include "repository/pg_arrays.hpp"
#include "repository/tx_manager.hpp"
#include "util/strings.hpp"

namespace repository {

void LetterIncomingDispositionRepository::Create(const appctx::Context& ctx, entities::LetterIncomingDisposition& row) {
  pg::Executor& db = DBFromContext(ctx, *db_);
  util::Time now = util::Time::Now();
  // $5 fills both created_at and updated_at, so the two columns hold the same instant that is
  // copied back into row below.
  auto res = db.QueryOne(
      "INSERT INTO letter_incoming_dispositions (letter_id, department_id, notes, read_at, created_at, created_by, "
      "updated_at) VALUES ($1::uuid, $2::uuid, $3, $4::timestamptz, $5::timestamptz, $6::uuid, $5::timestamptz) "
      "RETURNING id",
      row.LetterID, row.DepartmentID, row.Notes, row.ReadAt, now, row.CreatedBy);
  // QueryOne yields the single row that RETURNING produces; only the generated id is read, because
  // the timestamps are already known.
  row.ID = res[0].Uuid("id");
  row.CreatedAt = now;
  row.UpdatedAt = now;
}

std::vector<entities::DispositionWithDetails> LetterIncomingDispositionRepository::ListByLetter(
    const appctx::Context& ctx, const crypto::Uuid& letterID) {
  using util::Cat;
  pg::Executor& db = DBFromContext(ctx, *db_);
  auto res = db.Query(Cat("SELECT ", incoming::DispositionColumns("dp", ""), ", ", incoming::DepartmentColumns("sd", "sd_"),
                          " FROM letter_incoming_dispositions dp LEFT JOIN departments sd ON sd.id = dp.department_id "
                          "WHERE dp.letter_id = $1 ORDER BY dp.created_at, dp.id"),
                      letterID);
  std::vector<entities::DispositionWithDetails> out;
  out.reserve(res.Size());
  std::vector<crypto::Uuid> ids;
  // index maps a disposition id to its position in out. Positions stay valid as out grows, where
  // pointers into the vector might not.
  std::unordered_map<crypto::Uuid, std::size_t> index;
  for (auto row : res) {
    entities::DispositionWithDetails d;
    d.Disposition = *incoming::ScanDisposition(row, "");
    d.Source = incoming::ScanDepartment(row, "sd_");
    index.emplace(d.Disposition.ID, out.size());
    ids.push_back(d.Disposition.ID);
    out.push_back(std::move(d));
  }
  // With no dispositions there are no parents to attach to, so the three follow-up queries are
  // skipped and the empty list is returned.
  if (ids.empty()) return out;

  // Each child finds its parent with index.at, which throws std::out_of_range for an unknown id.
  // The ANY($1) filter only returns children of the ids just collected. ORDER BY keeps each
  // parent's Departments list oldest first.
  for (auto row : db.Query(Cat("SELECT ", incoming::DispositionDepartmentColumns("dd", ""), ", ",
                               incoming::DepartmentColumns("td", "td_"),
                               " FROM letter_incoming_dispositions_department dd "
                               "LEFT JOIN departments td ON td.id = dd.department_id "
                               "WHERE dd.letter_incoming_disposition_id = ANY($1::uuid[]) ORDER BY dd.created_at, dd.id"),
                           ids)) {
    auto r = incoming::ScanDispositionDepartment(row, "");
    out[index.at(r.LetterIncomingDispositionID)].Departments.emplace_back(r, incoming::ScanDepartment(row, "td_"));
  }

  // Action columns carry an a_ prefix so they do not clash with the selection's own id and
  // created_at, and ScanDispositionAction reads them with that prefix.
  for (auto row : db.Query(
           "SELECT s.id, s.disposition_id, s.action_id, s.note, s.created_by, s.created_at, a.id AS a_id, "
           "a.code AS a_code, a.label AS a_label, a.description AS a_description, a.requires_note AS a_requires_note, "
           "a.group_name AS a_group_name, a.sort_order AS a_sort_order, a.is_active AS a_is_active, "
           "a.created_at AS a_created_at, a.updated_at AS a_updated_at "
           "FROM letter_disposition_actions s LEFT JOIN disposition_actions a ON a.id = s.action_id "
           "WHERE s.disposition_id = ANY($1::uuid[]) ORDER BY s.created_at, s.id",
           ids)) {
    entities::LetterDispositionActionSelection x;
    x.ID = row.Uuid("id");
    x.DispositionID = row.Uuid("disposition_id");
    x.ActionID = row.Uuid("action_id");
    x.Note = row.OptStr("note");
    x.CreatedBy = row.Uuid("created_by");
    x.CreatedAt = row.Time("created_at");
    // Under the LEFT JOIN, a selection whose action row is absent keeps its place with Action left
    // unset.
    if (!row.IsNull("a_id")) x.Action = ScanDispositionAction(row, "a_");
    out[index.at(x.DispositionID)].Actions.push_back(std::move(x));
  }

  // Only the user columns that collide with note columns (id, created_at, updated_at) are aliased.
  // name, email and is_active are read under their own names.
  for (auto row : db.Query("SELECT n.id, n.disposition_id, n.user_id, n.note, n.created_at, u.id AS u_id, u.name, "
                           "u.email, u.is_active, u.created_at AS u_created_at, u.updated_at AS u_updated_at "
                           "FROM disposition_notes n LEFT JOIN users u ON u.id = n.user_id "
                           "WHERE n.disposition_id = ANY($1::uuid[]) ORDER BY n.created_at, n.id",
                           ids)) {
    entities::DispositionNote n;
    n.ID = row.Uuid("id");
    n.DispositionID = row.Uuid("disposition_id");
    n.UserID = row.OptUuid("user_id");
    n.Note = row.Str("note");
    n.CreatedAt = row.Time("created_at");
    // A note whose user row is absent keeps an empty Author; UserID itself may also be null.
    if (!row.IsNull("u_id")) {
      entities::User u;
      u.ID = row.Uuid("u_id");
      u.Name = row.Str("name");
      u.Email = row.Str("email");
      u.IsActive = row.Bool("is_active");
      u.CreatedAt = row.Time("u_created_at");
      u.UpdatedAt = row.Time("u_updated_at");
      n.Author = std::move(u);
    }
    out[index.at(n.DispositionID)].Notes.push_back(std::move(n));
  }
  return out;
}

void LetterIncomingDispositionRepository::CreateActionSelections(
    const appctx::Context& ctx, std::vector<entities::LetterDispositionActionSelection>& rows) {
  // Returning early skips building four empty arrays and running an INSERT that would add nothing.
  if (rows.empty()) return;
  pg::Executor& db = DBFromContext(ctx, *db_);
  util::Time now = util::Time::Now();
  using R = entities::LetterDispositionActionSelection;
  // Each pgarray::Column turns one field into an array; unnest zips the arrays position by
  // position, and WITH ORDINALITY numbers the rows 1..n in input order. For two selections, each
  // array has two items and all rows share the one $5 timestamp.
  auto res = db.Exec(
      "INSERT INTO letter_disposition_actions (disposition_id, action_id, note, created_by, created_at) "
      "SELECT t.disposition_id, t.action_id, t.note, t.created_by, $5::timestamptz "
      "FROM unnest($1::uuid[], $2::uuid[], $3::text[], $4::uuid[]) WITH ORDINALITY "
      "AS t(disposition_id, action_id, note, created_by, ord) ORDER BY t.ord RETURNING id",
      pg::Params{pgarray::Column(rows, [](const R& r) { return r.DispositionID; }),
                 pgarray::Column(rows, [](const R& r) { return r.ActionID; }),
                 pgarray::Column(rows, [](const R& r) { return r.Note; }),
                 pgarray::Column(rows, [](const R& r) { return r.CreatedBy; }), pg::ToParam(now)});
  // The count is checked before any id is assigned, so a mismatch throws without leaving some rows
  // filled and others not.
  if (res.Size() != rows.size()) throw util::Error("action insert returned an unexpected number of rows");
  // Returned ids are taken by position: rows[i] gets the i-th RETURNING row.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    rows[i].ID = res[i].Uuid("id");
    rows[i].CreatedAt = now;
  }
}

std::shared_ptr<LetterIncomingDispositionRepository> NewLetterIncomingDispositionRepository(std::shared_ptr<pg::Pool> db) {
  return std::make_shared<LetterIncomingDispositionRepository>(std::move(db));
}

}  // namespace repository
