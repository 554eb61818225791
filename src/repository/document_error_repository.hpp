#pragma once
// `document_errors`: runs on the transaction the context carries, else on the pool.
#include <memory>

#include "appcontext/context.hpp"
#include "entities/document_editing.hpp"
#include "platform/pg/pg.hpp"

namespace repository {

class DocumentErrorRepository {
 public:
  explicit DocumentErrorRepository(std::shared_ptr<pg::Pool> db) : db_(std::move(db)) {}

  // Inserts the row (a nil ID gets a new random one); fills ID and CreatedAt.
  void Create(const appctx::Context& ctx, entities::DocumentError& e);

 private:
  std::shared_ptr<pg::Pool> db_;
};

std::shared_ptr<DocumentErrorRepository> NewDocumentErrorRepository(std::shared_ptr<pg::Pool> db);

}  // namespace repository
