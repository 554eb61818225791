/*
 * Inserts document_errors rows on the executor that DBFromContext returns for the context, so an
 * error can be recorded inside a caller's transaction. The id is generated in code when it is nil,
 * and created_at is written and handed back from a single timestamp.
 */
#include "repository/document_error_repository.hpp"

#include "repository/tx_manager.hpp"

namespace repository {

void DocumentErrorRepository::Create(const appctx::Context& ctx, entities::DocumentError& e) {
  pg::Executor& db = DBFromContext(ctx, *db_);
  if (e.ID.IsNil()) e.ID = crypto::Uuid::Random();
  util::Time now = util::Time::Now();
  db.Query(
      "INSERT INTO document_errors (id, document_id, session_id, error_type, error_msg, details, created_at) "
      "VALUES ($1::uuid, $2::uuid, $3::uuid, $4, $5, $6::jsonb, $7::timestamptz)",
      e.ID, e.DocumentID, e.SessionID, e.ErrorType, e.ErrorMsg, e.Details.Value(), now);
  e.CreatedAt = now;
}

std::shared_ptr<DocumentErrorRepository> NewDocumentErrorRepository(std::shared_ptr<pg::Pool> db) {
  return std::make_shared<DocumentErrorRepository>(std::move(db));
}

}  // namespace repository
