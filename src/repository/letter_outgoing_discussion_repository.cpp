/*
 * Stores outgoing-letter discussion entries and loads them with their authors and attachments. The
 * column list and row scan come from discussionrows and are wrapped here by Scan and Select. Reads
 * go through loadRelations, which fills authors through discussionrows::LoadAuthors and fetches
 * attachments with one query for all entries. Update and Delete check the affected row count to
 * report a missing row.
 */
#include "repository/letter_outgoing_discussion_repository.hpp"

#include <unordered_map>

#include "repository/letter_discussion_repository.hpp"
#include "repository/tx_manager.hpp"

namespace repository {

using entities::LetterOutgoingDiscussion;
using entities::LetterOutgoingDiscussionAttachment;

namespace {

LetterOutgoingDiscussion Scan(const pg::Row& row) {
  LetterOutgoingDiscussion d;
  discussionrows::Scan(row, d);
  return d;
}

// Appends the given WHERE or ORDER tail to a SELECT of the shared columns. For example,
// Select("WHERE id = $1") gives "SELECT <columns> FROM letter_outgoing_discussions WHERE id = $1".
std::string Select(const char* where) {
  return std::string("SELECT ") + discussionrows::kColumns + " FROM letter_outgoing_discussions " + where;
}

}  // namespace

void LetterOutgoingDiscussionRepository::Create(const appctx::Context& ctx, LetterOutgoingDiscussion& d) {
  pg::Executor& db = DBFromContext(ctx, *db_);
  // $6 fills both created_at and updated_at, so the two times are equal on insert and match the
  // values written back to the record.
  util::Time now = util::Time::Now();
  auto res = db.QueryOne(
      "INSERT INTO letter_outgoing_discussions (letter_id, parent_id, user_id, message, mentions, created_at, "
      "updated_at) VALUES ($1::uuid, $2::uuid, $3::uuid, $4, $5::jsonb, $6::timestamptz, $6::timestamptz) "
      "RETURNING id",
      d.LetterID, d.ParentID, d.UserID, d.Message, d.Mentions.Value(), now);
  d.ID = res[0].Uuid("id");
  d.CreatedAt = now;
  d.UpdatedAt = now;
  d.EditedAt.reset();
}

LetterOutgoingDiscussion LetterOutgoingDiscussionRepository::Get(const appctx::Context& ctx, const crypto::Uuid& id) {
  pg::Executor& db = DBFromContext(ctx, *db_);
  auto res = db.QueryOne(Select("WHERE id = $1 LIMIT 1"), id);
  // The single entry is wrapped in a vector so that loadRelations, which works on lists, can fill
  // it.
  std::vector<LetterOutgoingDiscussion> one{Scan(res[0])};
  loadRelations(db, one);
  return std::move(one[0]);
}

void LetterOutgoingDiscussionRepository::Update(const appctx::Context& ctx, LetterOutgoingDiscussion& d) {
  pg::Executor& db = DBFromContext(ctx, *db_);
  util::Time now = util::Time::Now();
  // An empty message and unset mentions are not written (SQL NULL keeps the column).
  pg::Param mentions = d.Mentions.map ? d.Mentions.Value() : pg::Param{};
  auto res = db.Query(
      "UPDATE letter_outgoing_discussions SET message = CASE WHEN $2 = '' THEN message ELSE $2 END, "
      "mentions = COALESCE($3::jsonb, mentions), edited_at = $4::timestamptz, updated_at = $4::timestamptz "
      "WHERE id = $1",
      d.ID, d.Message, mentions, now);
  // The record's times are set only after the row is known to exist, so a NotFound leaves the
  // record as it was.
  if (res.Affected() == 0) throw util::NotFound();
  d.EditedAt = now;
  d.UpdatedAt = now;
}

void LetterOutgoingDiscussionRepository::Delete(const appctx::Context& ctx, const crypto::Uuid& id) {
  pg::Executor& db = DBFromContext(ctx, *db_);
  auto res = db.Query("DELETE FROM letter_outgoing_discussions WHERE id = $1", id);
  if (res.Affected() == 0) throw util::NotFound();
}

std::vector<LetterOutgoingDiscussion> LetterOutgoingDiscussionRepository::ListByLetter(const appctx::Context& ctx,
                                                                                      const crypto::Uuid& letterID) {
  pg::Executor& db = DBFromContext(ctx, *db_);
  auto res = db.Query(Select("WHERE letter_id = $1 ORDER BY created_at ASC, id"), letterID);
  std::vector<LetterOutgoingDiscussion> out;
  out.reserve(res.Size());
  for (auto row : res) out.push_back(Scan(row));
  loadRelations(db, out);
  return out;
}

void LetterOutgoingDiscussionRepository::loadRelations(pg::Executor& db, std::vector<LetterOutgoingDiscussion>& entries) {
  // No query runs when there are no entries.
  if (entries.empty()) return;
  discussionrows::LoadAuthors(db, entries);
  std::vector<crypto::Uuid> ids;
  ids.reserve(entries.size());
  // The pointers into `entries` stay valid because the vector is not resized while they are in
  // use.
  std::unordered_map<crypto::Uuid, LetterOutgoingDiscussion*> byID;
  for (auto& e : entries) {
    ids.push_back(e.ID);
    byID.emplace(e.ID, &e);
  }
  auto res = db.Query(
      "SELECT id, discussion_id, file_url, file_name, file_type, uploaded_by, uploaded_at "
      "FROM letter_outgoing_discussion_attachments WHERE discussion_id = ANY($1::uuid[]) ORDER BY uploaded_at, id",
      ids);
  for (auto row : res) {
    LetterOutgoingDiscussionAttachment a;
    a.ID = row.Uuid("id");
    a.DiscussionID = row.Uuid("discussion_id");
    a.FileURL = row.Str("file_url");
    a.FileName = row.Str("file_name");
    a.FileType = row.Str("file_type");
    a.UploadedBy = row.OptUuid("uploaded_by");
    a.UploadedAt = row.Time("uploaded_at");
    // at() cannot miss here, because the query was filtered by the same ids that fill byID. Rows
    // are appended in result order, so each entry's attachments end up in uploaded_at, id order.
    byID.at(a.DiscussionID)->Attachments.push_back(std::move(a));
  }
}

std::shared_ptr<LetterOutgoingDiscussionRepository> NewLetterOutgoingDiscussionRepository(std::shared_ptr<pg::Pool> db) {
  return std::make_shared<LetterOutgoingDiscussionRepository>(std::move(db));
}

}  // namespace repository
