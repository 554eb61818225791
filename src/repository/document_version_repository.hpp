#pragma once
// `document_versions`: runs on the transaction the context carries, else on the pool.
#include <memory>

#include "appcontext/context.hpp"
#include "entities/document_editing.hpp"
#include "platform/pg/pg.hpp"

namespace repository {

class DocumentVersionRepository {
 public:
  explicit DocumentVersionRepository(std::shared_ptr<pg::Pool> db) : db_(std::move(db)) {}

  // Inserts the row (a nil ID gets a new random one); fills ID and CreatedAt.
  void Create(const appctx::Context& ctx, entities::DocumentVersion& v);
  // Marks every version of the document inactive.
  void DeactivateByDocument(const appctx::Context& ctx, const crypto::Uuid& documentID);

 private:
  std::shared_ptr<pg::Pool> db_;
};

std::shared_ptr<DocumentVersionRepository> NewDocumentVersionRepository(std::shared_ptr<pg::Pool> db);

}  // namespace repository
