#include "repository/letter_incoming_attachment_repository.hpp"

#include "repository/attachment_rows.hpp"
#include "repository/tx_manager.hpp"

namespace repository {

using entities::LetterIncomingAttachment;

void LetterIncomingAttachmentRepository::CreateBulk(const appctx::Context& ctx,
                                                    std::vector<LetterIncomingAttachment>& rows) {
  InsertAttachmentRows(DBFromContext(ctx, *db_), "letter_incoming_attachments", "letter_id", rows,
                       [](const LetterIncomingAttachment& r) { return r.LetterID; });
}

std::vector<LetterIncomingAttachment> LetterIncomingAttachmentRepository::ListByLetter(const appctx::Context& ctx,
                                                                                      const crypto::Uuid& letterID) {
  pg::Executor& db = DBFromContext(ctx, *db_);
  auto res = db.Query(
      "SELECT id, letter_id, file_url, file_name, file_type, uploaded_by, uploaded_at "
      "FROM letter_incoming_attachments WHERE letter_id = $1 ORDER BY uploaded_at ASC, id",
      letterID);
  std::vector<LetterIncomingAttachment> out;
  out.reserve(res.Size());
  for (auto row : res) {
    LetterIncomingAttachment a;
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

std::shared_ptr<LetterIncomingAttachmentRepository> NewLetterIncomingAttachmentRepository(std::shared_ptr<pg::Pool> db) {
  return std::make_shared<LetterIncomingAttachmentRepository>(std::move(db));
}

}  // namespace repository
