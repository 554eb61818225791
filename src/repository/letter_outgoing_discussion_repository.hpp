#pragma once
// `letter_outgoing_discussions` with the entries' authors and attachments: runs on the transaction
// the context carries, else on the pool.
#include <memory>
#include <vector>

#include "appcontext/context.hpp"
#include "entities/letter_discussion.hpp"
#include "platform/pg/pg.hpp"

namespace repository {

class LetterOutgoingDiscussionRepository {
 public:
  explicit LetterOutgoingDiscussionRepository(std::shared_ptr<pg::Pool> db) : db_(std::move(db)) {}

  // Inserts the entry (`edited_at` null, both times now); fills ID (made by the database) and the
  // times.
  void Create(const appctx::Context& ctx, entities::LetterOutgoingDiscussion& d);
  // The entry by id with its author (and profile) and its attachments; util::NotFound when none.
  entities::LetterOutgoingDiscussion Get(const appctx::Context& ctx, const crypto::Uuid& id);
  // Sets `edited_at` and `updated_at` to the current time and writes the message unless it is
  // empty and the mentions unless they are unset; parent, letter and author stay. Fills EditedAt
  // and UpdatedAt. util::NotFound when the row is gone.
  void Update(const appctx::Context& ctx, entities::LetterOutgoingDiscussion& d);
  // Deletes the entry's row (its replies and attachments stay); util::NotFound when none.
  void Delete(const appctx::Context& ctx, const crypto::Uuid& id);
  // The letter's entries, oldest first (then by id), each with its author (and profile) and its
  // attachments: one read per kind of row.
  std::vector<entities::LetterOutgoingDiscussion> ListByLetter(const appctx::Context& ctx,
                                                              const crypto::Uuid& letterID);

 private:
  // Fills the authors and attachments of the entries with one read of each.
  void loadRelations(pg::Executor& db, std::vector<entities::LetterOutgoingDiscussion>& entries);

  std::shared_ptr<pg::Pool> db_;
};

std::shared_ptr<LetterOutgoingDiscussionRepository> NewLetterOutgoingDiscussionRepository(std::shared_ptr<pg::Pool> db);

}  // namespace repository
