#pragma once
// `letter_outgoing_activity_logs`, written only: runs on the transaction the context carries, else
// on the pool.
#include <memory>
#include <vector>

#include "appcontext/context.hpp"
#include "entities/letter_outgoing.hpp"
#include "platform/pg/pg.hpp"

namespace repository {

class LetterOutgoingActivityLogRepository {
 public:
  explicit LetterOutgoingActivityLogRepository(std::shared_ptr<pg::Pool> db) : db_(std::move(db)) {}

  // Inserts one entry (occurred_at now, context the JSON value null); fills ID and OccurredAt.
  void Create(const appctx::Context& ctx, entities::LetterOutgoingActivityLog& entry);

 private:
  std::shared_ptr<pg::Pool> db_;
};

std::shared_ptr<LetterOutgoingActivityLogRepository> NewLetterOutgoingActivityLogRepository(
    std::shared_ptr<pg::Pool> db);

// The entries of the letters, "occurred_at ASC, id".
std::vector<entities::LetterOutgoingActivityLog> QueryOutgoingActivityLogs(pg::Executor& db,
                                                                           const std::vector<crypto::Uuid>& letterIDs);

}  // namespace repository
