/*
 * Implements the outgoing-letter processor. Each write runs inside tx_->WithTransaction. Where a
 * letter must be in a given status, the write first locks the row with GetForUpdate and re-checks
 * the status through LockInStatus. Creation picks the department's approval flow and numbers the
 * letter, then inserts the letter, one approval row per flow step, the first recipients, the
 * attachments and a "created" activity entry. Submission and the approve and reject decisions work
 * on the latest approval cycle: ActiveStepOrder names the step order being decided,
 * openRowsOnActiveStep narrows the caller's open rows to it, and an approval opens the next order
 * once its own order is settled. Reads and batch lookups go straight to the repositories.
 */
#include "processor/letter_outgoing_processor.hpp"

#include <algorithm>
#include <set>
#include <unordered_set>

#include "entities/app_setting.hpp"
#include "util/error.hpp"

namespace processor {

namespace {

// Locks the letter until the transaction ends and checks that it is still in `status`: the
// service's guard read it before the transaction began, and a concurrent request (a second send,
// a submission) may have moved it since.
void LockInStatus(repository::LetterOutgoingRepository& letters, const appctx::Context& txctx, const crypto::Uuid& id,
                  std::string_view status) {
  // GetForUpdate runs on txctx, so the row lock belongs to the caller's transaction. The throw
  // comes before any of the caller's writes, so a status mismatch writes nothing.
  if (letters.GetForUpdate(txctx, id).Status != status) throw util::UnsupportedData();
}

// Required rows count until approved; rows that are not required never hold a step back.
bool Settled(const entities::LetterOutgoingApproval& a) {
  // Example: an optional row that is still pending counts as settled; a required row that is
  // pending, not_started or rejected does not.
  return !a.IsRequired || a.Status == entities::ApprovalStatus::Approved;
}

// The step order of a cycle that is decided now: among the orders with a "pending" row, the lowest
// that still holds a required row not approved, so that an optional row left open in a completed
// order does not hold back the next one. An order of optional rows only opens the next order once one
// of its rows is approved: while no open order holds a required row, the lowest open order is the
// active one. None when no row is open.
std::optional<std::int64_t> ActiveStepOrder(const std::vector<entities::LetterOutgoingApproval>& cycle) {
  // A std::set keeps the orders sorted, so *open.begin() below is the lowest open order.
  std::set<std::int64_t> open;
  for (const auto& a : cycle) {
    if (a.Status == entities::ApprovalStatus::Pending) open.insert(a.StepOrder);
  }
  std::optional<std::int64_t> active;
  // Traced: rows (order 1, optional, pending), (order 1, required, approved) and (order 2,
  // required, pending) give open = {1, 2}. Both order-1 rows are settled, so the only candidate is
  // order 2 and the result is 2.
  for (const auto& a : cycle) {
    if (!Settled(a) && open.count(a.StepOrder) && (!active || a.StepOrder < *active)) active = a.StepOrder;
  }
  // This fallback applies when every open order holds only settled rows. With order 1 made of
  // optional pending rows and order 2 not started, open = {1} and no candidate was found, so 1 is
  // returned. An empty open set leaves the result empty.
  if (!active && !open.empty()) active = *open.begin();
  return active;
}

}  // namespace

// ---- creation ----

entities::LetterOutgoing LetterOutgoingProcessorImpl::CreateOutgoingLetter(
    const appctx::Context& ctx, entities::LetterOutgoing letter, std::vector<entities::LetterOutgoingAttachment> attachments,
    const crypto::Uuid& creatorID, const crypto::Uuid& departmentID) {
  // Filled inside the callback and returned only after WithTransaction comes back; a throw inside
  // leaves the function before the return.
  entities::LetterOutgoing created;
  tx_->WithTransaction(ctx, [&](const appctx::Context& txctx) {
    // May set letter.ApprovalFlowID. A letter that already carries a flow id, or a nil department,
    // gets no flow here, so it takes the approved status and gets no approval rows.
    auto flow = assignApprovalFlowFromDepartment(txctx, letter, departmentID);
    letter.Status = std::string(flow ? entities::LetterOutgoingStatus::PendingApproval
                                     : entities::LetterOutgoingStatus::Approved);
    letter.CreatedBy = creatorID;
    // Numbered before the insert and with txctx, so the number is stored with the row and is drawn
    // inside the same transaction.
    assignLetterNumber(txctx, letter);
    // The approval, recipient, attachment and log rows below are keyed by letter.ID as it stands
    // after this insert.
    repos_.letters->Create(txctx, letter);
    if (flow) {
      auto cycle = createApprovalCycle(txctx, letter.ID, *flow);
      // Built from the in-memory rows just inserted: only those of the lowest step order are
      // pending, so only their approvers become recipients now.
      createRecipientsFromApprovalFlow(txctx, letter.ID, cycle);
    }
    // The vector goes by reference, and each element gets letter.ID stamped before the bulk
    // insert.
    createAttachments(txctx, letter.ID, attachments);
    log(txctx, letter.ID, entities::LetterOutgoingActionType::Created, creatorID);
    // Read before the commit: a failed read undoes the creation instead of answering 500 for a
    // stored letter.
    created = repos_.letters->Get(txctx, letter.ID);
  });
  return created;
}

std::optional<entities::ApprovalFlow> LetterOutgoingProcessorImpl::assignApprovalFlowFromDepartment(
    const appctx::Context& ctx, entities::LetterOutgoing& letter, const crypto::Uuid& departmentID) {
  // A flow id already on the letter wins: no department lookup happens and the letter's flow is
  // left as given.
  if (letter.ApprovalFlowID || departmentID.IsNil()) return std::nullopt;
  try {
    auto flow = repos_.approvalFlows->GetByDepartment(ctx, departmentID);
    // Written onto the caller's letter, so the later Create stores the flow id with the row.
    letter.ApprovalFlowID = flow.ID;
    return flow;
  } catch (const std::exception& e) {
    if (util::IsNotFound(e)) return std::nullopt;  // the department has no active flow
    throw;
  }
}

void LetterOutgoingProcessorImpl::assignLetterNumber(const appctx::Context& ctx, entities::LetterOutgoing& letter) {
  // Overwrites any number the caller put on the letter.
  letter.LetterNumber = numberGenerator_->GenerateNumber(ctx, entities::kOutgoingLetterPrefix,
                                                         entities::kOutgoingLetterSequence,
                                                         entities::kDefaultOutgoingLetterPrefix);
}

std::vector<entities::LetterOutgoingApproval> LetterOutgoingProcessorImpl::createApprovalCycle(
    const appctx::Context& ctx, const crypto::Uuid& letterID, const entities::ApprovalFlow& flow) {
  std::vector<entities::LetterOutgoingApproval> rows;
  // A flow without steps yields no rows and no insert; ProcessApprovalSubmission turns such a flow
  // away before reaching here.
  if (flow.Steps.empty()) return rows;
  // Steps need not arrive sorted, so the lowest order is found by a full scan.
  std::int64_t lowest = flow.Steps.front().StepOrder;
  for (const auto& s : flow.Steps) lowest = std::min(lowest, s.StepOrder);
  rows.reserve(flow.Steps.size());
  for (const auto& s : flow.Steps) {
    entities::LetterOutgoingApproval a;
    a.LetterID = letterID;
    a.StepID = s.ID;
    a.StepOrder = s.StepOrder;
    a.ParallelGroup = s.ParallelGroup;
    a.IsRequired = s.Required;
    a.ApproverID = s.ApproverUserID;
    a.ApproverRoleID = s.ApproverRoleID;
    // Example: step orders 3, 1, 1, 2 give lowest 1, so both order-1 rows start pending and the
    // other two start not_started.
    a.Status = std::string(s.StepOrder == lowest ? entities::ApprovalStatus::Pending
                                                 : entities::ApprovalStatus::NotStarted);
    rows.push_back(std::move(a));
  }
  // Every row of the cycle goes in one statement; the returned rows are the in-memory copies built
  // above.
  repos_.approvals->CreateBulk(ctx, rows);
  return rows;
}

void LetterOutgoingProcessorImpl::createRecipientsFromApprovalFlow(
    const appctx::Context& ctx, const crypto::Uuid& letterID, const std::vector<entities::LetterOutgoingApproval>& cycle) {
  std::vector<entities::LetterOutgoingRecipient> recipients;
  std::unordered_set<crypto::Uuid> seen;
  for (std::size_t i = 0; i < cycle.size(); ++i) {
    const auto& a = cycle[i];
    // Rows that are not pending, and role rows with no approver user, yield no recipient.
    if (a.Status != entities::ApprovalStatus::Pending || !a.ApproverID) continue;
    if (!seen.insert(*a.ApproverID).second) continue;  // one row per approver user
    entities::LetterOutgoingRecipient r;
    r.LetterID = letterID;
    r.UserID = a.ApproverID;
    // Index 0 is the flow's first listed step, not the lowest order. If that row is not pending or
    // names no user, no recipient of this call is primary.
    r.IsPrimary = i == 0;  // only the recipient made from the flow's first step
    r.Status = std::string(entities::LetterOutgoingRecipientStatus::Pending);
    recipients.push_back(std::move(r));
  }
  repos_.recipients->CreateBulk(ctx, recipients);
}

void LetterOutgoingProcessorImpl::createAttachments(const appctx::Context& ctx, const crypto::Uuid& letterID,
                                                    std::vector<entities::LetterOutgoingAttachment>& attachments) {
  for (auto& a : attachments) a.LetterID = letterID;
  repos_.attachments->CreateBulk(ctx, attachments);
}

void LetterOutgoingProcessorImpl::log(const appctx::Context& ctx, const crypto::Uuid& letterID,
                                      std::string_view action, const crypto::Uuid& actorID,
                                      std::optional<crypto::Uuid> targetID, std::optional<std::string> fromStatus,
                                      std::optional<std::string> toStatus) {
  entities::LetterOutgoingActivityLog entry;
  entry.LetterID = letterID;
  entry.ActionType = std::string(action);
  entry.ActorUserID = actorID;
  // Target and the two statuses stay unset when the caller keeps the defaults.
  entry.TargetID = std::move(targetID);
  entry.FromStatus = std::move(fromStatus);
  entry.ToStatus = std::move(toStatus);
  repos_.activityLogs->Create(ctx, entry);
}

// ---- reads and edits ----

entities::LetterOutgoing LetterOutgoingProcessorImpl::GetOutgoingLetterByID(const appctx::Context& ctx,
                                                                            const crypto::Uuid& id) {
  return repos_.letters->Get(ctx, id);
}

void LetterOutgoingProcessorImpl::UpdateOutgoingLetter(const appctx::Context& ctx, const crypto::Uuid& id,
                                                       const entities::LetterOutgoingChanges& changes,
                                                       const crypto::Uuid& actorID) {
  tx_->WithTransaction(ctx, [&](const appctx::Context& txctx) {
    // Only drafts can be edited. Any other status, including one reached by a concurrent request
    // after the service's check, ends in util::UnsupportedData.
    LockInStatus(*repos_.letters, txctx, id, entities::LetterOutgoingStatus::Draft);
    repos_.letters->Update(txctx, id, changes);
    log(txctx, id, entities::LetterOutgoingActionType::Updated, actorID);
  });
}

void LetterOutgoingProcessorImpl::DeleteOutgoingLetter(const appctx::Context& ctx, const crypto::Uuid& id,
                                                       const crypto::Uuid& actorID) {
  tx_->WithTransaction(ctx, [&](const appctx::Context& txctx) {
    LockInStatus(*repos_.letters, txctx, id, entities::LetterOutgoingStatus::Draft);
    // Same draft-only rule as edits, with the activity entry written in the same transaction.
    repos_.letters->SoftDelete(txctx, id);
    log(txctx, id, entities::LetterOutgoingActionType::Deleted, actorID);
  });
}

void LetterOutgoingProcessorImpl::UpdateLetterStatus(const appctx::Context& ctx, const crypto::Uuid& id,
                                                     std::string_view newStatus, const crypto::Uuid& actorID,
                                                     std::string_view fromStatus, std::string_view toStatus) {
  tx_->WithTransaction(ctx, [&](const appctx::Context& txctx) {
    // The letter must still be in fromStatus; newStatus is what gets written.
    LockInStatus(*repos_.letters, txctx, id, fromStatus);
    repos_.letters->UpdateStatus(txctx, id, newStatus);
    // The entry's action type is the new status string itself. The recorded from and to statuses
    // are the caller's fromStatus and toStatus, not read back from the row.
    log(txctx, id, newStatus, actorID, std::nullopt, std::string(fromStatus), std::string(toStatus));
  });
}

void LetterOutgoingProcessorImpl::AddRecipients(const appctx::Context& ctx, const crypto::Uuid& letterID,
                                                std::vector<entities::LetterOutgoingRecipient> rows,
                                                const crypto::Uuid& actorID) {
  tx_->WithTransaction(ctx, [&](const appctx::Context& txctx) {
    LockInStatus(*repos_.letters, txctx, letterID, entities::LetterOutgoingStatus::Draft);
    // Rows are inserted as given. Unlike createAttachments, no LetterID is stamped here, so
    // callers must fill it.
    repos_.recipients->CreateBulk(txctx, rows);
    log(txctx, letterID, entities::LetterOutgoingActionType::RecipientAdded, actorID);
  });
}

void LetterOutgoingProcessorImpl::UpdateRecipient(const appctx::Context& ctx, const crypto::Uuid& letterID,
                                                  const crypto::Uuid& recipientID,
                                                  const entities::LetterOutgoingRecipientChanges& changes) {
  // The processor takes no lock, checks no status and writes no activity entry for a recipient
  // edit.
  repos_.recipients->Update(ctx, letterID, recipientID, changes);
}

void LetterOutgoingProcessorImpl::RemoveRecipient(const appctx::Context& ctx, const crypto::Uuid& letterID,
                                                  const crypto::Uuid& recipientID, const crypto::Uuid& actorID) {
  tx_->WithTransaction(ctx, [&](const appctx::Context& txctx) {
    LockInStatus(*repos_.letters, txctx, letterID, entities::LetterOutgoingStatus::Draft);
    if (!repos_.recipients->Delete(txctx, letterID, recipientID)) return;  // nothing removed, nothing to record
    // The removed recipient's id becomes the entry's target.
    log(txctx, letterID, entities::LetterOutgoingActionType::RecipientRemoved, actorID, recipientID);
  });
}

void LetterOutgoingProcessorImpl::AddAttachments(const appctx::Context& ctx, const crypto::Uuid& letterID,
                                                 std::vector<entities::LetterOutgoingAttachment> rows,
                                                 const crypto::Uuid& actorID) {
  tx_->WithTransaction(ctx, [&](const appctx::Context& txctx) {
    LockInStatus(*repos_.letters, txctx, letterID, entities::LetterOutgoingStatus::Draft);
    // Reuses the creation helper, which stamps letterID on each row before the bulk insert.
    createAttachments(txctx, letterID, rows);
    log(txctx, letterID, entities::LetterOutgoingActionType::AttachmentAdded, actorID);
  });
}

void LetterOutgoingProcessorImpl::RemoveAttachment(const appctx::Context& ctx, const crypto::Uuid& letterID,
                                                   const crypto::Uuid& attachmentID, const crypto::Uuid& actorID) {
  tx_->WithTransaction(ctx, [&](const appctx::Context& txctx) {
    LockInStatus(*repos_.letters, txctx, letterID, entities::LetterOutgoingStatus::Draft);
    if (!repos_.attachments->Delete(txctx, letterID, attachmentID)) return;  // nothing removed, nothing to record
    log(txctx, letterID, entities::LetterOutgoingActionType::AttachmentRemoved, actorID, attachmentID);
  });
}

std::int64_t LetterOutgoingProcessorImpl::BulkArchiveOutgoingLetters(const appctx::Context& ctx,
                                                                     const std::vector<crypto::Uuid>& ids) {
  // Passes the ids straight through, without a transaction or activity entries; the count is
  // whatever the repository reports.
  return repos_.letters->BulkArchive(ctx, ids);
}

// ---- approval ----

void LetterOutgoingProcessorImpl::addApproverRecipients(
    const appctx::Context& ctx, const crypto::Uuid& letterID,
    const std::vector<const entities::LetterOutgoingApproval*>& rows) {
  // Seeded with the letter's current recipients so approvers already on the letter are not added
  // twice. Recipients without a user id do not count.
  std::unordered_set<crypto::Uuid> known;
  for (const auto& r : repos_.recipients->ListByLetter(ctx, letterID)) {
    if (r.UserID) known.insert(*r.UserID);
  }
  std::vector<entities::LetterOutgoingRecipient> added;
  for (const auto* a : rows) {
    // The insert into known also dedups within the call: two rows naming the same user add one
    // recipient, and role rows with no user add none.
    if (!a->ApproverID || !known.insert(*a->ApproverID).second) continue;
    entities::LetterOutgoingRecipient r;
    r.LetterID = letterID;
    r.UserID = a->ApproverID;
    r.IsPrimary = false;
    // Added during approval as non-primary and unread, unlike the pending status given at
    // creation.
    r.Status = std::string(entities::LetterOutgoingRecipientStatus::Unread);
    added.push_back(std::move(r));
  }
  repos_.recipients->CreateBulk(ctx, added);
}

void LetterOutgoingProcessorImpl::ProcessApprovalSubmission(const appctx::Context& ctx, const crypto::Uuid& letterID,
                                                            const crypto::Uuid& flowID, const crypto::Uuid& callerID) {
  // The flow is read on the pool before the transaction takes its connection.
  auto flow = repos_.approvalFlows->Get(ctx, flowID);
  // Checked before the transaction opens, so an empty flow fails without locking the letter.
  if (flow.Steps.empty()) throw util::Error("approval flow has no steps");

  tx_->WithTransaction(ctx, [&](const appctx::Context& txctx) {
    // Locked and re-checked inside the transaction: the letter must be a draft and must already
    // point at this flow.
    auto letter = repos_.letters->GetForUpdate(txctx, letterID);
    if (letter.Status != entities::LetterOutgoingStatus::Draft || letter.ApprovalFlowID != flowID) {
      throw util::UnsupportedData();
    }
    // Each submission inserts a full new set of approval rows; rows of earlier cycles are not
    // changed here.
    auto cycle = createApprovalCycle(txctx, letterID, flow);
    // The pointers into cycle stay valid because cycle is not resized after this point.
    std::vector<const entities::LetterOutgoingApproval*> opened;
    for (const auto& a : cycle) {
      if (a.Status == entities::ApprovalStatus::Pending) opened.push_back(&a);
    }
    // Only the approvers of the first open step order become recipients now; later orders are
    // added as ProcessApproval opens them.
    addApproverRecipients(txctx, letterID, opened);
    repos_.letters->UpdateStatus(txctx, letterID, entities::LetterOutgoingStatus::PendingApproval);
    log(txctx, letterID, entities::LetterOutgoingActionType::SubmittedForApproval, callerID, std::nullopt,
        std::string(entities::LetterOutgoingStatus::Draft), std::string(entities::LetterOutgoingStatus::PendingApproval));
  });
}

entities::LetterOutgoingApproval LetterOutgoingProcessorImpl::lockAndPick(const appctx::Context& ctx,
                                                                          const crypto::Uuid& letterID,
                                                                          const crypto::Uuid& callerID) {
  // Runs on the caller's transaction context, so the lock lasts until that transaction ends.
  LockInStatus(*repos_.letters, ctx, letterID, entities::LetterOutgoingStatus::PendingApproval);
  auto rows = openRowsOnActiveStep(ctx, letterID, callerID);
  if (rows.empty()) throw util::UnsupportedData();
  // Only the first row is decided, even when the caller holds several open rows on the active
  // order.
  return std::move(rows.front());
}

std::vector<entities::LetterOutgoingApproval> LetterOutgoingProcessorImpl::openRowsOnActiveStep(
    const appctx::Context& ctx, const crypto::Uuid& letterID, const crypto::Uuid& userID) {
  // The active order comes from the whole latest cycle, not only the user's rows, so a user's open
  // row on a later order is not offered early.
  const auto active = ActiveStepOrder(repos_.approvals->ListLatestCycle(ctx, letterID));
  auto rows = repos_.approvals->ListOpenForApprover(ctx, letterID, userID);
  // Rows off the active order are dropped. When the cycle has no open row, active is empty;
  // comparing with an empty optional then drops every row, which leaves the result empty.
  std::erase_if(rows, [&](const auto& a) { return a.StepOrder != active; });
  return rows;
}

void LetterOutgoingProcessorImpl::ProcessApproval(const appctx::Context& ctx, const crypto::Uuid& letterID,
                                                  const std::optional<std::string>& remarks,
                                                  const crypto::Uuid& callerID) {
  tx_->WithTransaction(ctx, [&](const appctx::Context& txctx) {
    auto picked = lockAndPick(txctx, letterID, callerID);

    entities::LetterOutgoingApproval decision;
    decision.ID = picked.ID;
    decision.Status = std::string(entities::ApprovalStatus::Approved);
    // The caller is written as approver, so a row picked through a role records the user who
    // acted.
    decision.ApproverID = callerID;
    decision.Remarks = remarks;
    decision.ActedAt = util::Time::Now();
    repos_.approvals->Update(txctx, decision);

    // Read again after the update, so the picked row counts as approved in the checks below.
    auto cycle = repos_.approvals->ListLatestCycle(txctx, letterID);
    bool stepComplete = true;
    std::optional<std::int64_t> nextOrder;
    for (const auto& a : cycle) {
      // Traced: orders 1 (required, just approved), 1 (optional, pending), 2 and 3 (not started)
      // give stepComplete true, since the optional row is settled. nextOrder is 2, the lowest
      // order above the picked one.
      if (a.StepOrder == picked.StepOrder && !Settled(a)) stepComplete = false;
      if (a.StepOrder > picked.StepOrder && (!nextOrder || a.StepOrder < *nextOrder)) nextOrder = a.StepOrder;
    }
    if (stepComplete && nextOrder) {
      std::vector<const entities::LetterOutgoingApproval*> opened;
      for (auto& a : cycle) {
        if (a.StepOrder != *nextOrder) continue;
        // Only not_started rows are opened. Rows of that order that are already pending are still
        // collected, so their approvers are checked as recipients too.
        if (a.Status == entities::ApprovalStatus::NotStarted) {
          entities::LetterOutgoingApproval open;
          open.ID = a.ID;
          open.Status = std::string(entities::ApprovalStatus::Pending);
          repos_.approvals->Update(txctx, open);
          // Keeps the in-memory cycle in step with the database for the all_of check below.
          a.Status = open.Status;
        }
        opened.push_back(&a);
      }
      addApproverRecipients(txctx, letterID, opened);
    }
    // Runs whether or not a next order was opened. Once every required row of the cycle is
    // approved, the letter becomes approved, even with optional rows still open.
    if (std::all_of(cycle.begin(), cycle.end(), Settled)) {
      repos_.letters->UpdateStatus(txctx, letterID, entities::LetterOutgoingStatus::Approved);
    }
    // The decided row is the target; no status pair is recorded, even when the letter has just
    // become approved.
    log(txctx, letterID, entities::LetterOutgoingActionType::Approved, callerID, picked.ID);
  });
}

void LetterOutgoingProcessorImpl::ProcessRejection(const appctx::Context& ctx, const crypto::Uuid& letterID,
                                                   const std::string& reason, const crypto::Uuid& callerID) {
  tx_->WithTransaction(ctx, [&](const appctx::Context& txctx) {
    auto picked = lockAndPick(txctx, letterID, callerID);

    entities::LetterOutgoingApproval decision;
    decision.ID = picked.ID;
    decision.Status = std::string(entities::ApprovalStatus::Rejected);
    decision.ApproverID = callerID;
    decision.Remarks = reason;  // an empty reason is written as the empty text
    decision.ActedAt = util::Time::Now();
    repos_.approvals->Update(txctx, decision);
    // One rejection sends the whole letter back to draft; the other rows of the cycle keep their
    // status.
    repos_.letters->UpdateStatus(txctx, letterID, entities::LetterOutgoingStatus::Draft);
    log(txctx, letterID, entities::LetterOutgoingActionType::Rejected, callerID, picked.ID,
        std::string(entities::LetterOutgoingStatus::PendingApproval), std::string(entities::LetterOutgoingStatus::Draft));
  });
}

std::vector<entities::LetterOutgoingApproval> LetterOutgoingProcessorImpl::GetApprovalsByLetter(
    const appctx::Context& ctx, const crypto::Uuid& letterID) {
  return repos_.approvals->ListByLetter(ctx, letterID);
}

// ---- views and list ----

std::vector<entities::LetterOutgoingApproval> LetterOutgoingProcessorImpl::GetLatestApprovalCycle(
    const appctx::Context& ctx, const crypto::Uuid& letterID) {
  return repos_.approvals->ListLatestCycle(ctx, letterID);
}

std::vector<entities::LetterOutgoingApproval> LetterOutgoingProcessorImpl::GetOpenApprovalsOfApprover(
    const appctx::Context& ctx, const crypto::Uuid& letterID, const crypto::Uuid& userID) {
  // Uses the same filter as the decisions, so what the user is offered is what lockAndPick would
  // pick from.
  return openRowsOnActiveStep(ctx, letterID, userID);
}

std::vector<entities::LetterOutgoing> LetterOutgoingProcessorImpl::ListOutgoingLetters(
    const appctx::Context& ctx, const entities::ListOutgoingLettersFilter& filter, std::int64_t limit,
    std::int64_t offset, std::int64_t& total) {
  // total is an out parameter filled by the repository.
  return repos_.letters->List(ctx, filter, limit, offset, total);
}

std::unordered_map<crypto::Uuid, std::vector<entities::LetterOutgoingAttachment>>
LetterOutgoingProcessorImpl::GetBatchAttachments(const appctx::Context& ctx,
                                                 const std::vector<crypto::Uuid>& letterIDs) {
  // An empty id list answers an empty map without a query.
  if (letterIDs.empty()) return {};
  return repos_.attachments->ListByLetterIDs(ctx, letterIDs);
}

std::unordered_map<crypto::Uuid, std::vector<entities::LetterOutgoingRecipient>>
LetterOutgoingProcessorImpl::GetBatchRecipients(const appctx::Context& ctx,
                                                const std::vector<crypto::Uuid>& letterIDs) {
  if (letterIDs.empty()) return {};
  return repos_.recipients->ListByLetterIDs(ctx, letterIDs);
}

std::unordered_map<crypto::Uuid, entities::Priority> LetterOutgoingProcessorImpl::GetBatchPriorities(
    const appctx::Context& ctx, const std::vector<crypto::Uuid>& priorityIDs) {
  // Also empty when no priority repository was supplied to the processor.
  if (priorityIDs.empty() || !repos_.priorities) return {};
  return repos_.priorities->GetByIDs(ctx, priorityIDs);
}

std::unordered_map<crypto::Uuid, entities::Institution> LetterOutgoingProcessorImpl::GetBatchInstitutions(
    const appctx::Context& ctx, const std::vector<crypto::Uuid>& institutionIDs) {
  // Also empty when no institution repository was supplied to the processor.
  if (institutionIDs.empty() || !repos_.institutions) return {};
  return repos_.institutions->GetByIDs(ctx, institutionIDs);
}

std::shared_ptr<LetterOutgoingProcessorImpl> NewLetterOutgoingProcessor(
    LetterOutgoingRepositories repos, std::shared_ptr<NumberGenerator> numberGenerator,
    std::shared_ptr<repository::TxManager> tx) {
  return std::make_shared<LetterOutgoingProcessorImpl>(std::move(repos), std::move(numberGenerator), std::move(tx));
}

}  // namespace processor
