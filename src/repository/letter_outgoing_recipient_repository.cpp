/*
 * Reads and writes the recipient rows of outgoing letters. QueryOutgoingRecipients holds the one
 * SELECT, and ScanRecipient turns its rows into entities; ListByLetter and ListByLetterIDs then
 * attach users and departments through LoadUsersAndDepartments. CreateBulk inserts many rows in
 * one statement and writes the new ids back into the caller's vector, and Create goes through it
 * with a one-row vector. Each method takes its executor from the context, so a caller's
 * transaction covers it.
 */
#include "repository/letter_outgoing_recipient_repository.hpp"


#include "repository/pg_arrays.hpp"
#include "repository/related_rows.hpp"
#include "repository/tx_manager.hpp"

namespace repository {

namespace {

// Spliced into the SQL by string-literal concatenation; every name here must match a column
// ScanRecipient reads, or the read fails.
#define RECIPIENT_COLUMNS "id, letter_id, user_id, department_id, is_primary, status, read_at, flag, is_archived, created_at"

// Nullable columns (user, department, read_at, flag) are read with the Opt* getters, so a NULL
// becomes an empty optional rather than an error.
entities::LetterOutgoingRecipient ScanRecipient(const pg::Row& row) {
  entities::LetterOutgoingRecipient r;
  r.ID = row.Uuid("id");
  r.LetterID = row.Uuid("letter_id");
  r.UserID = row.OptUuid("user_id");
  r.DepartmentID = row.OptUuid("department_id");
  r.IsPrimary = row.Bool("is_primary");
  r.Status = row.Str("status");
  r.ReadAt = row.OptTime("read_at");
  r.Flag = row.OptStr("flag");
  r.IsArchived = row.Bool("is_archived");
  r.CreatedAt = row.Time("created_at");
  return r;
}

// Stores an empty status as "pending" and keeps any other value as given: "" becomes "pending",
// "sent" stays "sent".
std::string StatusOrDefault(const std::string& status) {
  return status.empty() ? std::string(entities::LetterOutgoingRecipientStatus::Pending) : status;
}

// Sets each row's user and department where they exist: one query per kind.
void LoadUsersAndDepartments(pg::Executor& db, std::vector<entities::LetterOutgoingRecipient>& rows) {
  // Ids are gathered as they come, so a user on several rows is asked for more than once in one
  // query; an id with no match leaves that row's record unset.
  std::vector<crypto::Uuid> userIDs, deptIDs;
  for (const auto& r : rows) {
    if (r.UserID) userIDs.push_back(*r.UserID);
    if (r.DepartmentID) deptIDs.push_back(*r.DepartmentID);
  }
  auto users = UsersByIDs(db, userIDs);
  auto depts = DepartmentsByIDs(db, deptIDs);
  for (auto& r : rows) {
    if (r.UserID) {
      if (auto it = users.find(*r.UserID); it != users.end()) r.UserRecord = it->second;
    }
    if (r.DepartmentID) {
      if (auto it = depts.find(*r.DepartmentID); it != depts.end()) r.DepartmentRecord = it->second;
    }
  }
}

}  // namespace

std::vector<entities::LetterOutgoingRecipient> QueryOutgoingRecipients(pg::Executor& db,
                                                                       const std::vector<crypto::Uuid>& letterIDs) {
  std::vector<entities::LetterOutgoingRecipient> out;
  // An empty list returns at once without a query.
  if (letterIDs.empty()) return out;
  // The ids go in as one array parameter, so any number of letters costs one query; primary rows
  // come first, then the oldest, and id breaks ties.
  for (auto row : db.Query("SELECT " RECIPIENT_COLUMNS " FROM letter_outgoing_recipients "
                           "WHERE letter_id = ANY($1::uuid[]) ORDER BY is_primary DESC, created_at ASC, id",
                           letterIDs)) {
    out.push_back(ScanRecipient(row));
  }
  return out;
}

// The braced list copies `row` into a one-element vector. After CreateBulk fills it, the element
// is moved back, so the caller sees the new ID, status and CreatedAt.
void LetterOutgoingRecipientRepository::Create(const appctx::Context& ctx, entities::LetterOutgoingRecipient& row) {
  std::vector<entities::LetterOutgoingRecipient> rows{row};
  CreateBulk(ctx, rows);
  row = std::move(rows[0]);
}

void LetterOutgoingRecipientRepository::CreateBulk(const appctx::Context& ctx,
                                                   std::vector<entities::LetterOutgoingRecipient>& rows) {
  // Returns before taking an executor, so an empty vector sends nothing to the database.
  if (rows.empty()) return;
  pg::Executor& db = DBFromContext(ctx, *db_);
  // One timestamp serves every row, both in $9 and in the CreatedAt written back.
  util::Time now = util::Time::Now();
  using R = entities::LetterOutgoingRecipient;
  // Booleans are passed as the text "true"/"false" and cast by the boolean[] parameters.
  auto boolText = [](bool b) { return std::string(b ? "true" : "false"); };
  // Each array holds one column of the rows, and unnest zips them back into rows. WITH ORDINALITY
  // numbers the rows in input order, and ORDER BY t.ord inserts them in that order, so the code
  // pairs RETURNING row i with rows[i].
  auto res = db.Exec(
      "INSERT INTO letter_outgoing_recipients (letter_id, user_id, department_id, is_primary, status, read_at, flag, "
      "is_archived, created_at) "
      "SELECT t.letter_id, t.user_id, t.department_id, t.is_primary, t.status, t.read_at, t.flag, t.is_archived, "
      "$9::timestamptz "
      "FROM unnest($1::uuid[], $2::uuid[], $3::uuid[], $4::boolean[], $5::text[], $6::timestamptz[], $7::text[], "
      "$8::boolean[]) WITH ORDINALITY AS t(letter_id, user_id, department_id, is_primary, status, read_at, flag, "
      "is_archived, ord) ORDER BY t.ord RETURNING id",
      pg::Params{pgarray::Column(rows, [](const R& r) { return r.LetterID; }),
                 pgarray::Column(rows, [](const R& r) { return r.UserID; }),
                 pgarray::Column(rows, [](const R& r) { return r.DepartmentID; }),
                 pgarray::Column(rows, [&](const R& r) { return boolText(r.IsPrimary); }),
                 pgarray::Column(rows, [](const R& r) { return StatusOrDefault(r.Status); }),
                 pgarray::Column(rows, [](const R& r) { return r.ReadAt; }),
                 pgarray::Column(rows, [](const R& r) { return r.Flag; }),
                 pgarray::Column(rows, [&](const R& r) { return boolText(r.IsArchived); }), pg::ToParam(now)});
  // Checked before anything is written back, so a mismatch leaves the caller's vector untouched
  // and the error propagates.
  if (res.Size() != rows.size()) throw util::Error("recipient insert returned an unexpected number of rows");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    rows[i].ID = res[i].Uuid("id");
    // Applies the same default as the insert, so the struct matches what was stored.
    rows[i].Status = StatusOrDefault(rows[i].Status);
    rows[i].CreatedAt = now;
  }
}

std::vector<entities::LetterOutgoingRecipient> LetterOutgoingRecipientRepository::ListByLetter(
    const appctx::Context& ctx, const crypto::Uuid& letterID) {
  pg::Executor& db = DBFromContext(ctx, *db_);
  // The single id is wrapped in a one-element list and uses the shared query.
  auto rows = QueryOutgoingRecipients(db, {letterID});
  LoadUsersAndDepartments(db, rows);
  return rows;
}

std::unordered_map<crypto::Uuid, std::vector<entities::LetterOutgoingRecipient>>
LetterOutgoingRecipientRepository::ListByLetterIDs(const appctx::Context& ctx,
                                                   const std::vector<crypto::Uuid>& letterIDs) {
  std::unordered_map<crypto::Uuid, std::vector<entities::LetterOutgoingRecipient>> out;
  // Skips the executor and every query for an empty list; a letter with no recipients gets no key
  // in the map.
  if (letterIDs.empty()) return out;
  pg::Executor& db = DBFromContext(ctx, *db_);
  auto rows = QueryOutgoingRecipients(db, letterIDs);
  LoadUsersAndDepartments(db, rows);
  // The rows are moved into their groups in query order, so each group keeps the primary-first
  // order.
  for (auto& r : rows) out[r.LetterID].push_back(std::move(r));
  return out;
}

void LetterOutgoingRecipientRepository::Update(const appctx::Context& ctx, const crypto::Uuid& letterID,
                                               const crypto::Uuid& id,
                                               const entities::LetterOutgoingRecipientChanges& changes) {
  // Each COALESCE keeps the stored value when the change is null, so an unset field leaves its
  // column alone; no field can set a column to NULL.
  DBFromContext(ctx, *db_).Query(
      "UPDATE letter_outgoing_recipients SET user_id = COALESCE($3::uuid, user_id), "
      "department_id = COALESCE($4::uuid, department_id), is_primary = COALESCE($5::boolean, is_primary), "
      "status = COALESCE($6, status), flag = COALESCE($7, flag), is_archived = COALESCE($8::boolean, is_archived) "
      "WHERE id = $1 AND letter_id = $2",
      id, letterID, changes.UserID, changes.DepartmentID, changes.IsPrimary, changes.Status, changes.Flag,
      changes.IsArchived);
}

bool LetterOutgoingRecipientRepository::Delete(const appctx::Context& ctx, const crypto::Uuid& letterID,
                                               const crypto::Uuid& id) {
  // Matching on both id and letter_id means an id from another letter deletes nothing and returns
  // false.
  return DBFromContext(ctx, *db_)
             .Query("DELETE FROM letter_outgoing_recipients WHERE id = $1 AND letter_id = $2", id, letterID)
             .Affected() > 0;
}

void LetterOutgoingRecipientRepository::MarkAsRead(const appctx::Context& ctx, const crypto::Uuid& letterID,
                                                   const crypto::Uuid& userID) {
  // Matches only rows on user_id, so a row that names only a department is not marked.
  DBFromContext(ctx, *db_).Query(
      "UPDATE letter_outgoing_recipients SET read_at = $3::timestamptz WHERE letter_id = $1 AND user_id = $2",
      letterID, userID, util::Time::Now());
}

std::int64_t LetterOutgoingRecipientRepository::CountUnreadByUser(const appctx::Context& ctx,
                                                                  const crypto::Uuid& userID) {
  // Counts rows, not letters: a user with two unread rows on one letter adds 2.
  return DBFromContext(ctx, *db_)
      .Query("SELECT count(*) AS n FROM letter_outgoing_recipients WHERE user_id = $1 AND read_at IS NULL", userID)[0]
      .Int("n");
}

std::int64_t LetterOutgoingRecipientRepository::CountUnreadLettersByUser(const appctx::Context& ctx,
                                                                         const crypto::Uuid& userID) {
  // The join drops rows of deleted letters, and DISTINCT counts each letter once, however many
  // unread rows the user has on it.
  return DBFromContext(ctx, *db_)
      .Query("SELECT count(DISTINCT r.letter_id) AS n FROM letter_outgoing_recipients r "
             "JOIN letters_outgoing l ON l.id = r.letter_id AND l.deleted_at IS NULL "
             "WHERE r.user_id = $1 AND r.read_at IS NULL",
             userID)[0]
      .Int("n");
}

// Shares the pool with the repository; no connection is taken until a method runs.
std::shared_ptr<LetterOutgoingRecipientRepository> NewLetterOutgoingRecipientRepository(std::shared_ptr<pg::Pool> db) {
  return std::make_shared<LetterOutgoingRecipientRepository>(std::move(db));
}

}  // namespace repository
