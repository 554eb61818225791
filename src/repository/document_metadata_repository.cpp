/*
 * Reads and inserts document_metadata rows on the executor DBFromContext returns, so both calls
 * join a transaction the context carries. GetByDocumentID reads one row per document.
 * CreateIfMissing relies on ON CONFLICT (document_id), which PostgreSQL accepts only when
 * document_id has a unique constraint or index, so an insert for a document that already has
 * metadata does nothing.
 */
#include "repository/document_metadata_repository.hpp"

#include "repository/tx_manager.hpp"

namespace repository {

entities::DocumentMetadata DocumentMetadataRepository::GetByDocumentID(const appctx::Context& ctx,
                                                                       const crypto::Uuid& documentID) {
  pg::Executor& db = DBFromContext(ctx, *db_);
  auto res = db.QueryOne(
      "SELECT id, document_id, document_type, reference_id, file_name, file_type, file_size, mime_type, created_at, "
      "updated_at FROM document_metadata WHERE document_id = $1::uuid ORDER BY id LIMIT 1",
      documentID);
  const pg::Row row = res[0];
  entities::DocumentMetadata m;
  m.ID = row.Uuid("id");
  m.DocumentID = row.Uuid("document_id");
  m.DocumentType = row.Str("document_type");
  m.ReferenceID = row.Uuid("reference_id");
  m.FileName = row.Str("file_name");
  m.FileType = row.Str("file_type");
  m.FileSize = row.Int("file_size");
  m.MimeType = row.OptStr("mime_type");
  m.CreatedAt = row.Time("created_at");
  m.UpdatedAt = row.Time("updated_at");
  return m;
}

void DocumentMetadataRepository::CreateIfMissing(const appctx::Context& ctx, const entities::DocumentMetadata& m) {
  pg::Executor& db = DBFromContext(ctx, *db_);
  util::Time now = util::Time::Now();
  db.Query(
      "INSERT INTO document_metadata (id, document_id, document_type, reference_id, file_name, file_type, file_size, "
      "mime_type, created_at, updated_at) "
      "VALUES ($1::uuid, $2::uuid, $3, $4::uuid, $5, $6, $7, $8, $9::timestamptz, $9::timestamptz) "
      "ON CONFLICT (document_id) DO NOTHING",
      m.ID.IsNil() ? crypto::Uuid::Random() : m.ID, m.DocumentID, m.DocumentType, m.ReferenceID, m.FileName,
      m.FileType, static_cast<long long>(m.FileSize), m.MimeType, now);
}

std::shared_ptr<DocumentMetadataRepository> NewDocumentMetadataRepository(std::shared_ptr<pg::Pool> db) {
  return std::make_shared<DocumentMetadataRepository>(std::move(db));
}

}  // namespace repository
