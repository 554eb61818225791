#pragma once
// The outgoing-letter service: status guards, the records built from requests, the answers, and
// the approval decisions (submit, approve, reject).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "appcontext/context.hpp"
#include "contract/letter_outgoing.hpp"
#include "entities/letter_discussion.hpp"
#include "entities/letter_outgoing.hpp"
#include "entities/user.hpp"
#include "handler/letter_outgoing_handler.hpp"
#include "platform/crypto/uuid.hpp"

namespace service {

// What the service needs from the processor (filled by processor::LetterOutgoingProcessorImpl).
// Operations that write run in one new transaction of their own unless said otherwise.
class LetterOutgoingProcessor {
 public:
  virtual ~LetterOutgoingProcessor() = default;

  // Binds the department's active flow (none when the department is nil or has none), numbers
  // and inserts the letter, its first approval cycle and approver recipients, its attachments and
  // the "created" entry; returns the letter as read inside the same transaction.
  virtual entities::LetterOutgoing CreateOutgoingLetter(const appctx::Context& ctx, entities::LetterOutgoing letter,
                                                        std::vector<entities::LetterOutgoingAttachment> attachments,
                                                        const crypto::Uuid& creatorID,
                                                        const crypto::Uuid& departmentID) = 0;
  // The letter with its priority, institution, recipients, attachments and approval rows.
  virtual entities::LetterOutgoing GetOutgoingLetterByID(const appctx::Context& ctx, const crypto::Uuid& id) = 0;
  virtual void UpdateOutgoingLetter(const appctx::Context& ctx, const crypto::Uuid& id,
                                    const entities::LetterOutgoingChanges& changes, const crypto::Uuid& actorID) = 0;
  virtual void DeleteOutgoingLetter(const appctx::Context& ctx, const crypto::Uuid& id,
                                    const crypto::Uuid& actorID) = 0;
  // Sets the status and writes one entry, whose action type is the new status, from/to as given.
  virtual void UpdateLetterStatus(const appctx::Context& ctx, const crypto::Uuid& id, std::string_view newStatus,
                                  const crypto::Uuid& actorID, std::string_view fromStatus,
                                  std::string_view toStatus) = 0;
  virtual void AddRecipients(const appctx::Context& ctx, const crypto::Uuid& letterID,
                             std::vector<entities::LetterOutgoingRecipient> rows, const crypto::Uuid& actorID) = 0;
  // No transaction of its own and no entry.
  virtual void UpdateRecipient(const appctx::Context& ctx, const crypto::Uuid& letterID,
                               const crypto::Uuid& recipientID,
                               const entities::LetterOutgoingRecipientChanges& changes) = 0;
  virtual void RemoveRecipient(const appctx::Context& ctx, const crypto::Uuid& letterID,
                               const crypto::Uuid& recipientID, const crypto::Uuid& actorID) = 0;
  virtual void AddAttachments(const appctx::Context& ctx, const crypto::Uuid& letterID,
                              std::vector<entities::LetterOutgoingAttachment> rows, const crypto::Uuid& actorID) = 0;
  virtual void RemoveAttachment(const appctx::Context& ctx, const crypto::Uuid& letterID,
                                const crypto::Uuid& attachmentID, const crypto::Uuid& actorID) = 0;
  // One statement, no transaction; the number of letters archived.
  virtual std::int64_t BulkArchiveOutgoingLetters(const appctx::Context& ctx,
                                                  const std::vector<crypto::Uuid>& ids) = 0;

  // ---- approval; each decision locks the letter row and re-checks its state first ----
  // Starts a new approval cycle of the flow (read before the transaction; a flow without steps
  // fails before anything is written) and moves the draft to "pending_approval".
  virtual void ProcessApprovalSubmission(const appctx::Context& ctx, const crypto::Uuid& letterID,
                                         const crypto::Uuid& flowID, const crypto::Uuid& callerID) = 0;
  // Approves the caller's open row of the latest cycle's active step (the lowest step order with an
  // open row that still waits for a required approval); a completed step opens the next existing
  // step order; the last required approval approves the letter.
  virtual void ProcessApproval(const appctx::Context& ctx, const crypto::Uuid& letterID,
                               const std::optional<std::string>& remarks, const crypto::Uuid& callerID) = 0;
  // Rejects the caller's open row of the latest cycle's active step and returns the letter to "draft".
  virtual void ProcessRejection(const appctx::Context& ctx, const crypto::Uuid& letterID, const std::string& reason,
                                const crypto::Uuid& callerID) = 0;
  // Every approval row of the letter, "created_at ASC", with step, step approvers and approver.
  virtual std::vector<entities::LetterOutgoingApproval> GetApprovalsByLetter(const appctx::Context& ctx,
                                                                             const crypto::Uuid& letterID) = 0;

  // ---- views and list (reads on the pool) ----
  // The rows of the letter's latest approval cycle, "step_order, parallel_group, id".
  virtual std::vector<entities::LetterOutgoingApproval> GetLatestApprovalCycle(const appctx::Context& ctx,
                                                                               const crypto::Uuid& letterID) = 0;
  // The rows of the latest cycle that the user may decide now: those an approval or rejection would
  // pick from (the user's open rows of the active step).
  virtual std::vector<entities::LetterOutgoingApproval> GetOpenApprovalsOfApprover(const appctx::Context& ctx,
                                                                                   const crypto::Uuid& letterID,
                                                                                   const crypto::Uuid& userID) = 0;
  // One page of the caller's letters (with their approval rows) and the total over all pages.
  virtual std::vector<entities::LetterOutgoing> ListOutgoingLetters(const appctx::Context& ctx,
                                                                    const entities::ListOutgoingLettersFilter& filter,
                                                                    std::int64_t limit, std::int64_t offset,
                                                                    std::int64_t& total) = 0;
  // Related rows of a page, each read with one query; an empty id list runs none.
  virtual std::unordered_map<crypto::Uuid, std::vector<entities::LetterOutgoingAttachment>> GetBatchAttachments(
      const appctx::Context& ctx, const std::vector<crypto::Uuid>& letterIDs) = 0;
  virtual std::unordered_map<crypto::Uuid, std::vector<entities::LetterOutgoingRecipient>> GetBatchRecipients(
      const appctx::Context& ctx, const std::vector<crypto::Uuid>& letterIDs) = 0;
  virtual std::unordered_map<crypto::Uuid, entities::Priority> GetBatchPriorities(
      const appctx::Context& ctx, const std::vector<crypto::Uuid>& priorityIDs) = 0;
  virtual std::unordered_map<crypto::Uuid, entities::Institution> GetBatchInstitutions(
      const appctx::Context& ctx, const std::vector<crypto::Uuid>& institutionIDs) = 0;
};

// ---- discussions ----
// Entries of the letters' discussions (filled by processor::LetterOutgoingDiscussionProcessorImpl).
class LetterOutgoingDiscussionProcessor {
 public:
  virtual ~LetterOutgoingDiscussionProcessor() = default;
  // One new transaction: the entry (its id and times filled), its attachments, the activity entry.
  virtual void CreateDiscussion(const appctx::Context& ctx, entities::LetterOutgoingDiscussion& entry,
                                std::vector<entities::LetterOutgoingDiscussionAttachment> attachments,
                                const crypto::Uuid& actorID) = 0;
  virtual entities::LetterOutgoingDiscussion GetDiscussionByID(const appctx::Context& ctx, const crypto::Uuid& id) = 0;
  virtual void UpdateDiscussion(const appctx::Context& ctx, entities::LetterOutgoingDiscussion& entry) = 0;
  virtual void DeleteDiscussion(const appctx::Context& ctx, const crypto::Uuid& id) = 0;
  virtual std::vector<entities::LetterOutgoingDiscussion> GetDiscussionsByLetter(const appctx::Context& ctx,
                                                                                 const crypto::Uuid& letterID) = 0;
  virtual std::vector<entities::User> GetUsersByIDs(const appctx::Context& ctx,
                                                    const std::vector<crypto::Uuid>& ids) = 0;
};
// ---- end discussions ----

class LetterOutgoingServiceImpl : public handler::LetterOutgoingService {
 public:
  explicit LetterOutgoingServiceImpl(std::shared_ptr<LetterOutgoingProcessor> processor)
      : processor_(std::move(processor)) {}

  contract::OutgoingLetterResponse CreateOutgoingLetter(const appctx::Context& ctx,
                                                        const contract::CreateOutgoingLetterRequest& req) override;
  contract::OutgoingLetterResponse GetOutgoingLetterByID(const appctx::Context& ctx, const crypto::Uuid& id) override;
  contract::OutgoingLetterResponse UpdateOutgoingLetter(const appctx::Context& ctx, const crypto::Uuid& id,
                                                        const contract::UpdateOutgoingLetterRequest& req) override;
  void DeleteOutgoingLetter(const appctx::Context& ctx, const crypto::Uuid& id) override;
  void SendOutgoingLetter(const appctx::Context& ctx, const crypto::Uuid& id) override;
  void ArchiveOutgoingLetter(const appctx::Context& ctx, const crypto::Uuid& id) override;
  void AddRecipients(const appctx::Context& ctx, const crypto::Uuid& id,
                     const contract::AddRecipientsRequest& req) override;
  void UpdateRecipient(const appctx::Context& ctx, const crypto::Uuid& id, const crypto::Uuid& recipientID,
                       const contract::UpdateRecipientRequest& req) override;
  void RemoveRecipient(const appctx::Context& ctx, const crypto::Uuid& id, const crypto::Uuid& recipientID) override;
  void AddAttachments(const appctx::Context& ctx, const crypto::Uuid& id,
                      const contract::AddAttachmentsRequest& req) override;
  void RemoveAttachment(const appctx::Context& ctx, const crypto::Uuid& id, const crypto::Uuid& attachmentID) override;
  contract::BulkArchiveLettersResponse BulkArchiveOutgoingLetters(const appctx::Context& ctx,
                                                                  const std::vector<crypto::Uuid>& ids) override;

  void SubmitForApproval(const appctx::Context& ctx, const crypto::Uuid& id) override;
  void ApproveOutgoingLetter(const appctx::Context& ctx, const crypto::Uuid& id,
                             const contract::ApproveLetterRequest& req) override;
  void RejectOutgoingLetter(const appctx::Context& ctx, const crypto::Uuid& id,
                            const contract::RejectLetterRequest& req) override;

  // ---- views and list ----
  contract::LetterApprovalInfoResponse GetLetterApprovalInfo(const appctx::Context& ctx,
                                                             const crypto::Uuid& id) override;
  contract::GetLetterApprovalsResponse GetLetterApprovals(const appctx::Context& ctx, const crypto::Uuid& id) override;
  contract::ListOutgoingLettersResponse ListOutgoingLetters(const appctx::Context& ctx,
                                                            const contract::ListOutgoingLettersRequest& req) override;
  contract::ApprovalTimelineResponse GetApprovalTimeline(const appctx::Context& ctx, const crypto::Uuid& id) override;

  // ---- discussions ----
  void SetDiscussionProcessor(std::shared_ptr<LetterOutgoingDiscussionProcessor> p) { discussions_ = std::move(p); }
  // Writes an entry of the caller under the letter (neither the letter nor the parent is looked
  // up) and answers it as read back.
  contract::DiscussionResponse CreateDiscussion(const appctx::Context& ctx, const crypto::Uuid& letterID,
                                                const contract::CreateDiscussionRequest& req) override;
  // The caller's own entry only ("unsupported data" otherwise).
  void UpdateDiscussion(const appctx::Context& ctx, const crypto::Uuid& discussionID,
                        const contract::UpdateDiscussionRequest& req) override;
  void DeleteDiscussion(const appctx::Context& ctx, const crypto::Uuid& discussionID) override;
  // The letter's approval rows and discussion entries; util::NotFound for a missing or deleted
  // letter.
  contract::OutgoingLetterApprovalDiscussionsResponse GetApprovalDiscussions(const appctx::Context& ctx,
                                                                            const crypto::Uuid& letterID) override;
  // ---- end discussions ----

 private:
  // The caller: the UserID of the request context (the handler refuses requests without one).
  static crypto::Uuid getUserIDFromContext(const appctx::Context& ctx);
  // Reads the letter and fails with "unsupported data" unless its status is `status`.
  entities::LetterOutgoing requireStatus(const appctx::Context& ctx, const crypto::Uuid& id, std::string_view status);

  std::shared_ptr<LetterOutgoingProcessor> processor_;

  // ---- discussions ----
  // The entry, after checking that the caller wrote it ("unsupported data" otherwise).
  entities::LetterOutgoingDiscussion requireOwnDiscussion(const appctx::Context& ctx, const crypto::Uuid& id);
  LetterOutgoingDiscussionProcessor* discussionProcessor() const;
  std::shared_ptr<LetterOutgoingDiscussionProcessor> discussions_;
  // ---- end discussions ----
};

std::shared_ptr<LetterOutgoingServiceImpl> NewLetterOutgoingService(std::shared_ptr<LetterOutgoingProcessor> processor);

}  // namespace service
