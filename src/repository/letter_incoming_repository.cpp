#include "repository/letter_incoming_repository.hpp"

#include "repository/tx_manager.hpp"
#include "util/strings.hpp"

namespace repository {

namespace {

using util::Cat;

constexpr const char* kColumns =
    "l.id, l.letter_number, l.reference_number, l.subject, l.description, l.priority_id, l.sender_institution_id, "
    "l.received_date, l.due_date, l.status, l.created_by, l.created_at, l.updated_at";

entities::LetterIncoming Scan(const pg::Row& r) {
  entities::LetterIncoming l;
  l.ID = r.Uuid("id");
  l.LetterNumber = r.Str("letter_number");
  l.ReferenceNumber = r.OptStr("reference_number");
  l.Subject = r.Str("subject");
  l.Description = r.OptStr("description");
  l.PriorityID = r.OptUuid("priority_id");
  l.SenderInstitutionID = r.OptUuid("sender_institution_id");
  l.ReceivedDate = r.Time("received_date");
  l.DueDate = r.OptTime("due_date");
  l.Status = r.Str("status");
  l.CreatedBy = r.Uuid("created_by");
  l.CreatedAt = r.Time("created_at");
  l.UpdatedAt = r.Time("updated_at");
  return l;
}

// The list's conditions on the letter `l` beyond its department (passed as $1), each starting with
// " AND ", with their parameters appended to `params`.
std::string ListConditions(const entities::ListIncomingLettersFilter& f, pg::Params& params) {
  auto arg = [&params](pg::Param p) {
    params.push_back(std::move(p));
    return "$" + std::to_string(params.size());
  };
  std::string where;
  if (f.IsRead) {
    // Read when any of the caller's rows is read; a letter without a row of the caller is neither.
    where += Cat(" AND (SELECT bool_or(r.read_at IS NOT NULL) FROM letter_incoming_recipients r "
                 "WHERE r.letter_id = l.id AND r.recipient_user_id = ",
                 arg(pg::ToParam(f.UserID)), "::uuid) = ", arg(pg::ToParam(*f.IsRead)), "::boolean");
  }
  if (f.IsDispositioned) {
    const std::string rows = "SELECT 1 FROM letter_incoming_dispositions_department d "
                             "WHERE d.letter_incoming_id = l.id AND d.department_id = $1::uuid";
    if (*f.IsDispositioned) {
      where += Cat(" AND EXISTS (", rows, " AND d.status <> 'pending')");
    } else {
      where += Cat(" AND (NOT EXISTS (", rows, ") OR EXISTS (", rows, " AND d.status = 'pending'))");
    }
  }
  if (!f.PriorityIDs.empty()) {
    where += Cat(" AND l.priority_id = ANY(", arg(pg::ToParam(f.PriorityIDs)), "::uuid[])");
  }
  if (f.IsArchived) {
    // The caller's own archive: a colleague's archived row neither hides nor shows a letter.
    where += Cat(*f.IsArchived ? " AND EXISTS" : " AND NOT EXISTS",
                 " (SELECT 1 FROM letter_incoming_recipients r WHERE r.letter_id = l.id AND r.recipient_user_id = ",
                 arg(pg::ToParam(f.UserID)), "::uuid AND r.is_archived)");
  }
  if (f.Status) where += Cat(" AND l.status = ", arg(pg::ToParam(*f.Status)));
  if (f.Query) {
    const std::string q = arg(pg::ToParam("%" + *f.Query + "%"));
    where += Cat(" AND (l.subject ILIKE ", q, " OR l.reference_number ILIKE ", q, ")");
  }
  return where;
}

// Letters that are not deleted and reached the department ($1) through at least one recipient row.
constexpr const char* kListFrom =
    " FROM letters_incoming l WHERE l.deleted_at IS NULL AND EXISTS (SELECT 1 FROM letter_incoming_recipients r "
    "WHERE r.letter_id = l.id AND r.recipient_department_id = $1::uuid)";
// The department's letters as ids read from its recipient rows alone.
constexpr const char* kDepartmentLetterIDs =
    "(SELECT DISTINCT r.letter_id AS id FROM letter_incoming_recipients r WHERE r.recipient_department_id = $1::uuid)";

// Counting the department's letters needs no visit to each letter, only to the few deleted ones
// (letters are never removed, so every recipient row names an existing letter).
std::string CountFromIDs(const std::string& where) {
  return Cat("SELECT count(*) FROM ", kDepartmentLetterIDs, " l WHERE NOT EXISTS (SELECT 1 FROM letters_incoming d "
             "WHERE d.id = l.id AND d.deleted_at IS NOT NULL)", where);
}

// With conditions on a letter's own columns (status, search, priority), the department's letters that
// meet all conditions, as (id, created_at): each of the department's letters is checked by id in the
// letters' covering index (`letters_incoming_list_idx`), without a visit to the table. The lateral
// LIMIT keeps the planner, and a generic plan of the prepared statement, from reading the whole table
// instead.
std::string MatchingDepartmentLetters(const std::string& where) {
  return Cat("SELECT l.id, l.created_at FROM ", kDepartmentLetterIDs,
             " x CROSS JOIN LATERAL (SELECT l.id, l.created_at FROM letters_incoming l "
             "WHERE l.id = x.id AND l.deleted_at IS NULL",
             where, " LIMIT 1) l");
}

}  // namespace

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

// ---- access, read state and lists ----

entities::LetterIncoming LetterIncomingRepository::Get(const appctx::Context& ctx, const crypto::Uuid& id) {
  pg::Executor& db = DBFromContext(ctx, *db_);
  auto res = db.QueryOne(Cat("SELECT ", kColumns,
                             " FROM letters_incoming l WHERE l.id = $1 AND l.deleted_at IS NULL ORDER BY l.id LIMIT 1"),
                         id);
  return Scan(res[0]);
}

std::optional<entities::LetterIncoming> LetterIncomingRepository::GetIncludingDeleted(const appctx::Context& ctx,
                                                                                    const crypto::Uuid& id) {
  pg::Executor& db = DBFromContext(ctx, *db_);
  auto res = db.Query(Cat("SELECT ", kColumns, " FROM letters_incoming l WHERE l.id = $1"), id);
  if (res.Empty()) return std::nullopt;
  return Scan(res[0]);
}

void LetterIncomingRepository::Update(const appctx::Context& ctx, entities::LetterIncoming& letter) {
  pg::Executor& db = DBFromContext(ctx, *db_);
  util::Time now = util::Time::Now();
  db.Query(
      "UPDATE letters_incoming SET letter_number = $2, reference_number = $3, subject = $4, description = $5, "
      "priority_id = $6::uuid, sender_institution_id = $7::uuid, received_date = $8::timestamptz, "
      "due_date = $9::timestamptz, status = $10, updated_at = $11::timestamptz "
      "WHERE id = $1 AND deleted_at IS NULL",
      letter.ID, letter.LetterNumber, letter.ReferenceNumber, letter.Subject, letter.Description, letter.PriorityID,
      letter.SenderInstitutionID, letter.ReceivedDate, letter.DueDate, letter.Status, now);
  letter.UpdatedAt = now;
}

void LetterIncomingRepository::SoftDelete(const appctx::Context& ctx, const crypto::Uuid& id) {
  pg::Executor& db = DBFromContext(ctx, *db_);
  db.Query("UPDATE letters_incoming SET deleted_at = CURRENT_TIMESTAMP WHERE id = $1 AND deleted_at IS NULL", id);
}

std::int64_t LetterIncomingRepository::BulkArchiveForUser(const appctx::Context& ctx,
                                                          const std::vector<crypto::Uuid>& letterIDs,
                                                          const crypto::Uuid& userID) {
  if (letterIDs.empty()) return 0;
  pg::Executor& db = DBFromContext(ctx, *db_);
  auto res = db.Query(
      "UPDATE letter_incoming_recipients SET is_archived = true "
      "WHERE letter_id = ANY($1::uuid[]) AND recipient_user_id = $2",
      letterIDs, userID);
  return res.Affected();
}

std::vector<entities::LetterIncoming> LetterIncomingRepository::List(const appctx::Context& ctx,
                                                                     const entities::ListIncomingLettersFilter& filter,
                                                                     std::int64_t limit, std::int64_t offset,
                                                                     std::int64_t& total) {
  pg::Executor& db = DBFromContext(ctx, *db_);
  pg::Params params{pg::ToParam(filter.DepartmentID)};
  const std::string where = ListConditions(filter, params);
  const bool onLetterColumns = filter.Status || filter.Query || !filter.PriorityIDs.empty();
  const std::string limitArg = "$" + std::to_string(params.size() + 1);
  const std::string offsetArg = "$" + std::to_string(params.size() + 2);
  std::vector<entities::LetterIncoming> out;

  if (onLetterColumns) {
    // One pass over the department's letters gives both the count and the page: every row carries the
    // count, and a page past the end is one row of the count alone.
    params.push_back(pg::ToParam(static_cast<long long>(limit)));
    params.push_back(pg::ToParam(static_cast<long long>(offset)));
    auto res = db.Exec(
        Cat("WITH m AS MATERIALIZED (", MatchingDepartmentLetters(where), ") SELECT t.total, ", kColumns,
            " FROM (SELECT count(*) AS total FROM m) t LEFT JOIN LATERAL (SELECT l.* FROM (SELECT m.id FROM m "
            "ORDER BY m.created_at DESC, m.id DESC LIMIT ",
            limitArg, " OFFSET ", offsetArg,
            ") p JOIN letters_incoming l ON l.id = p.id) l ON true ORDER BY l.created_at DESC, l.id DESC"),
        params);
    total = res[0].Int("total");
    out.reserve(res.Size());
    for (auto row : res) {
      if (!row.IsNull("id")) out.push_back(Scan(row));
    }
    return out;
  }

  total = db.Exec(CountFromIDs(where), params)[0].Int(0);
  params.push_back(pg::ToParam(static_cast<long long>(limit)));
  params.push_back(pg::ToParam(static_cast<long long>(offset)));
  // The newest letters are walked backwards until the page is full.
  auto res = db.Exec(
      Cat("SELECT ", kColumns, kListFrom, where, " ORDER BY l.created_at DESC, l.id DESC LIMIT ", limitArg, " OFFSET ",
          offsetArg),
      params);
  out.reserve(res.Size());
  for (auto row : res) out.push_back(Scan(row));
  return out;
}

std::shared_ptr<LetterIncomingRepository> NewLetterIncomingRepository(std::shared_ptr<pg::Pool> db) {
  return std::make_shared<LetterIncomingRepository>(std::move(db));
}

}  // namespace repository
