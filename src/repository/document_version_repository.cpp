/*
 * Stores versions of a document in `document_versions`. Create inserts one row, choosing a random
 * ID when the caller left it nil. DeactivateByDocument clears `is_active` on every version of a
 * document. Both take their executor from DBFromContext, so inside a context transaction they
 * commit or roll back with it.
 */
#include "repository/document_version_repository.hpp"

#include "repository/tx_manager.hpp"

namespace repository {

void DocumentVersionRepository::Create(const appctx::Context& ctx, entities::DocumentVersion& v) {
  pg::Executor& db = DBFromContext(ctx, *db_);
  if (v.ID.IsNil()) v.ID = crypto::Uuid::Random();
  util::Time now = util::Time::Now();
  // created_at is bound from the application clock rather than a database default, so the
  // CreatedAt set below equals the stored value; saved_at is written as the caller gave it.
  db.Query(
      "INSERT INTO document_versions (id, document_id, version, file_url, file_size, changes_url, saved_by, saved_at, "
      "is_active, comments, created_at) "
      "VALUES ($1::uuid, $2::uuid, $3, $4, $5, $6, $7::uuid, $8::timestamptz, $9, $10, $11::timestamptz)",
      v.ID, v.DocumentID, v.Version, v.FileURL, static_cast<long long>(v.FileSize), v.ChangesURL, v.SavedBy,
      v.SavedAt, v.IsActive, v.Comments, now);
  v.CreatedAt = now;
}

void DocumentVersionRepository::DeactivateByDocument(const appctx::Context& ctx, const crypto::Uuid& documentID) {
  pg::Executor& db = DBFromContext(ctx, *db_);
  // The affected count is not checked, so a document without versions is no error.
  db.Query("UPDATE document_versions SET is_active = false WHERE document_id = $1::uuid", documentID);
}

std::shared_ptr<DocumentVersionRepository> NewDocumentVersionRepository(std::shared_ptr<pg::Pool> db) {
  return std::make_shared<DocumentVersionRepository>(std::move(db));
}

}  // namespace repository
