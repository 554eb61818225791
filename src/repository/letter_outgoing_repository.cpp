#include "repository/letter_outgoing_repository.hpp"

#include "repository/letter_outgoing_approval_repository.hpp"
#include "repository/letter_outgoing_attachment_repository.hpp"
#include "repository/letter_outgoing_recipient_repository.hpp"
#include "repository/tx_manager.hpp"

namespace repository {

namespace {

#define LETTER_COLUMNS                                                                                        \
  "l.id, l.letter_number, l.reference_number, l.subject, l.description, l.priority_id, "                     \
  "l.receiver_institution_id, l.issue_date, l.status, l.approval_flow_id, l.created_by, l.created_at, " \
  "l.updated_at"

entities::LetterOutgoing ScanLetter(const pg::Row& row) {
  entities::LetterOutgoing l;
  l.ID = row.Uuid("id");
  l.LetterNumber = row.Str("letter_number");
  l.ReferenceNumber = row.OptStr("reference_number");
  l.Subject = row.Str("subject");
  l.Description = row.OptStr("description");
  l.PriorityID = row.OptUuid("priority_id");
  l.ReceiverInstitutionID = row.OptUuid("receiver_institution_id");
  l.IssueDate = row.Time("issue_date");
  l.Status = row.Str("status");
  l.ApprovalFlowID = row.OptUuid("approval_flow_id");
  l.CreatedBy = row.Uuid("created_by");
  l.CreatedAt = row.Time("created_at");
  l.UpdatedAt = row.Time("updated_at");
  return l;
}

}  // namespace

void LetterOutgoingRepository::Create(const appctx::Context& ctx, entities::LetterOutgoing& letter) {
  pg::Executor& db = DBFromContext(ctx, *db_);
  util::Time now = util::Time::Now();
  if (letter.Status.empty()) letter.Status = std::string(entities::LetterOutgoingStatus::Draft);
  auto res = db.QueryOne(
      "INSERT INTO letters_outgoing (letter_number, reference_number, subject, description, priority_id, "
      "receiver_institution_id, issue_date, status, approval_flow_id, created_by, created_at, updated_at) "
      "VALUES ($1, $2, $3, $4, $5::uuid, $6::uuid, $7::timestamptz, $8, $9::uuid, $10::uuid, $11::timestamptz, "
      "$11::timestamptz) RETURNING id",
      letter.LetterNumber, letter.ReferenceNumber, letter.Subject, letter.Description, letter.PriorityID,
      letter.ReceiverInstitutionID, letter.IssueDate, letter.Status, letter.ApprovalFlowID, letter.CreatedBy, now);
  letter.ID = res[0].Uuid("id");
  letter.CreatedAt = now;
  letter.UpdatedAt = now;
}

entities::LetterOutgoing LetterOutgoingRepository::Get(const appctx::Context& ctx, const crypto::Uuid& id) {
  pg::Executor& db = DBFromContext(ctx, *db_);
  auto res = db.QueryOne(
      "SELECT " LETTER_COLUMNS ", "
      "p.id AS p_id, p.name AS p_name, p.level AS p_level, p.created_at AS p_created_at, p.updated_at AS p_updated_at, "
      "i.id AS i_id, i.name AS i_name, i.type AS i_type, i.address AS i_address, i.contact_person AS i_contact_person, "
      "i.phone AS i_phone, i.email AS i_email, i.created_at AS i_created_at, i.updated_at AS i_updated_at "
      "FROM letters_outgoing l "
      "LEFT JOIN priorities p ON p.id = l.priority_id "
      "LEFT JOIN institutions i ON i.id = l.receiver_institution_id "
      "WHERE l.id = $1 AND l.deleted_at IS NULL ORDER BY l.id LIMIT 1",
      id);
  const pg::Row row = res[0];
  entities::LetterOutgoing letter = ScanLetter(row);
  if (!row.IsNull("p_id")) {
    letter.PriorityRecord = entities::Priority{row.Uuid("p_id"), row.Str("p_name"), row.Int("p_level"),
                                               row.Time("p_created_at"), row.Time("p_updated_at")};
  }
  if (!row.IsNull("i_id")) {
    letter.ReceiverInstitution = entities::Institution{
        row.Uuid("i_id"),   row.Str("i_name"),  row.Str("i_type"),         row.OptStr("i_address"),
        row.OptStr("i_contact_person"), row.OptStr("i_phone"), row.OptStr("i_email"), row.Time("i_created_at"),
        row.Time("i_updated_at")};
  }
  letter.Recipients = QueryOutgoingRecipients(db, {letter.ID});
  letter.Attachments = QueryOutgoingAttachments(db, {letter.ID});
  letter.Approvals = QueryOutgoingApprovals(db, {letter.ID});
  return letter;
}

entities::LetterOutgoing LetterOutgoingRepository::GetForUpdate(const appctx::Context& ctx, const crypto::Uuid& id) {
  auto res = DBFromContext(ctx, *db_).QueryOne(
      "SELECT " LETTER_COLUMNS " FROM letters_outgoing l WHERE l.id = $1 AND l.deleted_at IS NULL FOR UPDATE", id);
  return ScanLetter(res[0]);
}

void LetterOutgoingRepository::Update(const appctx::Context& ctx, const crypto::Uuid& id,
                                      const entities::LetterOutgoingChanges& changes) {
  DBFromContext(ctx, *db_).Query(
      "UPDATE letters_outgoing SET reference_number = COALESCE($2, reference_number), "
      "subject = COALESCE($3, subject), description = COALESCE($4, description), "
      "priority_id = COALESCE($5::uuid, priority_id), "
      "receiver_institution_id = COALESCE($6::uuid, receiver_institution_id), "
      "issue_date = COALESCE($7::timestamptz, issue_date), updated_at = $8::timestamptz "
      "WHERE id = $1 AND deleted_at IS NULL",
      id, changes.ReferenceNumber, changes.Subject, changes.Description, changes.PriorityID,
      changes.ReceiverInstitutionID, changes.IssueDate, util::Time::Now());
}

void LetterOutgoingRepository::UpdateStatus(const appctx::Context& ctx, const crypto::Uuid& id,
                                            std::string_view status) {
  DBFromContext(ctx, *db_).Query(
      "UPDATE letters_outgoing SET status = $2, updated_at = $3::timestamptz WHERE id = $1 AND deleted_at IS NULL", id,
      status, util::Time::Now());
}

void LetterOutgoingRepository::SoftDelete(const appctx::Context& ctx, const crypto::Uuid& id) {
  DBFromContext(ctx, *db_).Query(
      "UPDATE letters_outgoing SET deleted_at = $2::timestamptz, updated_at = $2::timestamptz "
      "WHERE id = $1 AND deleted_at IS NULL",
      id, util::Time::Now());
}

std::int64_t LetterOutgoingRepository::BulkArchive(const appctx::Context& ctx, const std::vector<crypto::Uuid>& ids) {
  auto res = DBFromContext(ctx, *db_).Query(
      "UPDATE letters_outgoing SET status = 'archived', updated_at = $2::timestamptz "
      "WHERE id = ANY($1::uuid[]) AND deleted_at IS NULL",
      ids, util::Time::Now());
  return res.Affected();
}

std::shared_ptr<LetterOutgoingRepository> NewLetterOutgoingRepository(std::shared_ptr<pg::Pool> db) {
  return std::make_shared<LetterOutgoingRepository>(std::move(db));
}

}  // namespace repository
