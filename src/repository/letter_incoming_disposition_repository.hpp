#pragma once
// `letter_incoming_dispositions`: runs on the transaction the context carries, else on the pool.
#include <memory>

#include "appcontext/context.hpp"
#include "entities/letter_incoming.hpp"
#include "platform/pg/pg.hpp"

namespace repository {

class LetterIncomingDispositionRepository {
 public:
  explicit LetterIncomingDispositionRepository(std::shared_ptr<pg::Pool> db) : db_(std::move(db)) {}

  // Inserts the row (one INSERT); `created_at` and `updated_at` are the current time. Fills ID,
  // CreatedAt and UpdatedAt.
  void Create(const appctx::Context& ctx, entities::LetterIncomingDisposition& row);

 private:
  std::shared_ptr<pg::Pool> db_;
};

std::shared_ptr<LetterIncomingDispositionRepository> NewLetterIncomingDispositionRepository(std::shared_ptr<pg::Pool> db);

}  // namespace repository
