#pragma once
// `letter_incoming_recipients`: runs on the transaction the context carries, else on the pool.
#include <memory>
#include <vector>

#include "appcontext/context.hpp"
#include "entities/letter_incoming.hpp"
#include "platform/pg/pg.hpp"

namespace repository {

class LetterIncomingRecipientRepository {
 public:
  explicit LetterIncomingRecipientRepository(std::shared_ptr<pg::Pool> db) : db_(std::move(db)) {}

  // Inserts all rows in one statement, in the given order; `created_at` is the current time.
  // Fills ID and CreatedAt of each row. An empty list runs nothing.
  void CreateBulk(const appctx::Context& ctx, std::vector<entities::LetterIncomingRecipient>& rows);

 private:
  std::shared_ptr<pg::Pool> db_;
};

std::shared_ptr<LetterIncomingRecipientRepository> NewLetterIncomingRecipientRepository(std::shared_ptr<pg::Pool> db);

}  // namespace repository
