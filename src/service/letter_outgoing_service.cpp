#include "service/letter_outgoing_service.hpp"

#include "transformer/letter_outgoing_transformer.hpp"
#include "util/error.hpp"

namespace service {

namespace {

util::Error Unsupported() { return util::Error(std::string(kUnsupportedData)); }

}  // namespace

crypto::Uuid LetterOutgoingServiceImpl::getUserIDFromContext(const appctx::Context& ctx) {
  return appctx::FromRequestContext(ctx).UserID;
}

entities::LetterOutgoing LetterOutgoingServiceImpl::requireStatus(const appctx::Context& ctx, const crypto::Uuid& id,
                                                                  std::string_view status) {
  auto letter = processor_->GetOutgoingLetterByID(ctx, id);
  if (letter.Status != status) throw Unsupported();
  return letter;
}

contract::OutgoingLetterResponse LetterOutgoingServiceImpl::CreateOutgoingLetter(
    const appctx::Context& ctx, const contract::CreateOutgoingLetterRequest& req) {
  const crypto::Uuid departmentID = appctx::FromRequestContext(ctx).DepartmentID;
  entities::LetterOutgoing letter;
  letter.ReferenceNumber = req.ReferenceNumber;
  letter.Subject = req.Subject;
  letter.Description = req.Description;
  letter.PriorityID = req.PriorityID;
  letter.ReceiverInstitutionID = req.ReceiverInstitutionID;
  letter.IssueDate = req.IssueDate;
  letter.CreatedBy = req.UserID;

  std::vector<entities::LetterOutgoingAttachment> attachments;
  attachments.reserve(req.Attachments.size());
  for (const auto& a : req.Attachments) {
    entities::LetterOutgoingAttachment row;
    row.FileURL = a.FileURL;
    row.FileName = a.FileName;
    row.FileType = a.FileType;
    row.UploadedBy = req.UserID;
    attachments.push_back(std::move(row));
  }
  auto created =
      processor_->CreateOutgoingLetter(ctx, std::move(letter), std::move(attachments), req.UserID, departmentID);
  return transformer::TransformLetterToResponse(created);
}

contract::OutgoingLetterResponse LetterOutgoingServiceImpl::GetOutgoingLetterByID(const appctx::Context& ctx,
                                                                                  const crypto::Uuid& id) {
  return transformer::TransformLetterToResponse(processor_->GetOutgoingLetterByID(ctx, id));
}

contract::OutgoingLetterResponse LetterOutgoingServiceImpl::UpdateOutgoingLetter(
    const appctx::Context& ctx, const crypto::Uuid& id, const contract::UpdateOutgoingLetterRequest& req) {
  requireStatus(ctx, id, entities::LetterOutgoingStatus::Draft);
  entities::LetterOutgoingChanges changes{req.ReferenceNumber, req.Subject,  req.Description, req.PriorityID,
                                          req.ReceiverInstitutionID, req.IssueDate};
  processor_->UpdateOutgoingLetter(ctx, id, changes, getUserIDFromContext(ctx));
  return GetOutgoingLetterByID(ctx, id);
}

void LetterOutgoingServiceImpl::DeleteOutgoingLetter(const appctx::Context& ctx, const crypto::Uuid& id) {
  requireStatus(ctx, id, entities::LetterOutgoingStatus::Draft);
  processor_->DeleteOutgoingLetter(ctx, id, getUserIDFromContext(ctx));
}

void LetterOutgoingServiceImpl::SendOutgoingLetter(const appctx::Context& ctx, const crypto::Uuid& id) {
  namespace S = entities::LetterOutgoingStatus;
  requireStatus(ctx, id, S::Approved);
  processor_->UpdateLetterStatus(ctx, id, S::Sent, getUserIDFromContext(ctx), S::Approved, S::Sent);
}

void LetterOutgoingServiceImpl::ArchiveOutgoingLetter(const appctx::Context& ctx, const crypto::Uuid& id) {
  namespace S = entities::LetterOutgoingStatus;
  requireStatus(ctx, id, S::Sent);
  processor_->UpdateLetterStatus(ctx, id, S::Archived, getUserIDFromContext(ctx), S::Sent, S::Archived);
}

void LetterOutgoingServiceImpl::AddRecipients(const appctx::Context& ctx, const crypto::Uuid& id,
                                              const contract::AddRecipientsRequest& req) {
  requireStatus(ctx, id, entities::LetterOutgoingStatus::Draft);
  std::vector<entities::LetterOutgoingRecipient> rows;
  rows.reserve(req.Recipients.size());
  for (const auto& r : req.Recipients) {
    entities::LetterOutgoingRecipient row;
    row.LetterID = id;
    row.UserID = r.UserID;
    row.DepartmentID = r.DepartmentID;
    row.IsPrimary = r.IsPrimary;
    row.Status = r.Status;  // "" is stored as "pending"
    row.Flag = r.Flag;
    row.IsArchived = r.IsArchived;
    rows.push_back(std::move(row));
  }
  processor_->AddRecipients(ctx, id, std::move(rows), getUserIDFromContext(ctx));
}

void LetterOutgoingServiceImpl::UpdateRecipient(const appctx::Context& ctx, const crypto::Uuid& id,
                                                const crypto::Uuid& recipientID,
                                                const contract::UpdateRecipientRequest& req) {
  requireStatus(ctx, id, entities::LetterOutgoingStatus::Draft);
  entities::LetterOutgoingRecipientChanges changes{req.UserID, req.DepartmentID, req.IsPrimary,
                                                   req.Status, req.Flag,         req.IsArchived};
  processor_->UpdateRecipient(ctx, id, recipientID, changes);
}

void LetterOutgoingServiceImpl::RemoveRecipient(const appctx::Context& ctx, const crypto::Uuid& id,
                                                const crypto::Uuid& recipientID) {
  requireStatus(ctx, id, entities::LetterOutgoingStatus::Draft);
  processor_->RemoveRecipient(ctx, id, recipientID, getUserIDFromContext(ctx));
}

void LetterOutgoingServiceImpl::AddAttachments(const appctx::Context& ctx, const crypto::Uuid& id,
                                               const contract::AddAttachmentsRequest& req) {
  requireStatus(ctx, id, entities::LetterOutgoingStatus::Draft);
  const crypto::Uuid caller = getUserIDFromContext(ctx);
  std::vector<entities::LetterOutgoingAttachment> rows;
  rows.reserve(req.Attachments.size());
  for (const auto& a : req.Attachments) {
    entities::LetterOutgoingAttachment row;
    row.LetterID = id;
    row.FileURL = a.FileURL;
    row.FileName = a.FileName;
    row.FileType = a.FileType;
    row.UploadedBy = caller;
    rows.push_back(std::move(row));
  }
  processor_->AddAttachments(ctx, id, std::move(rows), caller);
}

void LetterOutgoingServiceImpl::RemoveAttachment(const appctx::Context& ctx, const crypto::Uuid& id,
                                                 const crypto::Uuid& attachmentID) {
  requireStatus(ctx, id, entities::LetterOutgoingStatus::Draft);
  processor_->RemoveAttachment(ctx, id, attachmentID, getUserIDFromContext(ctx));
}

contract::BulkArchiveLettersResponse LetterOutgoingServiceImpl::BulkArchiveOutgoingLetters(
    const appctx::Context& ctx, const std::vector<crypto::Uuid>& ids) {
  contract::BulkArchiveLettersResponse r;
  r.ArchivedCount = processor_->BulkArchiveOutgoingLetters(ctx, ids);
  return r;
}

// ---- approval ----

void LetterOutgoingServiceImpl::SubmitForApproval(const appctx::Context& ctx, const crypto::Uuid& id) {
  auto letter = processor_->GetOutgoingLetterByID(ctx, id);
  if (letter.Status != entities::LetterOutgoingStatus::Draft || !letter.ApprovalFlowID) throw Unsupported();
  processor_->ProcessApprovalSubmission(ctx, id, *letter.ApprovalFlowID, getUserIDFromContext(ctx));
}

void LetterOutgoingServiceImpl::ApproveOutgoingLetter(const appctx::Context& ctx, const crypto::Uuid& id,
                                                      const contract::ApproveLetterRequest& req) {
  requireStatus(ctx, id, entities::LetterOutgoingStatus::PendingApproval);
  processor_->ProcessApproval(ctx, id, req.Remarks, getUserIDFromContext(ctx));
}

void LetterOutgoingServiceImpl::RejectOutgoingLetter(const appctx::Context& ctx, const crypto::Uuid& id,
                                                     const contract::RejectLetterRequest& req) {
  requireStatus(ctx, id, entities::LetterOutgoingStatus::PendingApproval);
  processor_->ProcessRejection(ctx, id, req.Reason, getUserIDFromContext(ctx));
}

std::shared_ptr<LetterOutgoingServiceImpl> NewLetterOutgoingService(std::shared_ptr<LetterOutgoingProcessor> processor) {
  return std::make_shared<LetterOutgoingServiceImpl>(std::move(processor));
}

}  // namespace service
