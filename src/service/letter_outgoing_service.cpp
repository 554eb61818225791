#include "service/letter_outgoing_service.hpp"

#include <unordered_map>
#include <unordered_set>

#include "logger/logger.hpp"
#include "transformer/letter_discussion_transformer.hpp"
#include "transformer/letter_outgoing_transformer.hpp"
#include "util/error.hpp"

namespace service {

crypto::Uuid LetterOutgoingServiceImpl::getUserIDFromContext(const appctx::Context& ctx) {
  return appctx::FromRequestContext(ctx).UserID;
}

entities::LetterOutgoing LetterOutgoingServiceImpl::requireStatus(const appctx::Context& ctx, const crypto::Uuid& id,
                                                                  std::string_view status) {
  auto letter = processor_->GetOutgoingLetterByID(ctx, id);
  if (letter.Status != status) throw util::UnsupportedData();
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
  r.Message = contract::kLettersArchivedMessage;
  r.ArchivedCount = processor_->BulkArchiveOutgoingLetters(ctx, ids);
  return r;
}

// ---- approval ----

void LetterOutgoingServiceImpl::SubmitForApproval(const appctx::Context& ctx, const crypto::Uuid& id) {
  auto letter = processor_->GetOutgoingLetterByID(ctx, id);
  if (letter.Status != entities::LetterOutgoingStatus::Draft || !letter.ApprovalFlowID) throw util::UnsupportedData();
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

// ---- discussions ----

namespace {

// The entry's mentioned users among `users`, in the order first named, each once.
std::vector<contract::UserResponse> mentionedUsers(const entities::LetterOutgoingDiscussion& entry,
                                                   const std::unordered_map<crypto::Uuid, const entities::User*>& users) {
  std::vector<contract::UserResponse> out;
  std::unordered_set<crypto::Uuid> seen;
  for (const auto& id : transformer::ExtractMentionedUserIDs(entry.Mentions)) {
    auto it = users.find(id);
    if (it != users.end() && seen.insert(id).second) out.push_back(transformer::MentionedUserToContract(*it->second));
  }
  return out;
}

}  // namespace

entities::LetterOutgoingDiscussion LetterOutgoingServiceImpl::requireOwnDiscussion(const appctx::Context& ctx,
                                                                                  const crypto::Uuid& id) {
  auto entry = discussionProcessor()->GetDiscussionByID(ctx, id);
  if (entry.UserID != getUserIDFromContext(ctx)) throw util::UnsupportedData();
  return entry;
}

LetterOutgoingDiscussionProcessor* LetterOutgoingServiceImpl::discussionProcessor() const {
  if (!discussions_) throw util::Error("discussions are not configured");
  return discussions_.get();
}

contract::DiscussionResponse LetterOutgoingServiceImpl::CreateDiscussion(const appctx::Context& ctx,
                                                                         const crypto::Uuid& letterID,
                                                                         const contract::CreateDiscussionRequest& req) {
  auto caller = getUserIDFromContext(ctx);
  entities::LetterOutgoingDiscussion entry;
  entry.LetterID = letterID;
  entry.ParentID = req.ParentID;
  entry.UserID = caller;
  entry.Message = req.Message;
  entry.Mentions.map = req.Mentions;
  std::vector<entities::LetterOutgoingDiscussionAttachment> attachments;
  attachments.reserve(req.Attachments.size());
  for (const auto& a : req.Attachments) {
    entities::LetterOutgoingDiscussionAttachment row;
    row.FileURL = a.FileURL;
    row.FileName = a.FileName;
    row.FileType = a.FileType;
    row.UploadedBy = caller;
    attachments.push_back(std::move(row));
  }
  auto* discussions = discussionProcessor();
  discussions->CreateDiscussion(ctx, entry, std::move(attachments), caller);
  return transformer::DiscussionEntityToContract(discussions->GetDiscussionByID(ctx, entry.ID));
}

void LetterOutgoingServiceImpl::UpdateDiscussion(const appctx::Context& ctx, const crypto::Uuid& discussionID,
                                                 const contract::UpdateDiscussionRequest& req) {
  auto entry = requireOwnDiscussion(ctx, discussionID);
  entry.Message = req.Message;
  if (req.Mentions) entry.Mentions.map = *req.Mentions;
  discussionProcessor()->UpdateDiscussion(ctx, entry);
}

void LetterOutgoingServiceImpl::DeleteDiscussion(const appctx::Context& ctx, const crypto::Uuid& discussionID) {
  requireOwnDiscussion(ctx, discussionID);
  discussionProcessor()->DeleteDiscussion(ctx, discussionID);
}

contract::OutgoingLetterApprovalDiscussionsResponse LetterOutgoingServiceImpl::GetApprovalDiscussions(
    const appctx::Context& ctx, const crypto::Uuid& letterID) {
  auto* discussions = discussionProcessor();
  processor_->GetOutgoingLetterByID(ctx, letterID);  // a missing or deleted letter: not found
  contract::OutgoingLetterApprovalDiscussionsResponse out;
  auto approvals = processor_->GetApprovalsByLetter(ctx, letterID);
  // The approvers are shown with their profiles: one read of them all.
  std::vector<crypto::Uuid> approverIDs;
  for (const auto& a : approvals) {
    if (a.ApproverID) approverIDs.push_back(*a.ApproverID);
  }
  std::unordered_map<crypto::Uuid, entities::User> approvers;
  for (auto& u : discussions->GetUsersByIDs(ctx, approverIDs)) approvers.emplace(u.ID, std::move(u));
  out.Approvals.reserve(approvals.size());
  for (auto& a : approvals) {
    if (a.ApproverID) {
      if (auto it = approvers.find(*a.ApproverID); it != approvers.end()) a.Approver = it->second;
    }
    out.Approvals.push_back(transformer::EnhancedApprovalToContract(a));
  }

  auto entries = discussions->GetDiscussionsByLetter(ctx, letterID);
  // The mentioned users of every entry in one read; a failed read only leaves them out.
  std::vector<crypto::Uuid> ids;
  for (const auto& e : entries) {
    for (const auto& id : transformer::ExtractMentionedUserIDs(e.Mentions)) ids.push_back(id);
  }
  std::vector<entities::User> users;
  try {
    users = discussions->GetUsersByIDs(ctx, ids);
  } catch (const std::exception& e) {
    logger::FromContext(ctx).Error(std::string("failed to read mentioned users: ") + e.what());
  }
  std::unordered_map<crypto::Uuid, const entities::User*> byID;
  for (const auto& u : users) byID.emplace(u.ID, &u);
  out.Discussions.reserve(entries.size());
  for (const auto& e : entries) {
    out.Discussions.push_back(transformer::OutgoingDiscussionToContract(e, mentionedUsers(e, byID)));
  }
  return out;
}

// ---- end discussions ----

std::shared_ptr<LetterOutgoingServiceImpl> NewLetterOutgoingService(std::shared_ptr<LetterOutgoingProcessor> processor) {
  return std::make_shared<LetterOutgoingServiceImpl>(std::move(processor));
}

}  // namespace service
