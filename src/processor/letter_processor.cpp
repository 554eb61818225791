/*
 * Runs the incoming-letter operations on top of the repositories. A new letter is written first
 * and its attachment rows after it, and the answer is then built from the stored attachments plus
 * the priority and institution records. Reads add the caller's read mark, lists page through the
 * letter repository, updates write an activity-log entry when the status changes, and soft deletes
 * always write one. The priority and institution repositories may be null, in which case their
 * data is simply left out. The recipients, activity-log and outgoing read-state collaborators
 * throw a "not available" error from the operations that need them.
 */
#include "processor/letter_processor.hpp"

#include "entities/letter_incoming.hpp"
#include "logger/logger.hpp"
#include "repository/tx_manager.hpp"
#include "util/paging.hpp"

namespace processor {

transformer::LetterReferences LetterProcessorImpl::GetLetterReferences(
    const appctx::Context& ctx, const std::optional<crypto::Uuid>& priorityID,
    const std::optional<crypto::Uuid>& institutionID) {
  // Both records start empty, so a null repository, an absent id or a read that throws each leave
  // that record unset instead of failing the call.
  transformer::LetterReferences refs;
  if (priorityID && priorities_) {
    try {
      refs.Priority = priorities_->Get(ctx, *priorityID);
    } catch (const std::exception&) {
    }
  }
  if (institutionID && institutions_) {
    try {
      refs.Institution = institutions_->Get(ctx, *institutionID);
    } catch (const std::exception&) {
    }
  }
  return refs;
}

contract::IncomingLetterResponse LetterProcessorImpl::CreateIncomingLetter(
    const appctx::Context& ctx, const contract::CreateIncomingLetterRequest& req,
    const transformer::LetterReferences& refs) {
  auto caller = appctx::FromRequestContext(ctx);
  entities::LetterIncoming letter;
  letter.LetterNumber = req.LetterNumber;
  letter.ReferenceNumber = req.ReferenceNumber;
  letter.Subject = req.Subject;
  letter.Description = req.Description;
  letter.PriorityID = req.PriorityID;
  letter.SenderInstitutionID = req.SenderInstitutionID;
  letter.ReceivedDate = req.ReceivedDate;
  letter.DueDate = req.DueDate;
  // The request carries no status; every new letter starts as "new", whatever else the request
  // holds.
  letter.Status = std::string(entities::LetterIncomingStatus::New);
  letter.CreatedBy = caller.UserID;
  // Attachments are written after this call and take letter.ID as it stands once Create returns,
  // so the letter must be created first.
  letters_->Create(ctx, letter);

  // An empty attachment list skips the bulk insert entirely.
  if (!req.Attachments.empty()) createAttachments(ctx, req.Attachments, letter.ID, caller.UserID);
  return buildLetterResponse(ctx, letter, refs);
}

void LetterProcessorImpl::createAttachments(const appctx::Context& ctx,
                                            const std::vector<contract::CreateIncomingLetterAttachment>& attachments,
                                            const crypto::Uuid& letterID, const crypto::Uuid& userID) {
  // Reserving one slot per request attachment keeps the row order equal to the request order, and
  // the rows are inserted in a single bulk call.
  std::vector<entities::LetterIncomingAttachment> rows;
  rows.reserve(attachments.size());
  for (const auto& a : attachments) {
    entities::LetterIncomingAttachment row;
    row.LetterID = letterID;
    row.FileURL = a.FileURL;
    row.FileName = a.FileName;
    row.FileType = a.FileType;
    row.UploadedBy = userID;
    rows.push_back(std::move(row));
  }
  attachments_->CreateBulk(ctx, rows);
}

contract::IncomingLetterResponse LetterProcessorImpl::buildLetterResponse(const appctx::Context& ctx,
                                                                          const entities::LetterIncoming& letter,
                                                                          const transformer::LetterReferences& refs) {
  // A failed read answers without attachments; the savepoint keeps it from failing the
  // surrounding transaction.
  std::vector<entities::LetterIncomingAttachment> attachments;
  try {
    repository::WithSavepoint(ctx, [&] { attachments = attachments_->ListByLetter(ctx, letter.ID); });
  } catch (const std::exception&) {
    // ListByLetter may have thrown before assigning anything, so the vector is cleared to make
    // sure the answer carries no attachments at all.
    attachments.clear();
  }
  return transformer::LetterEntityToContract(letter, attachments, refs);
}

// ---- access, read state and lists ----

namespace {

// Builds errors such as "activity log is not available" for collaborators that were not passed to
// the constructor.
util::Error NotWired(const char* what) { return util::Error(std::string(what) + " is not available"); }

}  // namespace

contract::IncomingLetterResponse LetterProcessorImpl::GetIncomingLetterByID(const appctx::Context& ctx,
                                                                            const crypto::Uuid& id) {
  auto letter = letters_->Get(ctx, id);
  auto out = BuildIncomingLetterResponse(ctx, letter);
  // With no recipients repository, IsRead stays as the built response set it.
  if (recipients_) {
    try {
      auto row = recipients_->GetByLetterAndUser(ctx, id, appctx::FromRequestContext(ctx).UserID);
      // No row for this caller gives false; a row whose ReadAt holds a value gives true.
      out.IsRead = row && row->ReadAt.has_value();
    } catch (const std::exception&) {
      out.IsRead = false;
    }
  }
  return out;
}

contract::IncomingLetterResponse LetterProcessorImpl::BuildIncomingLetterResponse(
    const appctx::Context& ctx, const entities::LetterIncoming& letter) {
  return buildLetterResponse(ctx, letter, GetLetterReferences(ctx, letter.PriorityID, letter.SenderInstitutionID));
}

std::vector<entities::LetterIncoming> LetterProcessorImpl::ListIncomingLetters(
    const appctx::Context& ctx, const entities::ListIncomingLettersFilter& filter, std::int64_t page,
    std::int64_t limit, std::int64_t& total) {
  // The repository fills total; the page is turned into an offset by PageOffset with the same
  // limit.
  return letters_->List(ctx, filter, limit, util::PageOffset(page, limit), total);
}

std::unordered_map<crypto::Uuid, std::vector<entities::LetterIncomingAttachment>>
LetterProcessorImpl::GetBatchAttachments(const appctx::Context& ctx, const std::vector<crypto::Uuid>& letterIDs) {
  // An empty id list returns an empty map without querying.
  if (letterIDs.empty()) return {};
  return attachments_->ListByLetterIDs(ctx, letterIDs);
}

std::unordered_map<crypto::Uuid, entities::Priority> LetterProcessorImpl::GetBatchPriorities(
    const appctx::Context& ctx, const std::vector<crypto::Uuid>& priorityIDs) {
  // A null priorities repository yields an empty map rather than an error, matching
  // GetLetterReferences.
  if (priorityIDs.empty() || !priorities_) return {};
  return priorities_->GetByIDs(ctx, priorityIDs);
}

std::unordered_map<crypto::Uuid, entities::Institution> LetterProcessorImpl::GetBatchInstitutions(
    const appctx::Context& ctx, const std::vector<crypto::Uuid>& institutionIDs) {
  if (institutionIDs.empty() || !institutions_) return {};
  return institutions_->GetByIDs(ctx, institutionIDs);
}

std::unordered_map<crypto::Uuid, entities::LetterIncomingRecipient> LetterProcessorImpl::GetBatchRecipientsByUser(
    const appctx::Context& ctx, const std::vector<crypto::Uuid>& letterIDs, const crypto::Uuid& userID) {
  // The empty check comes before the wiring check, so an empty id list returns an empty map even
  // when recipients are not wired.
  if (letterIDs.empty()) return {};
  if (!recipients_) throw NotWired("incoming recipients");
  return recipients_->GetByLetterIDsAndUser(ctx, letterIDs, userID);
}

std::int64_t LetterProcessorImpl::CountUnreadByUser(const appctx::Context& ctx, const crypto::Uuid& userID) {
  if (!recipients_) throw NotWired("incoming recipients");
  return recipients_->CountUnreadByUser(ctx, userID);
}

contract::LetterUnreadCountResponse LetterProcessorImpl::GetLetterUnreadCounts(const appctx::Context& ctx) {
  auto userID = appctx::FromRequestContext(ctx).UserID;
  contract::LetterUnreadCountResponse out;
  // Each count is read on its own: a failure is logged and leaves that field at its default, so
  // one side failing does not hide the other. A missing incoming recipients repository surfaces
  // here as the NotWired error and is logged.
  try {
    out.IncomingUnread = CountUnreadByUser(ctx, userID);
  } catch (const std::exception& e) {
    logger::FromContext(ctx).Error(std::string("failed to count unread incoming letters: ") + e.what());
  }
  try {
    // An unwired outgoing read state leaves OutgoingUnread unset and logs nothing.
    if (outgoingRecipients_) out.OutgoingUnread = outgoingRecipients_->CountUnreadByUser(ctx, userID);
  } catch (const std::exception& e) {
    logger::FromContext(ctx).Error(std::string("failed to count unread outgoing letters: ") + e.what());
  }
  return out;
}

void LetterProcessorImpl::MarkIncomingLetterAsRead(const appctx::Context& ctx, const crypto::Uuid& letterID) {
  if (!recipients_) throw NotWired("incoming recipients");
  recipients_->MarkAsRead(ctx, letterID, appctx::FromRequestContext(ctx).UserID);
}

void LetterProcessorImpl::MarkOutgoingLetterAsRead(const appctx::Context& ctx, const crypto::Uuid& letterID) {
  if (!outgoingRecipients_) throw NotWired("outgoing recipients");
  outgoingRecipients_->MarkAsRead(ctx, letterID, appctx::FromRequestContext(ctx).UserID);
}

entities::LetterIncoming LetterProcessorImpl::UpdateIncomingLetter(const appctx::Context& ctx,
                                                                   const crypto::Uuid& id,
                                                                   const contract::UpdateIncomingLetterRequest& req) {
  auto letter = letters_->Get(ctx, id);
  // The status is captured before any patch so the change can be detected after the update.
  const std::string oldStatus = letter.Status;
  // Only fields present in the request overwrite the stored letter; an absent field keeps its
  // stored value, so a field cannot be cleared through this request.
  if (req.ReferenceNumber) letter.ReferenceNumber = req.ReferenceNumber;
  if (req.Subject) letter.Subject = *req.Subject;
  if (req.Description) letter.Description = req.Description;
  if (req.PriorityID) letter.PriorityID = req.PriorityID;
  if (req.SenderInstitutionID) letter.SenderInstitutionID = req.SenderInstitutionID;
  if (req.ReceivedDate) letter.ReceivedDate = *req.ReceivedDate;
  if (req.DueDate) letter.DueDate = req.DueDate;
  if (req.Status) letter.Status = *req.Status;
  letters_->Update(ctx, letter);

  // The log entry is written only on a real change. For example, "new" to "new" writes nothing,
  // while "new" to any other status logs that pair as FromStatus and ToStatus.
  if (letter.Status != oldStatus) {
    if (!activityLog_) throw NotWired("activity log");
    ActivityLogOptions opts;
    opts.ActorUserID = appctx::FromRequestContext(ctx).UserID;
    opts.FromStatus = oldStatus;
    opts.ToStatus = letter.Status;
    activityLog_->Log(ctx, letter.ID, entities::LetterIncomingActionType::StatusChanged, opts);
  }
  return letter;
}

void LetterProcessorImpl::SoftDeleteIncomingLetter(const appctx::Context& ctx, const crypto::Uuid& id) {
  // The deletion log entry carries only the actor, with no from or to status.
  letters_->SoftDelete(ctx, id);
  if (!activityLog_) throw NotWired("activity log");
  ActivityLogOptions opts;
  opts.ActorUserID = appctx::FromRequestContext(ctx).UserID;
  activityLog_->Log(ctx, id, entities::LetterIncomingActionType::LetterDeleted, opts);
}

std::int64_t LetterProcessorImpl::BulkArchiveIncomingLettersForUser(const appctx::Context& ctx,
                                                                    const std::vector<crypto::Uuid>& letterIDs,
                                                                    const crypto::Uuid& userID) {
  // Returns whatever count the repository reports for the archived letters.
  return letters_->BulkArchiveForUser(ctx, letterIDs, userID);
}

std::shared_ptr<LetterProcessorImpl> NewLetterProcessor(
    std::shared_ptr<repository::LetterIncomingRepository> letters,
    std::shared_ptr<repository::LetterIncomingAttachmentRepository> attachments,
    std::shared_ptr<repository::PriorityRepositoryImpl> priorities,
    std::shared_ptr<repository::InstitutionRepositoryImpl> institutions,
    std::shared_ptr<repository::LetterIncomingRecipientRepository> recipients,
    std::shared_ptr<ActivityLogProcessorImpl> activityLog,
    std::shared_ptr<OutgoingRecipientReadState> outgoingRecipients) {
  // Each collaborator is moved straight into the constructor, and the null defaults pass through
  // unchanged.
  return std::make_shared<LetterProcessorImpl>(std::move(letters), std::move(attachments), std::move(priorities),
                                               std::move(institutions), std::move(recipients), std::move(activityLog),
                                               std::move(outgoingRecipients));
}

}  // namespace processor
