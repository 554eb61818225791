#pragma once
// `letter_incoming_dispositions`: runs on the transaction the context carries, else on the pool.
#include <memory>
#include <vector>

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
  // The letter's dispositions, oldest first (created_at, then id), each with its source department,
  // its department rows with their departments, its chosen actions with the actions and its notes
  // with their authors: one query per kind of related row.
  std::vector<entities::DispositionWithDetails> ListByLetter(const appctx::Context& ctx, const crypto::Uuid& letterID);
  // Inserts the chosen actions in one statement, in the given order; `created_at` is the current
  // time. Fills ID and CreatedAt of each row. An empty list runs nothing.
  void CreateActionSelections(const appctx::Context& ctx, std::vector<entities::LetterDispositionActionSelection>& rows);

 private:
  std::shared_ptr<pg::Pool> db_;
};

std::shared_ptr<LetterIncomingDispositionRepository> NewLetterIncomingDispositionRepository(std::shared_ptr<pg::Pool> db);

}  // namespace repository
