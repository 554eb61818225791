#pragma once
// `letter_incoming_activity_logs`: runs on the transaction the context carries, else on the pool.
#include <memory>

#include "appcontext/context.hpp"
#include "entities/letter_incoming.hpp"
#include "platform/pg/pg.hpp"

namespace repository {

class LetterIncomingActivityLogRepository {
 public:
  explicit LetterIncomingActivityLogRepository(std::shared_ptr<pg::Pool> db) : db_(std::move(db)) {}

  // Inserts the row (one INSERT); `occurred_at` is the current time. Fills ID and OccurredAt.
  void Create(const appctx::Context& ctx, entities::LetterIncomingActivityLog& row);

 private:
  std::shared_ptr<pg::Pool> db_;
};

std::shared_ptr<LetterIncomingActivityLogRepository> NewLetterIncomingActivityLogRepository(std::shared_ptr<pg::Pool> db);

}  // namespace repository
