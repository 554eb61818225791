/*
 * Reads, inserts and deletes the attachment rows of outgoing letters. QueryOutgoingAttachments is
 * the shared reader, which takes an executor directly, and ListByLetterIDs groups its result per
 * letter. CreateBulk hands the insert to InsertAttachmentRows along with this table's name and
 * letter key.
 */
#include "repository/letter_outgoing_attachment_repository.hpp"

#include "repository/attachment_rows.hpp"
#include "repository/tx_manager.hpp"

namespace repository {

std::vector<entities::LetterOutgoingAttachment> QueryOutgoingAttachments(pg::Executor& db,
                                                                         const std::vector<crypto::Uuid>& letterIDs) {
  std::vector<entities::LetterOutgoingAttachment> out;
  // An empty list returns an empty result without running a query.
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
  // The lambda gives InsertAttachmentRows each row's value for the `letter_id` column.
  InsertAttachmentRows(DBFromContext(ctx, *db_), "letter_outgoing_attachments", "letter_id", rows,
                       [](const entities::LetterOutgoingAttachment& a) { return a.LetterID; });
}

bool LetterOutgoingAttachmentRepository::Delete(const appctx::Context& ctx, const crypto::Uuid& letterID,
                                                const crypto::Uuid& id) {
  // The result comes from the affected row count, not from re-reading the table.
  return DBFromContext(ctx, *db_)
             .Query("DELETE FROM letter_outgoing_attachments WHERE id = $1 AND letter_id = $2", id, letterID)
             .Affected() > 0;
}

std::unordered_map<crypto::Uuid, std::vector<entities::LetterOutgoingAttachment>>
LetterOutgoingAttachmentRepository::ListByLetterIDs(const appctx::Context& ctx,
                                                    const std::vector<crypto::Uuid>& letterIDs) {
  std::unordered_map<crypto::Uuid, std::vector<entities::LetterOutgoingAttachment>> out;
  // A letter with no attachments gets no key in the map rather than an empty vector. Each group
  // keeps the reader's order because push_back appends in sequence.
  for (auto& a : QueryOutgoingAttachments(DBFromContext(ctx, *db_), letterIDs)) out[a.LetterID].push_back(std::move(a));
  return out;
}

std::shared_ptr<LetterOutgoingAttachmentRepository> NewLetterOutgoingAttachmentRepository(std::shared_ptr<pg::Pool> db) {
  return std::make_shared<LetterOutgoingAttachmentRepository>(std::move(db));
}

}  // namespace repository
