#include "repository/letter_incoming_attachment_repository.hpp"

#include "repository/pg_arrays.hpp"
#include "repository/tx_manager.hpp"
#include "util/strings.hpp"

namespace repository {

using entities::LetterIncomingAttachment;

void LetterIncomingAttachmentRepository::CreateBulk(const appctx::Context& ctx,
                                                    std::vector<LetterIncomingAttachment>& rows) {
  if (rows.empty()) return;
  pg::Executor& db = DBFromContext(ctx, *db_);
  util::Time now = util::Time::Now();
  using R = LetterIncomingAttachment;
  auto res = db.Exec(
      "INSERT INTO letter_incoming_attachments (letter_id, file_url, file_name, file_type, uploaded_by, uploaded_at) "
      "SELECT t.letter_id, t.file_url, t.file_name, t.file_type, t.uploaded_by, $6::timestamptz "
      "FROM unnest($1::uuid[], $2::text[], $3::text[], $4::text[], $5::uuid[]) WITH ORDINALITY "
      "AS t(letter_id, file_url, file_name, file_type, uploaded_by, ord) ORDER BY t.ord RETURNING id",
      pg::Params{pgarray::Column(rows, [](const R& r) { return r.LetterID; }),
                 pgarray::Column(rows, [](const R& r) { return r.FileURL; }),
                 pgarray::Column(rows, [](const R& r) { return r.FileName; }),
                 pgarray::Column(rows, [](const R& r) { return r.FileType; }),
                 pgarray::Column(rows, [](const R& r) { return r.UploadedBy; }), pg::ToParam(now)});
  if (res.Size() != rows.size()) throw util::Error("attachment insert returned an unexpected number of rows");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    rows[i].ID = res[i].Uuid("id");
    rows[i].UploadedAt = now;
  }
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
  a.UploadedBy = row.OptUuid("uploaded_by");
  a.UploadedAt = row.Time("uploaded_at");
  return a;
}

}  // namespace

std::vector<LetterIncomingAttachment> LetterIncomingAttachmentRepository::ListByLetter(const appctx::Context& ctx,
                                                                                      const crypto::Uuid& letterID) {
  pg::Executor& db = DBFromContext(ctx, *db_);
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
  if (letterIDs.empty()) return out;
  pg::Executor& db = DBFromContext(ctx, *db_);
  auto res = db.Query(util::Cat("SELECT ", kAttachmentColumns,
                                " FROM letter_incoming_attachments WHERE letter_id = ANY($1::uuid[]) "
                                "ORDER BY uploaded_at ASC, id"),
                      letterIDs);
  for (auto row : res) {
    auto a = ScanAttachment(row);
    out[a.LetterID].push_back(std::move(a));
  }
  return out;
}

std::shared_ptr<LetterIncomingAttachmentRepository> NewLetterIncomingAttachmentRepository(std::shared_ptr<pg::Pool> db) {
  return std::make_shared<LetterIncomingAttachmentRepository>(std::move(db));
}

}  // namespace repository
