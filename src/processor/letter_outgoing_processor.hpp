/*
 * Declares the outgoing-letter processor and the bundle of repositories it is built from.
 * LetterOutgoingRepositories carries the repositories the operations share, the TxManager runs
 * each write in a transaction, and the NumberGenerator numbers new letters; all three are fixed at
 * construction. The public methods implement the service interface. The private helpers are the
 * steps of creation, submission and the decisions, mostly called with the transaction's context.
 */
#pragma once
// Outgoing letters: the writes of each operation in one transaction, the creation with its
// approval set-up, and the approval decisions.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "appcontext/context.hpp"
#include "entities/letter_outgoing.hpp"
#include "processor/letter_number_generator.hpp"
#include "repository/approval_flow_repository.hpp"
#include "repository/institution_repository.hpp"
#include "repository/letter_outgoing_activity_log_repository.hpp"
#include "repository/letter_outgoing_approval_repository.hpp"
#include "repository/letter_outgoing_attachment_repository.hpp"
#include "repository/letter_outgoing_recipient_repository.hpp"
#include "repository/letter_outgoing_repository.hpp"
#include "repository/priority_repository.hpp"
#include "repository/tx_manager.hpp"
#include "service/letter_outgoing_service.hpp"

namespace processor {

// Passed by value and moved into the processor. Only priorities and institutions are tested for
// null before use; the other six are used as set.
struct LetterOutgoingRepositories {
  std::shared_ptr<repository::LetterOutgoingRepository> letters;
  std::shared_ptr<repository::LetterOutgoingRecipientRepository> recipients;
  std::shared_ptr<repository::LetterOutgoingAttachmentRepository> attachments;
  std::shared_ptr<repository::LetterOutgoingActivityLogRepository> activityLogs;
  std::shared_ptr<repository::LetterOutgoingApprovalRepository> approvals;
  std::shared_ptr<repository::ApprovalFlowRepository> approvalFlows;
  // Read by the list (unset: the page's priorities or institutions are not looked up).
  std::shared_ptr<repository::PriorityRepositoryImpl> priorities = nullptr;
  std::shared_ptr<repository::InstitutionRepositoryImpl> institutions = nullptr;
};

// Keeps no per-letter state between calls: each operation reads and writes what it needs through
// the repositories.
class LetterOutgoingProcessorImpl : public service::LetterOutgoingProcessor {
 public:
  LetterOutgoingProcessorImpl(LetterOutgoingRepositories repos, std::shared_ptr<NumberGenerator> numberGenerator,
                              std::shared_ptr<repository::TxManager> tx)
      : repos_(std::move(repos)), numberGenerator_(std::move(numberGenerator)), tx_(std::move(tx)) {}

  // Numbers and stores the letter in one transaction. With a department flow it starts
  // pending_approval with its lowest step order open, otherwise it starts approved. Returns the
  // stored row as read back before the commit.
  entities::LetterOutgoing CreateOutgoingLetter(const appctx::Context& ctx, entities::LetterOutgoing letter,
                                                std::vector<entities::LetterOutgoingAttachment> attachments,
                                                const crypto::Uuid& creatorID,
                                                const crypto::Uuid& departmentID) override;
  entities::LetterOutgoing GetOutgoingLetterByID(const appctx::Context& ctx, const crypto::Uuid& id) override;
  // Draft only; util::UnsupportedData for any other status.
  void UpdateOutgoingLetter(const appctx::Context& ctx, const crypto::Uuid& id,
                            const entities::LetterOutgoingChanges& changes, const crypto::Uuid& actorID) override;
  // Draft only, like the edit.
  void DeleteOutgoingLetter(const appctx::Context& ctx, const crypto::Uuid& id, const crypto::Uuid& actorID) override;
  // Moves a letter that is still in fromStatus to newStatus. Logs newStatus as the action, with
  // fromStatus and toStatus as the recorded pair.
  void UpdateLetterStatus(const appctx::Context& ctx, const crypto::Uuid& id, std::string_view newStatus,
                          const crypto::Uuid& actorID, std::string_view fromStatus,
                          std::string_view toStatus) override;
  // Draft only; the rows must already carry their LetterID.
  void AddRecipients(const appctx::Context& ctx, const crypto::Uuid& letterID,
                     std::vector<entities::LetterOutgoingRecipient> rows, const crypto::Uuid& actorID) override;
  // No status check, no transaction and no activity entry.
  void UpdateRecipient(const appctx::Context& ctx, const crypto::Uuid& letterID, const crypto::Uuid& recipientID,
                       const entities::LetterOutgoingRecipientChanges& changes) override;
  // Draft only; no activity entry when nothing was removed.
  void RemoveRecipient(const appctx::Context& ctx, const crypto::Uuid& letterID, const crypto::Uuid& recipientID,
                       const crypto::Uuid& actorID) override;
  void AddAttachments(const appctx::Context& ctx, const crypto::Uuid& letterID,
                      std::vector<entities::LetterOutgoingAttachment> rows, const crypto::Uuid& actorID) override;
  // Draft only; no activity entry when nothing was removed.
  void RemoveAttachment(const appctx::Context& ctx, const crypto::Uuid& letterID, const crypto::Uuid& attachmentID,
                        const crypto::Uuid& actorID) override;
  // Returns the count reported by the repository, with no activity entries.
  std::int64_t BulkArchiveOutgoingLetters(const appctx::Context& ctx, const std::vector<crypto::Uuid>& ids) override;

  // The letter must be a draft already pointing at flowID, and the flow must have steps.
  void ProcessApprovalSubmission(const appctx::Context& ctx, const crypto::Uuid& letterID, const crypto::Uuid& flowID,
                                 const crypto::Uuid& callerID) override;
  // Approves the caller's first open row on the active step order and opens the next order once
  // the current one is settled. Marks the letter approved once every required row of the cycle is
  // approved.
  void ProcessApproval(const appctx::Context& ctx, const crypto::Uuid& letterID,
                       const std::optional<std::string>& remarks, const crypto::Uuid& callerID) override;
  // Rejects the caller's first open row on the active step order and returns the letter to draft.
  void ProcessRejection(const appctx::Context& ctx, const crypto::Uuid& letterID, const std::string& reason,
                        const crypto::Uuid& callerID) override;
  std::vector<entities::LetterOutgoingApproval> GetApprovalsByLetter(const appctx::Context& ctx,
                                                                     const crypto::Uuid& letterID) override;

  std::vector<entities::LetterOutgoingApproval> GetLatestApprovalCycle(const appctx::Context& ctx,
                                                                       const crypto::Uuid& letterID) override;
  // Empty when the user has no open row on the active step order, or when no row of the cycle is
  // open.
  std::vector<entities::LetterOutgoingApproval> GetOpenApprovalsOfApprover(const appctx::Context& ctx,
                                                                           const crypto::Uuid& letterID,
                                                                           const crypto::Uuid& userID) override;
  // Fills total through the reference.
  std::vector<entities::LetterOutgoing> ListOutgoingLetters(const appctx::Context& ctx,
                                                            const entities::ListOutgoingLettersFilter& filter,
                                                            std::int64_t limit, std::int64_t offset,
                                                            std::int64_t& total) override;
  // Empty for an empty id list, without a query.
  std::unordered_map<crypto::Uuid, std::vector<entities::LetterOutgoingAttachment>> GetBatchAttachments(
      const appctx::Context& ctx, const std::vector<crypto::Uuid>& letterIDs) override;
  std::unordered_map<crypto::Uuid, std::vector<entities::LetterOutgoingRecipient>> GetBatchRecipients(
      const appctx::Context& ctx, const std::vector<crypto::Uuid>& letterIDs) override;
  // Empty for an empty id list or when no priority repository was supplied.
  std::unordered_map<crypto::Uuid, entities::Priority> GetBatchPriorities(
      const appctx::Context& ctx, const std::vector<crypto::Uuid>& priorityIDs) override;
  // Empty for an empty id list or when no institution repository was supplied.
  std::unordered_map<crypto::Uuid, entities::Institution> GetBatchInstitutions(
      const appctx::Context& ctx, const std::vector<crypto::Uuid>& institutionIDs) override;

 private:
  // The department's active flow; none for the nil department or when the department has none.
  // Any other failure propagates.
  std::optional<entities::ApprovalFlow> assignApprovalFlowFromDepartment(const appctx::Context& ctx,
                                                                         entities::LetterOutgoing& letter,
                                                                         const crypto::Uuid& departmentID);
  // Overwrites LetterNumber with a number drawn from numberGenerator_.
  void assignLetterNumber(const appctx::Context& ctx, entities::LetterOutgoing& letter);
  // The approval rows of one cycle of the flow ("pending" for the lowest step order, else
  // "not_started"), inserted in one statement; returns them (none for a flow without steps).
  std::vector<entities::LetterOutgoingApproval> createApprovalCycle(const appctx::Context& ctx,
                                                                    const crypto::Uuid& letterID,
                                                                    const entities::ApprovalFlow& flow);
  // At creation: one recipient per distinct approver user of the lowest step order.
  void createRecipientsFromApprovalFlow(const appctx::Context& ctx, const crypto::Uuid& letterID,
                                        const std::vector<entities::LetterOutgoingApproval>& cycle);
  // Stamps letterID on every row in place, then inserts them in one call.
  void createAttachments(const appctx::Context& ctx, const crypto::Uuid& letterID,
                         std::vector<entities::LetterOutgoingAttachment>& attachments);
  // Adds an "unread" recipient row for each approver user of the rows who is not yet a recipient
  // of the letter.
  void addApproverRecipients(const appctx::Context& ctx, const crypto::Uuid& letterID,
                             const std::vector<const entities::LetterOutgoingApproval*>& rows);
  // Writes one activity entry; target and statuses stay unset unless given.
  void log(const appctx::Context& ctx, const crypto::Uuid& letterID, std::string_view action,
           const crypto::Uuid& actorID, std::optional<crypto::Uuid> targetID = std::nullopt,
           std::optional<std::string> fromStatus = std::nullopt, std::optional<std::string> toStatus = std::nullopt);
  // Inside a decision's transaction: locks the letter, re-checks that it is "pending_approval"
  // and picks the caller's open row; "unsupported data" otherwise.
  entities::LetterOutgoingApproval lockAndPick(const appctx::Context& ctx, const crypto::Uuid& letterID,
                                               const crypto::Uuid& callerID);
  // The user's open rows of the latest cycle's active step, own rows before role rows: what a
  // decision picks from and what the call-to-action offers.
  std::vector<entities::LetterOutgoingApproval> openRowsOnActiveStep(const appctx::Context& ctx,
                                                                     const crypto::Uuid& letterID,
                                                                     const crypto::Uuid& userID);

  LetterOutgoingRepositories repos_;
  std::shared_ptr<NumberGenerator> numberGenerator_;
  std::shared_ptr<repository::TxManager> tx_;
};

// Builds the processor with make_shared from the moved arguments.
std::shared_ptr<LetterOutgoingProcessorImpl> NewLetterOutgoingProcessor(
    LetterOutgoingRepositories repos, std::shared_ptr<NumberGenerator> numberGenerator,
    std::shared_ptr<repository::TxManager> tx);

}  // namespace processor
