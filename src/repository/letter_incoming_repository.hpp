#pragma once
// `letters_incoming`: runs on the transaction the context carries, else on the pool.
#include <memory>

#include "appcontext/context.hpp"
#include "entities/letter_incoming.hpp"
#include "platform/pg/pg.hpp"

namespace repository {

class LetterIncomingRepository {
 public:
  explicit LetterIncomingRepository(std::shared_ptr<pg::Pool> db) : db_(std::move(db)) {}

  // Inserts the letter (one INSERT). Sets `created_at` and `updated_at` to the current time and
  // fills ID, CreatedAt and UpdatedAt of the record.
  void Create(const appctx::Context& ctx, entities::LetterIncoming& letter);

 private:
  std::shared_ptr<pg::Pool> db_;
};

std::shared_ptr<LetterIncomingRepository> NewLetterIncomingRepository(std::shared_ptr<pg::Pool> db);

}  // namespace repository
