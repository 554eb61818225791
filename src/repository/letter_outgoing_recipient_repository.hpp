#pragma once
// `letter_outgoing_recipients`: runs on the transaction the context carries, else on the pool.
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "appcontext/context.hpp"
#include "entities/letter_outgoing.hpp"
#include "platform/pg/pg.hpp"

namespace repository {

class LetterOutgoingRecipientRepository {
 public:
  explicit LetterOutgoingRecipientRepository(std::shared_ptr<pg::Pool> db) : db_(std::move(db)) {}

  // Inserts one row (created_at now; an empty status is stored as "pending"); fills ID and CreatedAt.
  void Create(const appctx::Context& ctx, entities::LetterOutgoingRecipient& row);
  // Inserts all rows in one statement, in the given order; an empty list runs nothing.
  void CreateBulk(const appctx::Context& ctx, std::vector<entities::LetterOutgoingRecipient>& rows);
  // The letter's rows, each with its user and department, "is_primary DESC, created_at ASC, id".
  std::vector<entities::LetterOutgoingRecipient> ListByLetter(const appctx::Context& ctx, const crypto::Uuid& letterID);
  // The rows of the letters grouped by letter, each row with its user and department, each group
  // "is_primary DESC, created_at ASC, id": one query per kind of row; an empty list runs none.
  std::unordered_map<crypto::Uuid, std::vector<entities::LetterOutgoingRecipient>> ListByLetterIDs(
      const appctx::Context& ctx, const std::vector<crypto::Uuid>& letterIDs);
  // Writes the given columns of the row `id` of the letter; a row of another letter or an unknown
  // id changes nothing.
  void Update(const appctx::Context& ctx, const crypto::Uuid& letterID, const crypto::Uuid& id,
              const entities::LetterOutgoingRecipientChanges& changes);
  // Deletes the row `id` of the letter; a row of another letter or an unknown id deletes nothing.
  // True when a row was deleted.
  bool Delete(const appctx::Context& ctx, const crypto::Uuid& letterID, const crypto::Uuid& id);
  // Sets read_at to now on every row of the letter and the user (a read row gets the new time);
  // no row is no failure.
  void MarkAsRead(const appctx::Context& ctx, const crypto::Uuid& letterID, const crypto::Uuid& userID);
  // The user's rows with no read_at, over every letter (deleted and archived ones included).
  std::int64_t CountUnreadByUser(const appctx::Context& ctx, const crypto::Uuid& userID);
  // The letters, not deleted, on which the user holds an unread row, each counted once (the unread
  // counts of the letter routes).
  std::int64_t CountUnreadLettersByUser(const appctx::Context& ctx, const crypto::Uuid& userID);

 private:
  std::shared_ptr<pg::Pool> db_;
};

std::shared_ptr<LetterOutgoingRecipientRepository> NewLetterOutgoingRecipientRepository(std::shared_ptr<pg::Pool> db);

// The rows of the letters (without user or department), "is_primary DESC, created_at ASC, id".
std::vector<entities::LetterOutgoingRecipient> QueryOutgoingRecipients(pg::Executor& db,
                                                                       const std::vector<crypto::Uuid>& letterIDs);

}  // namespace repository
