/*
 * Stores the editing sessions of documents in document_sessions, on the executor that
 * DBFromContext returns. ScanSession reads the SESSION_COLUMNS list for both GetByKey and
 * GetActiveByDocument. Create and Update write the session's fields from the entity. SetLock
 * changes only the lock fields, through a conditional UPDATE that succeeds only while the session
 * is free or already held by the same user. LockDocumentForCreate takes a lock keyed on the
 * document id that is held until the transaction commits.
 */
#include "repository/document_session_repository.hpp"

#include "repository/tx_manager.hpp"

namespace repository {

namespace {

#define SESSION_COLUMNS                                                                                 \
  "id, document_id, document_key, user_id, status, is_locked, locked_by, locked_at, last_saved_at, version, " \
  "created_at, updated_at"

entities::DocumentSession ScanSession(const pg::Row& row) {
  entities::DocumentSession s;
  s.ID = row.Uuid("id");
  s.DocumentID = row.Uuid("document_id");
  s.DocumentKey = row.Str("document_key");
  s.UserID = row.Uuid("user_id");
  s.Status = static_cast<int>(row.Int("status"));
  s.IsLocked = row.Bool("is_locked");
  s.LockedBy = row.OptUuid("locked_by");
  s.LockedAt = row.OptTime("locked_at");
  s.LastSavedAt = row.OptTime("last_saved_at");
  s.Version = static_cast<int>(row.Int("version"));
  s.CreatedAt = row.Time("created_at");
  s.UpdatedAt = row.Time("updated_at");
  return s;
}

}  // namespace

void DocumentSessionRepository::Create(const appctx::Context& ctx, entities::DocumentSession& s) {
  pg::Executor& db = DBFromContext(ctx, *db_);
  if (s.ID.IsNil()) s.ID = crypto::Uuid::Random();
  util::Time now = util::Time::Now();
  // status and is_locked are not part of the INSERT. The entity is then set to
  // DocumentStatus::Created and unlocked, whatever the table stores for those columns.
  db.Query(
      "INSERT INTO document_sessions (id, document_id, document_key, user_id, locked_by, locked_at, last_saved_at, "
      "version, created_at, updated_at) "
      "VALUES ($1::uuid, $2::uuid, $3, $4::uuid, $5::uuid, $6::timestamptz, $7::timestamptz, $8, $9::timestamptz, "
      "$9::timestamptz)",
      s.ID, s.DocumentID, s.DocumentKey, s.UserID, s.LockedBy, s.LockedAt, s.LastSavedAt, s.Version, now);
  s.Status = entities::DocumentStatus::Created;
  s.IsLocked = false;
  s.CreatedAt = now;
  s.UpdatedAt = now;
}

entities::DocumentSession DocumentSessionRepository::GetByKey(const appctx::Context& ctx, const std::string& key) {
  pg::Executor& db = DBFromContext(ctx, *db_);
  // ORDER BY id LIMIT 1 returns the same row on every call if a key ever matched more than one
  // session.
  auto res = db.QueryOne("SELECT " SESSION_COLUMNS " FROM document_sessions WHERE document_key = $1 ORDER BY id LIMIT 1",
                         key);
  return ScanSession(res[0]);
}

entities::DocumentSession DocumentSessionRepository::GetActiveByDocument(const appctx::Context& ctx,
                                                                         const crypto::Uuid& documentID) {
  pg::Executor& db = DBFromContext(ctx, *db_);
  auto res = db.QueryOne("SELECT " SESSION_COLUMNS
                         " FROM document_sessions WHERE document_id = $1::uuid AND status <> 4 "
                         "ORDER BY created_at DESC, id LIMIT 1",
                         documentID);
  return ScanSession(res[0]);
}

void DocumentSessionRepository::Update(const appctx::Context& ctx, entities::DocumentSession& s) {
  pg::Executor& db = DBFromContext(ctx, *db_);
  util::Time now = util::Time::Now();
  // Every mutable column is overwritten from s, with $1 as the id. The entity's UpdatedAt is then
  // set to the same `now` that was written.
  db.Query(
      "UPDATE document_sessions SET status = $2, is_locked = $3, locked_by = $4::uuid, locked_at = $5::timestamptz, "
      "last_saved_at = $6::timestamptz, version = $7, updated_at = $8::timestamptz WHERE id = $1::uuid",
      s.ID, s.Status, s.IsLocked, s.LockedBy, s.LockedAt, s.LastSavedAt, s.Version, now);
  s.UpdatedAt = now;
}

bool DocumentSessionRepository::SetLock(const appctx::Context& ctx, const crypto::Uuid& sessionID,
                                        const crypto::Uuid& userID, bool locked) {
  pg::Executor& db = DBFromContext(ctx, *db_);
  // A CASE with no ELSE yields NULL, so unlocking clears locked_by and locked_at. The WHERE clause
  // skips a row locked by someone else: if U1 holds the lock, SetLock by U2 (whether locking or
  // unlocking) matches no row.
  auto res = db.Query(
      "UPDATE document_sessions SET is_locked = $3, "
      "locked_by = CASE WHEN $3 THEN $2::uuid END, locked_at = CASE WHEN $3 THEN $4::timestamptz END, "
      "updated_at = $4::timestamptz "
      "WHERE id = $1::uuid AND (NOT is_locked OR locked_by IS NULL OR locked_by = $2::uuid)",
      sessionID, userID, locked, util::Time::Now());
  // The result is false either when another user holds the lock or when no session has sessionID.
  return res.Affected() > 0;
}

void DocumentSessionRepository::LockDocumentForCreate(const appctx::Context& ctx, const crypto::Uuid& documentID) {
  // The lock lasts until the enclosing transaction commits.
  LockKeyUntilCommit(DBFromContext(ctx, *db_), "document_sessions", documentID);
}

std::shared_ptr<DocumentSessionRepository> NewDocumentSessionRepository(std::shared_ptr<pg::Pool> db) {
  return std::make_shared<DocumentSessionRepository>(std::move(db));
}

}  // namespace repository
