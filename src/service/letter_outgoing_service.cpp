/*
 * Drives outgoing letters through their lifecycle and builds the read views over them. Each change
 * first re-reads the stored letter and requires a status: edits, recipients and attachments need
 * Draft, submission needs Draft plus an approval flow, approve and reject need PendingApproval,
 * send needs Approved and archive needs Sent. It then hands the change to the letter processor
 * with the caller from the request context as actor. The check and the change are separate
 * processor calls. Discussions go through a second, optional processor. The approval info,
 * approvals list, timeline and page list views assemble responses from several processor reads,
 * batching related rows per page.
 */
#include "service/letter_outgoing_service.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "logger/logger.hpp"
#include "transformer/letter_discussion_transformer.hpp"
#include "transformer/letter_outgoing_transformer.hpp"
#include "util/distinct.hpp"
#include "util/error.hpp"
#include "util/paging.hpp"

namespace service {

crypto::Uuid LetterOutgoingServiceImpl::getUserIDFromContext(const appctx::Context& ctx) {
  // The caller's user id from the request context; every mutation except CreateOutgoingLetter uses
  // it as actor.
  return appctx::FromRequestContext(ctx).UserID;
}

entities::LetterOutgoing LetterOutgoingServiceImpl::requireStatus(const appctx::Context& ctx, const crypto::Uuid& id,
                                                                  std::string_view status) {
  // A read failure, such as a missing letter, propagates before any status check.
  auto letter = processor_->GetOutgoingLetterByID(ctx, id);
  // The comparison is exact, so a letter in any other status, for example PendingApproval during
  // an edit, throws UnsupportedData.
  if (letter.Status != status) throw util::UnsupportedData();
  return letter;
}

contract::OutgoingLetterResponse LetterOutgoingServiceImpl::CreateOutgoingLetter(
    const appctx::Context& ctx, const contract::CreateOutgoingLetterRequest& req) {
  // The department comes from the request context, not from the request body.
  const crypto::Uuid departmentID = appctx::FromRequestContext(ctx).DepartmentID;
  entities::LetterOutgoing letter;
  letter.ReferenceNumber = req.ReferenceNumber;
  letter.Subject = req.Subject;
  letter.Description = req.Description;
  letter.PriorityID = req.PriorityID;
  letter.ReceiverInstitutionID = req.ReceiverInstitutionID;
  letter.IssueDate = req.IssueDate;
  // Creator and attachment uploader come from req.UserID here, not from the request context as in
  // the other mutations.
  letter.CreatedBy = req.UserID;

  std::vector<entities::LetterOutgoingAttachment> attachments;
  attachments.reserve(req.Attachments.size());
  // The attachment rows carry no LetterID; they travel with the letter in the same processor call.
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
  // The response is built from what the processor returned, not from a separate read.
  return transformer::TransformLetterToResponse(created);
}

contract::OutgoingLetterResponse LetterOutgoingServiceImpl::GetOutgoingLetterByID(const appctx::Context& ctx,
                                                                                  const crypto::Uuid& id) {
  return transformer::TransformLetterToResponse(processor_->GetOutgoingLetterByID(ctx, id));
}

contract::OutgoingLetterResponse LetterOutgoingServiceImpl::UpdateOutgoingLetter(
    const appctx::Context& ctx, const crypto::Uuid& id, const contract::UpdateOutgoingLetterRequest& req) {
  requireStatus(ctx, id, entities::LetterOutgoingStatus::Draft);
  // Fields are passed as the request holds them; the processor decides what an absent one means.
  entities::LetterOutgoingChanges changes{req.ReferenceNumber, req.Subject,  req.Description, req.PriorityID,
                                          req.ReceiverInstitutionID, req.IssueDate};
  processor_->UpdateOutgoingLetter(ctx, id, changes, getUserIDFromContext(ctx));
  // A second read makes the response show the stored letter after the update.
  return GetOutgoingLetterByID(ctx, id);
}

void LetterOutgoingServiceImpl::DeleteOutgoingLetter(const appctx::Context& ctx, const crypto::Uuid& id) {
  requireStatus(ctx, id, entities::LetterOutgoingStatus::Draft);
  processor_->DeleteOutgoingLetter(ctx, id, getUserIDFromContext(ctx));
}

void LetterOutgoingServiceImpl::SendOutgoingLetter(const appctx::Context& ctx, const crypto::Uuid& id) {
  namespace S = entities::LetterOutgoingStatus;
  requireStatus(ctx, id, S::Approved);
  // The processor receives both the expected old status and the new one, Approved and then Sent.
  processor_->UpdateLetterStatus(ctx, id, S::Sent, getUserIDFromContext(ctx), S::Approved, S::Sent);
}

void LetterOutgoingServiceImpl::ArchiveOutgoingLetter(const appctx::Context& ctx, const crypto::Uuid& id) {
  namespace S = entities::LetterOutgoingStatus;
  requireStatus(ctx, id, S::Sent);
  // The same pattern as sending: Sent must be the current status and Archived is the target.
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
  // Read once so every row's uploader and the actor are the same id.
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
  // No status check happens here; the count is whatever the processor reports archived for the
  // given ids.
  r.Message = contract::kLettersArchivedMessage;
  r.ArchivedCount = processor_->BulkArchiveOutgoingLetters(ctx, ids);
  return r;
}

// ---- approval ----

void LetterOutgoingServiceImpl::SubmitForApproval(const appctx::Context& ctx, const crypto::Uuid& id) {
  auto letter = processor_->GetOutgoingLetterByID(ctx, id);
  // A Draft letter without an approval flow cannot be submitted and throws the same
  // UnsupportedData as a wrong status.
  if (letter.Status != entities::LetterOutgoingStatus::Draft || !letter.ApprovalFlowID) throw util::UnsupportedData();
  processor_->ProcessApprovalSubmission(ctx, id, *letter.ApprovalFlowID, getUserIDFromContext(ctx));
}

void LetterOutgoingServiceImpl::ApproveOutgoingLetter(const appctx::Context& ctx, const crypto::Uuid& id,
                                                      const contract::ApproveLetterRequest& req) {
  // Approve and reject both require PendingApproval; the processor records the decision against
  // the caller.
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
  // seen makes each user appear once, and ids with no loaded user are dropped. Mentions [A, B, A]
  // with only A loaded give [A].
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
  // A missing entry fails in the read; an entry written by someone else throws UnsupportedData.
  auto entry = discussionProcessor()->GetDiscussionByID(ctx, id);
  if (entry.UserID != getUserIDFromContext(ctx)) throw util::UnsupportedData();
  return entry;
}

LetterOutgoingDiscussionProcessor* LetterOutgoingServiceImpl::discussionProcessor() const {
  // With no discussion processor every discussion operation throws this error, including
  // GetApprovalDiscussions and therefore GetApprovalTimeline.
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
  // Mentions are stored as given; ids in them are resolved only when the discussions are read.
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
  // Fetched after the entry is built, so an unconfigured processor fails before anything is
  // written.
  auto* discussions = discussionProcessor();
  discussions->CreateDiscussion(ctx, entry, std::move(attachments), caller);
  // The reply is read back by entry.ID as it stands after CreateDiscussion, so stored defaults
  // appear in it.
  return transformer::DiscussionEntityToContract(discussions->GetDiscussionByID(ctx, entry.ID));
}

void LetterOutgoingServiceImpl::UpdateDiscussion(const appctx::Context& ctx, const crypto::Uuid& discussionID,
                                                 const contract::UpdateDiscussionRequest& req) {
  // Only the author may edit. The message is always replaced, while mentions change only when the
  // request carries them.
  auto entry = requireOwnDiscussion(ctx, discussionID);
  entry.Message = req.Message;
  if (req.Mentions) entry.Mentions.map = *req.Mentions;
  discussionProcessor()->UpdateDiscussion(ctx, entry);
}

void LetterOutgoingServiceImpl::DeleteDiscussion(const appctx::Context& ctx, const crypto::Uuid& discussionID) {
  // The author check is the only reason for this read; its result is not used.
  requireOwnDiscussion(ctx, discussionID);
  discussionProcessor()->DeleteDiscussion(ctx, discussionID);
}

contract::OutgoingLetterApprovalDiscussionsResponse LetterOutgoingServiceImpl::GetApprovalDiscussions(
    const appctx::Context& ctx, const crypto::Uuid& letterID) {
  // Checked first so an unconfigured processor fails before any letter read.
  auto* discussions = discussionProcessor();
  processor_->GetOutgoingLetterByID(ctx, letterID);  // a missing or deleted letter: not found
  contract::OutgoingLetterApprovalDiscussionsResponse out;
  auto approvals = processor_->GetApprovalsByLetter(ctx, letterID);
  // The approvers are shown with their profiles: one read of them all.
  std::vector<crypto::Uuid> approverIDs;
  for (const auto& a : approvals) {
    // Approval rows without an approver take no part in the profile lookup.
    if (a.ApproverID) approverIDs.push_back(*a.ApproverID);
  }
  std::unordered_map<crypto::Uuid, entities::User> approvers;
  // Unlike the mentioned-users read below, a failure reading approvers is not caught and fails the
  // whole view.
  for (auto& u : discussions->GetUsersByIDs(ctx, approverIDs)) approvers.emplace(u.ID, std::move(u));
  out.Approvals.reserve(approvals.size());
  for (auto& a : approvals) {
    if (a.ApproverID) {
      // Rows whose approver was not found keep whatever Approver they already had.
      if (auto it = approvers.find(*a.ApproverID); it != approvers.end()) a.Approver = it->second;
    }
    out.Approvals.push_back(transformer::EnhancedApprovalToContract(a));
  }

  auto entries = discussions->GetDiscussionsByLetter(ctx, letterID);
  // The mentioned users of every entry in one read; a failed read only leaves them out.
  std::vector<crypto::Uuid> ids;
  for (const auto& e : entries) {
    // Ids may repeat across entries; they are passed to the read as collected.
    for (const auto& id : transformer::ExtractMentionedUserIDs(e.Mentions)) ids.push_back(id);
  }
  std::vector<entities::User> users;
  try {
    // On failure users stays empty, so every entry is returned with no mentioned users instead of
    // the view failing.
    users = discussions->GetUsersByIDs(ctx, ids);
  } catch (const std::exception& e) {
    logger::FromContext(ctx).Error(std::string("failed to read mentioned users: ") + e.what());
  }
  std::unordered_map<crypto::Uuid, const entities::User*> byID;
  // byID points into users, which is not changed again while byID is in use.
  for (const auto& u : users) byID.emplace(u.ID, &u);
  out.Discussions.reserve(entries.size());
  for (const auto& e : entries) {
    out.Discussions.push_back(transformer::OutgoingDiscussionToContract(e, mentionedUsers(e, byID)));
  }
  return out;
}

// ---- end discussions ----

// ---- views ----

namespace {

// The rows of the latest approval cycle (those sharing the greatest created_at), in their order.
std::vector<const entities::LetterOutgoingApproval*> LatestCycle(const std::vector<entities::LetterOutgoingApproval>& rows) {
  std::vector<const entities::LetterOutgoingApproval*> out;
  if (rows.empty()) return out;
  // Starts from the first row; the strict comparison below keeps the first of several equal
  // greatest times.
  const util::Time* latest = &rows.front().CreatedAt;
  for (const auto& a : rows) {
    if (*latest < a.CreatedAt) latest = &a.CreatedAt;
  }
  for (const auto& a : rows) {
    // Rows created at t1, t1 and a later t2 yield only the t2 row.
    if (a.CreatedAt.SameInstant(*latest)) out.push_back(&a);
  }
  return out;
}

bool Settled(const entities::LetterOutgoingApproval& a) {
  // Optional rows count as settled in any status; required rows only once Approved.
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

  contract::LetterApprovalInfoResponse r;
  // The caller is on the active step when an approval would pick one of their rows: their own, or
  // a role-only row of a role they hold.
  r.IsApproverOnActiveStep = !processor_->GetOpenApprovalsOfApprover(ctx, id, caller).empty();
  // Only a letter under approval can be decided on.
  r.CanApprove = r.IsApproverOnActiveStep && letter.Status == entities::LetterOutgoingStatus::PendingApproval;
  if (r.CanApprove) {
    const std::string base = "/api/v1/letters/outgoing/" + id.String();
    // Both actions are listed only when the caller can decide now.
    r.Actions = {{"APPROVE", base + "/approve", "POST"}, {"REJECT", base + "/reject", "POST"}};
  }
  bool rejected = false, pending = false;
  for (const auto& a : cycle) {
    // Optional rows never affect the decision status.
    if (!a.IsRequired) continue;
    if (a.Status == A::Rejected) rejected = true;
    if (a.Status == A::Pending || a.Status == A::NotStarted) pending = true;
  }
  // A rejection outweighs pending rows: one required Rejected row and one Pending row give
  // "REJECTED". A cycle with no required rows gives "COMPLETED".
  r.DecisionStatus = rejected ? "REJECTED" : pending ? "PENDING" : "COMPLETED";
  r.NotesVisibility = r.CanApprove ? "FULL" : "READONLY";
  return r;
}

contract::GetLetterApprovalsResponse LetterOutgoingServiceImpl::GetLetterApprovals(const appctx::Context& ctx,
                                                                                const crypto::Uuid& id) {
  const auto letter = processor_->GetOutgoingLetterByID(ctx, id);
  // All cycles are returned in the list below; only the step counts use the latest cycle.
  auto rows = processor_->GetApprovalsByLetter(ctx, id);  // every cycle, oldest first

  contract::GetLetterApprovalsResponse r;
  r.LetterID = letter.ID;
  r.LetterNumber = letter.LetterNumber;
  r.LetterStatus = letter.Status;
  // The counts describe where the letter stands now: the latest cycle. Rows of earlier cycles
  // (a rejected one, pending rows nobody will decide) would otherwise hold the step back forever.
  const auto cycle = LatestCycle(rows);
  // Distinct step orders, so parallel rows sharing an order count as one step.
  std::unordered_set<std::int64_t> orders;
  for (const auto* a : cycle) {
    orders.insert(a->StepOrder);
    // CurrentStep becomes the lowest order that still has a Pending row, with 0 meaning none found
    // yet.
    if (a->Status == entities::ApprovalStatus::Pending && (r.CurrentStep == 0 || a->StepOrder < r.CurrentStep)) {
      r.CurrentStep = a->StepOrder;
    }
  }
  r.TotalSteps = static_cast<std::int64_t>(orders.size());
  // When nothing is pending and every row is settled, the last step is current: orders {1, 2}, all
  // approved, give CurrentStep 2. A required rejection leaves it 0.
  if (r.CurrentStep == 0 && !cycle.empty() &&
      std::all_of(cycle.begin(), cycle.end(), [](const auto* a) { return Settled(*a); })) {
    r.CurrentStep = r.TotalSteps;
  }

  // Step order, then parallel group; cycles stay oldest first within those.
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    // A stable sort, so rows from different cycles with the same order and group stay oldest
    // first.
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
  // Checks the shape only. A month of 13 passes here and is left to ParseRfc3339 to refuse.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
  }
  // Parsed as midnight UTC of that day; a parse failure yields nullopt, and the date is then
  // ignored.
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
  // The caller's department takes precedence; the request's DepartmentID is used only when the
  // context holds the Nil id.
  filter.DepartmentID = caller.DepartmentID.IsNil() ? req.DepartmentID : std::optional(caller.DepartmentID);
  // A date that is not one is ignored. The upper bound includes the whole day.
  if (req.FromDate) filter.FromDate = ParseDayUTC(*req.FromDate);
  if (req.ToDate) {
    // The bound moves to midnight UTC of the following day, adding 24 hours in nanoseconds.
    if (auto day = ParseDayUTC(*req.ToDate)) filter.ToDate = day->AddNanos(24LL * 3600 * 1'000'000'000);
  }

  contract::ListOutgoingLettersResponse out;
  auto letters =
      processor_->ListOutgoingLetters(ctx, filter, req.Limit, util::PageOffset(req.Page, req.Limit), out.Total);
  // An empty page returns at once, with no batch queries.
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
  // Duplicate priority and institution ids are removed before querying, since many letters may
  // share one.
  auto priorities = processor_->GetBatchPriorities(ctx, util::Distinct(std::move(priorityIDs)));
  auto institutions = processor_->GetBatchInstitutions(ctx, util::Distinct(std::move(institutionIDs)));

  out.Items.reserve(letters.size());
  for (auto& l : letters) {
    // Each letter's rows are moved out of the batch map. Letters without rows keep their defaults.
    if (auto it = attachments.find(l.ID); it != attachments.end()) l.Attachments = std::move(it->second);
    if (auto it = recipients.find(l.ID); it != recipients.end()) l.Recipients = std::move(it->second);
    if (l.PriorityID) {
      // Priorities and institutions are copied, not moved, because several letters can point to
      // the same one.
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

// ---- timeline ----

namespace {

// A duration as "%dd %dh %dm", "%dh %dm" or "%dm": whole days, hours of the day and minutes of the
// hour, each truncated.
std::string formatDuration(std::int64_t nanos) {
  // Example: 90,061 seconds gives hours 25.02 and minutes 1501.02, so days 1, h 25 % 24 = 1, m
  // 1501 % 60 = 1, and the result is "1d 1h 1m".
  const double hours = static_cast<double>(nanos) / 3.6e12;
  const double minutes = static_cast<double>(nanos) / 6e10;
  const auto days = static_cast<std::int64_t>(hours / 24);
  const auto h = static_cast<std::int64_t>(hours) % 24;
  const auto m = static_cast<std::int64_t>(minutes) % 60;
  if (days > 0) return std::to_string(days) + "d " + std::to_string(h) + "h " + std::to_string(m) + "m";
  if (h > 0) return std::to_string(h) + "h " + std::to_string(m) + "m";
  // Under an hour only minutes remain, so 45 minutes gives "45m" and anything under a minute gives
  // "0m".
  return std::to_string(m) + "m";
}

// How a user is named in an event: the name, else the e-mail, else "Unknown".
std::string ActorName(const std::optional<contract::UserResponse>& user) {
  if (!user) return "Unknown";
  // Only an absent user gives "Unknown"; a user with an empty name gives the e-mail, even when
  // that is empty too.
  return user->Name.empty() ? user->Email : user->Name;
}

// The counts of the latest approval cycle (rows sharing the greatest created_at), in the view's
// order; the durations from the letter's creation to the last event.
contract::TimelineSummary calculateTimelineSummary(
    const std::vector<contract::EnhancedOutgoingLetterApprovalResponse>& approvals, const util::Time& createdAt,
    const util::Time& lastEvent, const std::string& letterStatus) {
  namespace A = entities::ApprovalStatus;
  contract::TimelineSummary s;
  const util::Time* latest = nullptr;
  for (const auto& a : approvals) {
    // With no approvals, latest stays null, but the loop below then has nothing to dereference it
    // for.
    if (!latest || *latest < a.CreatedAt) latest = &a.CreatedAt;
  }
  std::map<std::int64_t, std::string> orderStatus;  // the status of the first row seen per order
  for (const auto& a : approvals) {
    if (!a.CreatedAt.SameInstant(*latest)) continue;
    // emplace keeps the status of the first row seen for each order; later rows of that order do
    // not change it.
    orderStatus.emplace(a.StepOrder, a.Status);
    if (a.Status == A::Pending) {
      ++s.PendingSteps;
      if (s.CurrentStep == 0) s.CurrentStep = a.StepOrder;
    } else if (a.Status == A::Approved && orderStatus[a.StepOrder] == A::Approved) {
      ++s.CompletedSteps;
      s.CurrentStep = a.StepOrder + 1;
    }
  }
  s.TotalSteps = static_cast<std::int64_t>(orderStatus.size());
  // Measured from creation to the last timeline event. Three hours over 2 completed rows gives an
  // average of "1h 30m".
  const std::int64_t total = lastEvent.unix_nanos - createdAt.unix_nanos;
  s.TotalDuration = formatDuration(total);
  if (s.CompletedSteps > 0) s.AverageStepTime = formatDuration(total / s.CompletedSteps);
  // Only an Approved letter reads "completed"; Sent and Archived letters report "in_progress".
  s.Status = letterStatus == entities::LetterOutgoingStatus::Approved ? "completed" : "in_progress";
  return s;
}

}  // namespace

contract::ApprovalTimelineResponse LetterOutgoingServiceImpl::GetApprovalTimeline(const appctx::Context& ctx,
                                                                                  const crypto::Uuid& id) {
  namespace A = entities::ApprovalStatus;
  const auto letter = processor_->GetOutgoingLetterByID(ctx, id);
  // This re-reads the letter and needs the discussion processor, so the timeline fails whenever
  // discussions are not configured.
  const auto view = GetApprovalDiscussions(ctx, id);

  contract::ApprovalTimelineResponse r;
  r.LetterID = letter.ID;
  r.LetterNumber = letter.LetterNumber;
  r.Subject = letter.Subject;
  r.Status = letter.Status;
  r.CreatedAt = letter.CreatedAt;

  contract::TimelineEvent created;
  created.ID = letter.ID.String();
  created.Type = "submission";
  created.Timestamp = letter.CreatedAt;
  created.Action = "created";
  created.Description = "Letter was created";
  created.Status = "created";
  // The creation event is always added, so the timeline is never empty and back() below is valid.
  r.Timeline.push_back(std::move(created));

  for (const auto& a : view.Approvals) {
    // Rows without an acted time or still Pending are left out; any other acted status except
    // Rejected is shown as approved.
    if (!a.ActedAt || a.Status == A::Pending) continue;
    const bool rejected = a.Status == A::Rejected;
    const std::string word = rejected ? "rejected" : "approved";
    contract::TimelineEvent e;
    e.ID = a.ID.String();
    e.Type = rejected ? "rejection" : "approval";
    e.Timestamp = *a.ActedAt;
    e.Actor = a.Approver;
    e.Action = word;
    e.Status = word;
    e.Description = "Step " + std::to_string(a.StepOrder) + ": " + word + " by " + ActorName(a.Approver);
    e.StepOrder = a.StepOrder;
    e.Message = a.Remarks.value_or("");
    e.Data = contract::ToJson(a);
    r.Timeline.push_back(std::move(e));
  }
  for (const auto& d : view.Discussions) {
    contract::TimelineEvent e;
    e.ID = d.ID.String();
    e.Type = "discussion";
    e.Timestamp = d.CreatedAt;
    e.Actor = d.User;
    e.Action = "commented";
    e.Description = ActorName(d.User) + " added a comment";
    e.Message = d.Message;
    e.Data = contract::ToJson(d);
    r.Timeline.push_back(std::move(e));
  }
  // A stable sort, so events with equal times stay in the order creation, approvals, discussions.
  std::stable_sort(r.Timeline.begin(), r.Timeline.end(),
                   [](const auto& x, const auto& y) { return x.Timestamp < y.Timestamp; });
  // After the sort, back() is the latest event, which closes the total duration.
  r.Summary = calculateTimelineSummary(view.Approvals, letter.CreatedAt, r.Timeline.back().Timestamp, letter.Status);
  return r;
}

std::shared_ptr<LetterOutgoingServiceImpl> NewLetterOutgoingService(std::shared_ptr<LetterOutgoingProcessor> processor) {
  // The processor is shared with the caller and used without a null check.
  return std::make_shared<LetterOutgoingServiceImpl>(std::move(processor));
}

}  // namespace service
