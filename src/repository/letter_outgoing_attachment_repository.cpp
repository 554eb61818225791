#include "repository/letter_outgoing_attachment_repository.hpp"

#include "repository/pg_arrays.hpp"
#include "repository/tx_manager.hpp"

namespace repository {

std::vector<entities::LetterOutgoingAttachment> QueryOutgoingAttachments(pg::Executor& db,
                                                                         const std::vector<crypto::Uuid>& letterIDs) {
  std::vector<entities::LetterOutgoingAttachment> out;
  if (letterIDs.empty()) return out;
  for (auto row : db.Query("SELECT id, letter_id, file_url, file_name, file_type, uploaded_by, uploaded_at "
                           "FROM letter_outgoing_attachments WHERE letter_id = ANY($1::uuid[]) "
                           "ORDER BY uploaded_at ASC, id",
                           letterIDs)) {
    entities::LetterOutgoingAttachment a;
    a.ID = row.Uuid("id");
    a.LetterID = row.Uuid("letter_id");
    a.FileURL = row.Str("file_url");
    a.FileName = row.Str("file_name");
    a.FileType = row.Str("file_type");
    a.UploadedBy = row.OptUuid("uploaded_by");
    a.UploadedAt = row.Time("uploaded_at");
    out.push_back(std::move(a));
  }
  return out;
}

void LetterOutgoingAttachmentRepository::CreateBulk(const appctx::Context& ctx,
                                                    std::vector<entities::LetterOutgoingAttachment>& rows) {
  if (rows.empty()) return;
  pg::Executor& db = DBFromContext(ctx, *db_);
  util::Time now = util::Time::Now();
  using A = entities::LetterOutgoingAttachment;
  auto res = db.Exec(
      "INSERT INTO letter_outgoing_attachments (letter_id, file_url, file_name, file_type, uploaded_by, uploaded_at) "
      "SELECT t.letter_id, t.file_url, t.file_name, t.file_type, t.uploaded_by, $6::timestamptz "
      "FROM unnest($1::uuid[], $2::text[], $3::text[], $4::text[], $5::uuid[]) "
      "WITH ORDINALITY AS t(letter_id, file_url, file_name, file_type, uploaded_by, ord) "
      "ORDER BY t.ord RETURNING id",
      pg::Params{pgarray::Column(rows, [](const A& a) { return a.LetterID; }),
                 pgarray::Column(rows, [](const A& a) { return a.FileURL; }),
                 pgarray::Column(rows, [](const A& a) { return a.FileName; }),
                 pgarray::Column(rows, [](const A& a) { return a.FileType; }),
                 pgarray::Column(rows, [](const A& a) { return a.UploadedBy; }), pg::ToParam(now)});
  if (res.Size() != rows.size()) throw util::Error("attachment insert returned an unexpected number of rows");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    rows[i].ID = res[i].Uuid("id");
    rows[i].UploadedAt = now;
  }
}

void LetterOutgoingAttachmentRepository::Delete(const appctx::Context& ctx, const crypto::Uuid& letterID,
                                                const crypto::Uuid& id) {
  DBFromContext(ctx, *db_).Query("DELETE FROM letter_outgoing_attachments WHERE id = $1 AND letter_id = $2", id,
                                 letterID);
}

std::unordered_map<crypto::Uuid, std::vector<entities::LetterOutgoingAttachment>>
LetterOutgoingAttachmentRepository::ListByLetterIDs(const appctx::Context& ctx,
                                                    const std::vector<crypto::Uuid>& letterIDs) {
  std::unordered_map<crypto::Uuid, std::vector<entities::LetterOutgoingAttachment>> out;
  for (auto& a : QueryOutgoingAttachments(DBFromContext(ctx, *db_), letterIDs)) out[a.LetterID].push_back(std::move(a));
  return out;
}

std::shared_ptr<LetterOutgoingAttachmentRepository> NewLetterOutgoingAttachmentRepository(std::shared_ptr<pg::Pool> db) {
  return std::make_shared<LetterOutgoingAttachmentRepository>(std::move(db));
}

}  // namespace repository
