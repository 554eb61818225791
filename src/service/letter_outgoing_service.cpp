#include "service/letter_outgoing_service.hpp"

#include <algorithm>
#include <cctype>
#include <unordered_set>

#include "transformer/letter_outgoing_transformer.hpp"
#include "util/distinct.hpp"
#include "util/error.hpp"
#include "util/paging.hpp"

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

// ---- views ----

namespace {

// The rows of the latest approval cycle (those sharing the greatest created_at), in their order.
std::vector<const entities::LetterOutgoingApproval*> LatestCycle(const std::vector<entities::LetterOutgoingApproval>& rows) {
  std::vector<const entities::LetterOutgoingApproval*> out;
  if (rows.empty()) return out;
  const util::Time* latest = &rows.front().CreatedAt;
  for (const auto& a : rows) {
    if (*latest < a.CreatedAt) latest = &a.CreatedAt;
  }
  for (const auto& a : rows) {
    if (a.CreatedAt.SameInstant(*latest)) out.push_back(&a);
  }
  return out;
}

bool Settled(const entities::LetterOutgoingApproval& a) {
  return !a.IsRequired || a.Status == entities::ApprovalStatus::Approved;
}

}  // namespace

contract::LetterApprovalInfoResponse LetterOutgoingServiceImpl::GetLetterApprovalInfo(const appctx::Context& ctx,
                                                                                      const crypto::Uuid& id) {
  namespace A = entities::ApprovalStatus;
  const crypto::Uuid caller = getUserIDFromContext(ctx);
  const auto letter = processor_->GetOutgoingLetterByID(ctx, id);
  // Decisions only ever touch the latest cycle: earlier cycles are history.
  const auto cycle = processor_->GetLatestApprovalCycle(ctx, id);

  std::optional<std::int64_t> activeStep;
  for (const auto& a : cycle) {
    if (a.Status == A::Pending && (!activeStep || a.StepOrder < *activeStep)) activeStep = a.StepOrder;
  }
  contract::LetterApprovalInfoResponse r;
  if (activeStep) {
    // The caller's open rows are those an approval would pick: their own, or a role-only row of a
    // role they hold.
    for (const auto& a : processor_->GetOpenApprovalsOfApprover(ctx, id, caller)) {
      if (a.StepOrder == *activeStep) r.IsApproverOnActiveStep = true;
    }
  }
  // Only a letter under approval can be decided on.
  r.CanApprove = r.IsApproverOnActiveStep && letter.Status == entities::LetterOutgoingStatus::PendingApproval;
  if (r.CanApprove) {
    const std::string base = "/api/v1/letters/outgoing/" + id.String();
    r.Actions = {{"APPROVE", base + "/approve", "POST"}, {"REJECT", base + "/reject", "POST"}};
  }
  bool rejected = false, pending = false;
  for (const auto& a : cycle) {
    if (!a.IsRequired) continue;
    if (a.Status == A::Rejected) rejected = true;
    if (a.Status == A::Pending || a.Status == A::NotStarted) pending = true;
  }
  r.DecisionStatus = rejected ? "REJECTED" : pending ? "PENDING" : "COMPLETED";
  r.NotesVisibility = r.CanApprove ? "FULL" : "READONLY";
  return r;
}

contract::GetLetterApprovalsResponse LetterOutgoingServiceImpl::GetLetterApprovals(const appctx::Context& ctx,
                                                                                const crypto::Uuid& id) {
  const auto letter = processor_->GetOutgoingLetterByID(ctx, id);
  auto rows = processor_->GetApprovalsByLetter(ctx, id);  // every cycle, oldest first

  contract::GetLetterApprovalsResponse r;
  r.LetterID = letter.ID;
  r.LetterNumber = letter.LetterNumber;
  r.LetterStatus = letter.Status;
  // The counts describe where the letter stands now: the latest cycle. Rows of earlier cycles
  // (a rejected one, pending rows nobody will decide) would otherwise hold the step back forever.
  const auto cycle = LatestCycle(rows);
  std::unordered_set<std::int64_t> orders;
  for (const auto* a : cycle) {
    orders.insert(a->StepOrder);
    if (a->Status == entities::ApprovalStatus::Pending && (r.CurrentStep == 0 || a->StepOrder < r.CurrentStep)) {
      r.CurrentStep = a->StepOrder;
    }
  }
  r.TotalSteps = static_cast<std::int64_t>(orders.size());
  if (r.CurrentStep == 0 && !cycle.empty() &&
      std::all_of(cycle.begin(), cycle.end(), [](const auto* a) { return Settled(*a); })) {
    r.CurrentStep = r.TotalSteps;
  }

  // Step order, then parallel group; cycles stay oldest first within those.
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    return a.StepOrder != b.StepOrder ? a.StepOrder < b.StepOrder : a.ParallelGroup < b.ParallelGroup;
  });
  r.Approvals.reserve(rows.size());
  for (const auto& a : rows) r.Approvals.push_back(transformer::ApprovalViewToContract(a));
  return r;
}

// ---- list ----

namespace {

// "YYYY-MM-DD" (four-digit year, two-digit month and day) as the start of that day in UTC.
std::optional<util::Time> ParseDayUTC(const std::string& text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
  }
  return util::Time::ParseRfc3339(text + "T00:00:00Z");
}

}  // namespace

contract::ListOutgoingLettersResponse LetterOutgoingServiceImpl::ListOutgoingLetters(
    const appctx::Context& ctx, const contract::ListOutgoingLettersRequest& req) {
  const auto caller = appctx::FromRequestContext(ctx);
  entities::ListOutgoingLettersFilter filter;
  filter.UserID = caller.UserID;
  filter.Status = req.Status;
  filter.Query = req.Query;
  filter.SortBy = req.SortBy;
  filter.SortOrder = req.SortOrder;
  filter.CreatedBy = req.CreatedBy;
  filter.ReceiverInstitutionID = req.ReceiverInstitutionID;
  filter.PriorityID = req.PriorityID;
  filter.IsArchived = req.IsArchived;
  filter.DepartmentID = caller.DepartmentID.IsNil() ? req.DepartmentID : std::optional(caller.DepartmentID);
  // A date that is not one is ignored. The upper bound includes the whole day.
  if (req.FromDate) filter.FromDate = ParseDayUTC(*req.FromDate);
  if (req.ToDate) {
    if (auto day = ParseDayUTC(*req.ToDate)) filter.ToDate = day->AddNanos(24LL * 3600 * 1'000'000'000);
  }

  contract::ListOutgoingLettersResponse out;
  auto letters =
      processor_->ListOutgoingLetters(ctx, filter, req.Limit, util::PageOffset(req.Page, req.Limit), out.Total);
  if (letters.empty()) return out;

  std::vector<crypto::Uuid> letterIDs, priorityIDs, institutionIDs;
  letterIDs.reserve(letters.size());
  for (const auto& l : letters) {
    letterIDs.push_back(l.ID);
    if (l.PriorityID) priorityIDs.push_back(*l.PriorityID);
    if (l.ReceiverInstitutionID) institutionIDs.push_back(*l.ReceiverInstitutionID);
  }
  // The related rows of the whole page, one query per kind. They run one after another on the
  // request's worker (a look-up may not wait on the pool that runs the request); the first failure
  // ends the list.
  auto attachments = processor_->GetBatchAttachments(ctx, letterIDs);
  auto recipients = processor_->GetBatchRecipients(ctx, letterIDs);
  auto priorities = processor_->GetBatchPriorities(ctx, util::Distinct(std::move(priorityIDs)));
  auto institutions = processor_->GetBatchInstitutions(ctx, util::Distinct(std::move(institutionIDs)));

  out.Items.reserve(letters.size());
  for (auto& l : letters) {
    if (auto it = attachments.find(l.ID); it != attachments.end()) l.Attachments = std::move(it->second);
    if (auto it = recipients.find(l.ID); it != recipients.end()) l.Recipients = std::move(it->second);
    if (l.PriorityID) {
      if (auto it = priorities.find(*l.PriorityID); it != priorities.end()) l.PriorityRecord = it->second;
    }
    if (l.ReceiverInstitutionID) {
      if (auto it = institutions.find(*l.ReceiverInstitutionID); it != institutions.end()) {
        l.ReceiverInstitution = it->second;
      }
    }
    out.Items.push_back(transformer::TransformLetterToResponse(l));
  }
  return out;
}

std::shared_ptr<LetterOutgoingServiceImpl> NewLetterOutgoingService(std::shared_ptr<LetterOutgoingProcessor> processor) {
  return std::make_shared<LetterOutgoingServiceImpl>(std::move(processor));
}

}  // namespace service
