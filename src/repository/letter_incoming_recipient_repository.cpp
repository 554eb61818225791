/*
 * Stores and reads the rows through which an incoming letter reaches a user or a department. A
 * user can hold several rows for one letter, so the single-row reads pick one by preferring a read
 * row, then the lowest id. Every read uses kRecipientColumns and ScanRecipient, which must name
 * the same columns. All methods run on the executor DBFromContext picks from the context.
 */
#include "repository/letter_incoming_recipient_repository.hpp"

#include "repository/pg_arrays.hpp"
#include "repository/tx_manager.hpp"
#include "util/strings.hpp"

namespace repository {

void LetterIncomingRecipientRepository::CreateBulk(const appctx::Context& ctx,
                                                   std::vector<entities::LetterIncomingRecipient>& rows) {
  // Returning early avoids running unnest over empty arrays.
  if (rows.empty()) return;
  pg::Executor& db = DBFromContext(ctx, *db_);
  util::Time now = util::Time::Now();
  using R = entities::LetterIncomingRecipient;
  // Six parallel arrays, one per field, are zipped by unnest in input order. All rows share one
  // created_at in $7, and the same value is copied into each entity below.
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
  // A row-count mismatch throws before any id is assigned, so no entity receives another row's id.
  if (res.Size() != rows.size()) throw util::Error("recipient insert returned an unexpected number of rows");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    rows[i].ID = res[i].Uuid("id");
    rows[i].CreatedAt = now;
  }
}

// ---- access, read state and lists ----

namespace {

// ScanRecipient reads columns by name, so every name it uses must appear in this list.
constexpr const char* kRecipientColumns =
    "id, letter_id, recipient_user_id, recipient_department_id, status, read_at, completed_at, created_at";

// The user, department, read_at and completed_at columns may be null and are read through the Opt
// readers.
entities::LetterIncomingRecipient ScanRecipient(const pg::Row& r) {
  entities::LetterIncomingRecipient x;
  x.ID = r.Uuid("id");
  x.LetterID = r.Uuid("letter_id");
  x.RecipientUserID = r.OptUuid("recipient_user_id");
  x.RecipientDepartmentID = r.OptUuid("recipient_department_id");
  x.Status = r.Str("status");
  x.ReadAt = r.OptTime("read_at");
  x.CompletedAt = r.OptTime("completed_at");
  x.CreatedAt = r.Time("created_at");
  return x;
}

}  // namespace

std::optional<entities::LetterIncomingRecipient> LetterIncomingRecipientRepository::GetByLetterAndUser(
    const appctx::Context& ctx, const crypto::Uuid& letterID, const crypto::Uuid& userID) {
  pg::Executor& db = DBFromContext(ctx, *db_);
  // read_at IS NULL is false for read rows, and false sorts first. For example, with row A unread
  // and row B read, B is returned; among rows that are both read or both unread, the lower id
  // wins.
  auto res = db.Query(util::Cat("SELECT ", kRecipientColumns,
                                " FROM letter_incoming_recipients WHERE letter_id = $1 AND recipient_user_id = $2 "
                                "ORDER BY read_at IS NULL, id LIMIT 1"),
                      letterID, userID);
  if (res.Empty()) return std::nullopt;
  return ScanRecipient(res[0]);
}

std::unordered_map<crypto::Uuid, entities::LetterIncomingRecipient>
LetterIncomingRecipientRepository::GetByLetterIDsAndUser(const appctx::Context& ctx,
                                                         const std::vector<crypto::Uuid>& letterIDs,
                                                         const crypto::Uuid& userID) {
  std::unordered_map<crypto::Uuid, entities::LetterIncomingRecipient> out;
  // An empty id list returns an empty map without a query.
  if (letterIDs.empty()) return out;
  pg::Executor& db = DBFromContext(ctx, *db_);
  // DISTINCT ON keeps the first row of each letter in the ORDER BY, which must begin with
  // letter_id. The rest of the ordering gives the same choice as GetByLetterAndUser.
  auto res = db.Query(util::Cat("SELECT DISTINCT ON (letter_id) ", kRecipientColumns,
                                " FROM letter_incoming_recipients WHERE letter_id = ANY($1::uuid[]) "
                                "AND recipient_user_id = $2 ORDER BY letter_id, read_at IS NULL, id"),
                      letterIDs, userID);
  out.reserve(res.Size());
  for (auto row : res) {
    auto r = ScanRecipient(row);
    // DISTINCT ON leaves one row per letter, so each emplace adds a new key. Letters where the
    // user has no row are simply absent.
    out.emplace(r.LetterID, std::move(r));
  }
  return out;
}

std::int64_t LetterIncomingRecipientRepository::CountUnreadByUser(const appctx::Context& ctx,
                                                                  const crypto::Uuid& userID) {
  pg::Executor& db = DBFromContext(ctx, *db_);
  // count always returns exactly one row, 0 when nothing matches, so row 0 exists. DISTINCT makes
  // a letter with two unread rows count once.
  return db
      .Query(
          "SELECT count(DISTINCT r.letter_id) FROM letter_incoming_recipients r "
          "WHERE r.recipient_user_id = $1 AND r.read_at IS NULL "
          "AND NOT EXISTS (SELECT 1 FROM letters_incoming l WHERE l.id = r.letter_id AND l.deleted_at IS NOT NULL)",
          userID)[0]
      .Int(0);
}

std::vector<crypto::Uuid> LetterIncomingRecipientRepository::ListUserIDsByLetter(const appctx::Context& ctx,
                                                                                const crypto::Uuid& letterID) {
  pg::Executor& db = DBFromContext(ctx, *db_);
  // Department-only rows have a null user and are excluded. DISTINCT lists a user once however
  // many rows they hold; the order is unspecified.
  auto res = db.Query("SELECT DISTINCT recipient_user_id FROM letter_incoming_recipients "
                      "WHERE letter_id = $1 AND recipient_user_id IS NOT NULL",
                      letterID);
  std::vector<crypto::Uuid> out;
  out.reserve(res.Size());
  for (auto row : res) out.push_back(row.Uuid(0));
  return out;
}

void LetterIncomingRecipientRepository::MarkAsRead(const appctx::Context& ctx, const crypto::Uuid& letterID,
                                                   const crypto::Uuid& userID) {
  pg::Executor& db = DBFromContext(ctx, *db_);
  // The time comes from the application clock, not the database. When the user has no row, no rows
  // change and nothing is reported.
  db.Query("UPDATE letter_incoming_recipients SET read_at = $3 WHERE letter_id = $1 AND recipient_user_id = $2",
           letterID, userID, util::Time::Now());
}

std::shared_ptr<LetterIncomingRecipientRepository> NewLetterIncomingRecipientRepository(std::shared_ptr<pg::Pool> db) {
  return std::make_shared<LetterIncomingRecipientRepository>(std::move(db));
}

}  // namespace repository
