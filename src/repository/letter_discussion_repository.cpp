/*
 * Stores and reads messages in `letter_incoming_discussions`, each statement on the executor
 * DBFromContext chooses. The row scan lives in discussionrows and fills the shared
 * DiscussionMessage fields; the local Scan wraps it to return a LetterDiscussion. Get locks the
 * row it reads, and Update expects the row to still exist. ListByLetter and GetUsersByIDs fetch
 * authors with their profiles in one read rather than one per message.
 */
#include "repository/letter_discussion_repository.hpp"

#include "repository/tx_manager.hpp"

namespace repository {

using entities::LetterDiscussion;

namespace discussionrows {

void Scan(const pg::Row& row, entities::DiscussionMessage& d) {
  d.ID = row.Uuid("id");
  d.LetterID = row.Uuid("letter_id");
  d.ParentID = row.OptUuid("parent_id");
  d.UserID = row.Uuid("user_id");
  d.Message = row.Str("message");
  d.Mentions = entities::JSONB::FromRow(row, "mentions");
  d.CreatedAt = row.Time("created_at");
  d.UpdatedAt = row.Time("updated_at");
  d.EditedAt = row.OptTime("edited_at");
}

}  // namespace discussionrows

namespace {

using discussionrows::kColumns;

LetterDiscussion Scan(const pg::Row& row) {
  LetterDiscussion d;
  discussionrows::Scan(row, d);
  return d;
}

}  // namespace

void LetterDiscussionRepository::Create(const appctx::Context& ctx, LetterDiscussion& d) {
  pg::Executor& db = DBFromContext(ctx, *db_);
  util::Time now = util::Time::Now();
  // $7 is bound once for both created_at and updated_at, so they are the same instant; the ID is
  // inserted as the caller set it.
  db.Query(
      "INSERT INTO letter_incoming_discussions (id, letter_id, parent_id, user_id, message, mentions, created_at, "
      "updated_at) VALUES ($1::uuid, $2::uuid, $3::uuid, $4::uuid, $5, $6::jsonb, $7::timestamptz, $7::timestamptz)",
      d.ID, d.LetterID, d.ParentID, d.UserID, d.Message, d.Mentions.Value(), now);
  d.CreatedAt = now;
  d.UpdatedAt = now;
  // Matches the null edited_at that the insert leaves.
  d.EditedAt.reset();
}

LetterDiscussion LetterDiscussionRepository::Get(const appctx::Context& ctx, const crypto::Uuid& id) {
  pg::Executor& db = DBFromContext(ctx, *db_);
  // FOR UPDATE holds the row lock until the transaction ends; outside a transaction the lock ends
  // with the statement.
  auto res = db.QueryOne(std::string("SELECT ") + kColumns +
                             " FROM letter_incoming_discussions WHERE id = $1 LIMIT 1 FOR UPDATE",
                         id);
  return Scan(res[0]);
}

void LetterDiscussionRepository::Update(const appctx::Context& ctx, LetterDiscussion& d) {
  pg::Executor& db = DBFromContext(ctx, *db_);
  // A caller-set EditedAt is kept; otherwise the edit time is now.
  if (!d.EditedAt) d.EditedAt = util::Time::Now();
  auto res = db.Query(
      "UPDATE letter_incoming_discussions SET message = $2, mentions = $3::jsonb, edited_at = $4::timestamptz, "
      "updated_at = $4::timestamptz WHERE id = $1",
      d.ID, d.Message, d.Mentions.Value(), *d.EditedAt);
  // No matched row means the message is gone, and that is reported as util::NotFound.
  if (res.Affected() == 0) throw util::NotFound();
  d.UpdatedAt = *d.EditedAt;
}

std::vector<LetterDiscussion> LetterDiscussionRepository::ListByLetter(const appctx::Context& ctx,
                                                                      const crypto::Uuid& letterID) {
  pg::Executor& db = DBFromContext(ctx, *db_);
  auto res = db.Query(std::string("SELECT ") + kColumns +
                          " FROM letter_incoming_discussions WHERE letter_id = $1 ORDER BY created_at ASC, id",
                      letterID);
  std::vector<LetterDiscussion> out;
  out.reserve(res.Size());
  for (auto row : res) out.push_back(Scan(row));
  // Authors are loaded after the messages, with one read for all distinct user ids.
  discussionrows::LoadAuthors(db, out);
  return out;
}

std::vector<entities::User> LetterDiscussionRepository::GetUsersByIDs(const appctx::Context& ctx,
                                                                      const std::vector<crypto::Uuid>& ids) {
  return GetUsersWithProfilesByIDs(DBFromContext(ctx, *db_), ids);
}

std::shared_ptr<LetterDiscussionRepository> NewLetterDiscussionRepository(std::shared_ptr<pg::Pool> db) {
  return std::make_shared<LetterDiscussionRepository>(std::move(db));
}

}  // namespace repository
