#pragma once
// `letter_incoming_discussions`: runs on the transaction the context carries, else on the pool.
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "appcontext/context.hpp"
#include "entities/letter_discussion.hpp"
#include "entities/user.hpp"
#include "platform/pg/pg.hpp"
#include "repository/user_repository.hpp"

namespace repository {

class LetterDiscussionRepository {
 public:
  explicit LetterDiscussionRepository(std::shared_ptr<pg::Pool> db) : db_(std::move(db)) {}

  // Inserts the message with its ID (made by the caller); `created_at` and `updated_at` are the
  // current time, `edited_at` null. Fills the times.
  void Create(const appctx::Context& ctx, entities::LetterDiscussion& d);
  // The message by id, locked until the transaction ends; util::NotFound when none. The author is
  // not loaded.
  entities::LetterDiscussion Get(const appctx::Context& ctx, const crypto::Uuid& id);
  // Writes exactly `message`, `mentions`, `edited_at` (the current time when the record has none)
  // and `updated_at` (the same instant as `edited_at`) of the row; fills EditedAt and UpdatedAt.
  // util::NotFound when the row is gone.
  void Update(const appctx::Context& ctx, entities::LetterDiscussion& d);
  // The letter's messages, oldest first (then by id), each with its author and the author's profile
  // (one read of the authors for the whole list).
  std::vector<entities::LetterDiscussion> ListByLetter(const appctx::Context& ctx, const crypto::Uuid& letterID);
  // The users with these ids and their profiles, each once; an empty list gives none without a
  // query.
  std::vector<entities::User> GetUsersByIDs(const appctx::Context& ctx, const std::vector<crypto::Uuid>& ids);

 private:
  std::shared_ptr<pg::Pool> db_;
};

std::shared_ptr<LetterDiscussionRepository> NewLetterDiscussionRepository(std::shared_ptr<pg::Pool> db);

// What both discussion tables share: their columns, the scan of a row, and the authors' read.
namespace discussionrows {

inline constexpr const char* kColumns =
    "id, letter_id, parent_id, user_id, message, mentions, created_at, updated_at, edited_at";

void Scan(const pg::Row& row, entities::DiscussionMessage& d);

// Fills each message's author (with the profile) from one read of the distinct authors; an author
// who no longer exists is left unset.
template <class Message>
void LoadAuthors(pg::Executor& db, std::vector<Message>& messages) {
  std::vector<crypto::Uuid> ids;
  std::unordered_set<crypto::Uuid> seen;
  for (const auto& m : messages) {
    if (seen.insert(m.UserID).second) ids.push_back(m.UserID);
  }
  std::unordered_map<crypto::Uuid, entities::User> authors;
  for (auto& u : GetUsersWithProfilesByIDs(db, ids)) authors.emplace(u.ID, std::move(u));
  for (auto& m : messages) {
    auto it = authors.find(m.UserID);
    if (it != authors.end()) m.User = it->second;
  }
}

}  // namespace discussionrows

}  // namespace repository
