#pragma once
// `letter_incoming_recipients`: runs on the transaction the context carries, else on the pool.
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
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

  // ---- access, read state and lists ----
  // Where the user holds several rows for a letter, the reads below prefer a read row, then the
  // oldest id: a letter counts as read for the user when any of the user's rows is read.

  // The user's row for the letter; nullopt when the user has none.
  std::optional<entities::LetterIncomingRecipient> GetByLetterAndUser(const appctx::Context& ctx,
                                                                      const crypto::Uuid& letterID,
                                                                      const crypto::Uuid& userID);
  // The user's row for each of the letters that has one (one query; none for an empty list).
  std::unordered_map<crypto::Uuid, entities::LetterIncomingRecipient> GetByLetterIDsAndUser(
      const appctx::Context& ctx, const std::vector<crypto::Uuid>& letterIDs, const crypto::Uuid& userID);
  // The number of distinct letters, not deleted, on which the user holds an unread row.
  std::int64_t CountUnreadByUser(const appctx::Context& ctx, const crypto::Uuid& userID);
  // The users holding at least one row for the letter.
  std::vector<crypto::Uuid> ListUserIDsByLetter(const appctx::Context& ctx, const crypto::Uuid& letterID);
  // Sets `read_at` to now on every row of the letter and the user (also on rows already read).
  void MarkAsRead(const appctx::Context& ctx, const crypto::Uuid& letterID, const crypto::Uuid& userID);

 private:
  std::shared_ptr<pg::Pool> db_;
};

std::shared_ptr<LetterIncomingRecipientRepository> NewLetterIncomingRecipientRepository(std::shared_ptr<pg::Pool> db);

}  // namespace repository
