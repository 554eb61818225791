#pragma once
// `document_metadata`: runs on the transaction the context carries, else on the pool.
#include <memory>

#include "appcontext/context.hpp"
#include "entities/document_editing.hpp"
#include "platform/pg/pg.hpp"

namespace repository {

class DocumentMetadataRepository {
 public:
  explicit DocumentMetadataRepository(std::shared_ptr<pg::Pool> db) : db_(std::move(db)) {}

  // The row of the document; "record not found" when none.
  entities::DocumentMetadata GetByDocumentID(const appctx::Context& ctx, const crypto::Uuid& documentID);
  // Inserts the row unless the document already has one (which is left as it is).
  void CreateIfMissing(const appctx::Context& ctx, const entities::DocumentMetadata& m);

 private:
  std::shared_ptr<pg::Pool> db_;
};

std::shared_ptr<DocumentMetadataRepository> NewDocumentMetadataRepository(std::shared_ptr<pg::Pool> db);

}  // namespace repository
