/*
 * Stores and reads attachments of incoming letters in `letter_incoming_attachments`, each call on
 * the executor DBFromContext picks from the context. Inserts go through the shared
 * InsertAttachmentRows helper, which is given the table, its letter-id column and how to read a
 * row's letter id. Reads share one column list and ScanAttachment, and return attachments oldest
 * first, with id breaking ties.
 */
#include "repository/letter_incoming_attachment_repository.hpp"

#include "repository/attachment_rows.hpp"
#include "repository/tx_manager.hpp"
#include "util/strings.hpp"

namespace repository {

using entities::LetterIncomingAttachment;

void LetterIncomingAttachmentRepository::CreateBulk(const appctx::Context& ctx,
                                                    std::vector<LetterIncomingAttachment>& rows) {
  // The lambda supplies the value for the letter_id column of each row.
  InsertAttachmentRows(DBFromContext(ctx, *db_), "letter_incoming_attachments", "letter_id", rows,
                       [](const LetterIncomingAttachment& r) { return r.LetterID; });
}

namespace {

constexpr const char* kAttachmentColumns = "id, letter_id, file_url, file_name, file_type, uploaded_by, uploaded_at";

LetterIncomingAttachment ScanAttachment(const pg::Row& row) {
  LetterIncomingAttachment a;
  a.ID = row.Uuid("id");
  a.LetterID = row.Uuid("letter_id");
  a.FileURL = row.Str("file_url");
  a.FileName = row.Str("file_name");
  a.FileType = row.Str("file_type");
  // uploaded_by is nullable, so it comes back as an optional id.
  a.UploadedBy = row.OptUuid("uploaded_by");
  a.UploadedAt = row.Time("uploaded_at");
  return a;
}

}  // namespace

std::vector<LetterIncomingAttachment> LetterIncomingAttachmentRepository::ListByLetter(const appctx::Context& ctx,
                                                                                      const crypto::Uuid& letterID) {
  pg::Executor& db = DBFromContext(ctx, *db_);
  // Same order as ListByLetterIDs: uploaded_at, then id.
  auto res = db.Query(util::Cat("SELECT ", kAttachmentColumns,
                                " FROM letter_incoming_attachments WHERE letter_id = $1 ORDER BY uploaded_at ASC, id"),
                      letterID);
  std::vector<LetterIncomingAttachment> out;
  out.reserve(res.Size());
  for (auto row : res) out.push_back(ScanAttachment(row));
  return out;
}

std::unordered_map<crypto::Uuid, std::vector<LetterIncomingAttachment>>
LetterIncomingAttachmentRepository::ListByLetterIDs(const appctx::Context& ctx,
                                                    const std::vector<crypto::Uuid>& letterIDs) {
  std::unordered_map<crypto::Uuid, std::vector<LetterIncomingAttachment>> out;
  // Returns before choosing an executor, so an empty list costs no query.
  if (letterIDs.empty()) return out;
  pg::Executor& db = DBFromContext(ctx, *db_);
  auto res = db.Query(util::Cat("SELECT ", kAttachmentColumns,
                                " FROM letter_incoming_attachments WHERE letter_id = ANY($1::uuid[]) "
                                "ORDER BY uploaded_at ASC, id"),
                      letterIDs);
  for (auto row : res) {
    auto a = ScanAttachment(row);
    // operator[] creates a letter's vector on its first attachment, so letters without attachments
    // have no key; the query's ordering carries into each vector.
    out[a.LetterID].push_back(std::move(a));
  }
  return out;
}

std::shared_ptr<LetterIncomingAttachmentRepository> NewLetterIncomingAttachmentRepository(std::shared_ptr<pg::Pool> db) {
  return std::make_shared<LetterIncomingAttachmentRepository>(std::move(db));
}

}  // namespace repository
