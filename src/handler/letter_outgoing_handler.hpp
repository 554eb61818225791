#pragma once
// The outgoing-letter routes of the /letters group.
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "appcontext/context.hpp"
#include "contract/letter_discussion.hpp"
#include "contract/letter_outgoing.hpp"
#include "contract/letter_outgoing_views.hpp"
#include "platform/crypto/uuid.hpp"
#include "router/router.hpp"

namespace handler {

// What the handler needs from the outgoing-letter service (filled by
// service::LetterOutgoingServiceImpl). Failures are thrown: util::NotFound ("record not found")
// for a missing or deleted letter, "unsupported data" for a state rule that is not met, and the
// database's own error otherwise.
class LetterOutgoingService {
 public:
  virtual ~LetterOutgoingService() = default;

  // ---- letters, recipients, attachments ----
  virtual contract::OutgoingLetterResponse CreateOutgoingLetter(const appctx::Context& ctx,
                                                                const contract::CreateOutgoingLetterRequest& req) = 0;
  virtual contract::OutgoingLetterResponse GetOutgoingLetterByID(const appctx::Context& ctx, const crypto::Uuid& id) = 0;
  virtual contract::OutgoingLetterResponse UpdateOutgoingLetter(const appctx::Context& ctx, const crypto::Uuid& id,
                                                                const contract::UpdateOutgoingLetterRequest& req) = 0;
  virtual void DeleteOutgoingLetter(const appctx::Context& ctx, const crypto::Uuid& id) = 0;
  virtual void SendOutgoingLetter(const appctx::Context& ctx, const crypto::Uuid& id) = 0;
  virtual void ArchiveOutgoingLetter(const appctx::Context& ctx, const crypto::Uuid& id) = 0;
  virtual void AddRecipients(const appctx::Context& ctx, const crypto::Uuid& id,
                             const contract::AddRecipientsRequest& req) = 0;
  virtual void UpdateRecipient(const appctx::Context& ctx, const crypto::Uuid& id, const crypto::Uuid& recipientID,
                               const contract::UpdateRecipientRequest& req) = 0;
  virtual void RemoveRecipient(const appctx::Context& ctx, const crypto::Uuid& id, const crypto::Uuid& recipientID) = 0;
  virtual void AddAttachments(const appctx::Context& ctx, const crypto::Uuid& id,
                              const contract::AddAttachmentsRequest& req) = 0;
  virtual void RemoveAttachment(const appctx::Context& ctx, const crypto::Uuid& id,
                                const crypto::Uuid& attachmentID) = 0;
  virtual contract::BulkArchiveLettersResponse BulkArchiveOutgoingLetters(const appctx::Context& ctx,
                                                                          const std::vector<crypto::Uuid>& ids) = 0;

  // ---- approval ----
  virtual void SubmitForApproval(const appctx::Context& ctx, const crypto::Uuid& id) = 0;
  virtual void ApproveOutgoingLetter(const appctx::Context& ctx, const crypto::Uuid& id,
                                     const contract::ApproveLetterRequest& req) = 0;
  virtual void RejectOutgoingLetter(const appctx::Context& ctx, const crypto::Uuid& id,
                                    const contract::RejectLetterRequest& req) = 0;

  // ---- views and list (read only) ----
  // The caller's call-to-action block; util::NotFound for a missing or deleted letter.
  virtual contract::LetterApprovalInfoResponse GetLetterApprovalInfo(const appctx::Context& ctx,
                                                                     const crypto::Uuid& id) = 0;
  // Every approval row of the letter with the step counts; util::NotFound for a missing letter.
  virtual contract::GetLetterApprovalsResponse GetLetterApprovals(const appctx::Context& ctx,
                                                                  const crypto::Uuid& id) = 0;
  // One page of the letters on which the caller is a recipient.
  virtual contract::ListOutgoingLettersResponse ListOutgoingLetters(const appctx::Context& ctx,
                                                                    const contract::ListOutgoingLettersRequest& req) = 0;
  // The letter's creation, decisions and discussion entries in time order, with a summary of the
  // latest cycle; util::NotFound for a missing or deleted letter.
  virtual contract::ApprovalTimelineResponse GetApprovalTimeline(const appctx::Context& ctx,
                                                                 const crypto::Uuid& id) = 0;

  // ---- discussions ----
  virtual contract::DiscussionResponse CreateDiscussion(const appctx::Context& ctx, const crypto::Uuid& letterID,
                                                        const contract::CreateDiscussionRequest& req) = 0;
  virtual void UpdateDiscussion(const appctx::Context& ctx, const crypto::Uuid& discussionID,
                                const contract::UpdateDiscussionRequest& req) = 0;
  virtual void DeleteDiscussion(const appctx::Context& ctx, const crypto::Uuid& discussionID) = 0;
  virtual contract::OutgoingLetterApprovalDiscussionsResponse GetApprovalDiscussions(const appctx::Context& ctx,
                                                                                    const crypto::Uuid& letterID) = 0;
  // ---- end discussions ----
};

class LetterOutgoingHandlerImpl : public router::LetterOutgoingHandler {
 public:
  explicit LetterOutgoingHandlerImpl(std::shared_ptr<LetterOutgoingService> service) : service_(std::move(service)) {}

  void CreateOutgoingLetter(http::Ctx& c) override;
  void GetOutgoingLetter(http::Ctx& c) override;
  void UpdateOutgoingLetter(http::Ctx& c) override;
  void DeleteOutgoingLetter(http::Ctx& c) override;
  void SendOutgoingLetter(http::Ctx& c) override;
  void ArchiveOutgoingLetter(http::Ctx& c) override;
  void BulkArchiveOutgoingLetters(http::Ctx& c) override;
  void AddRecipients(http::Ctx& c) override;
  void UpdateRecipient(http::Ctx& c) override;
  void RemoveRecipient(http::Ctx& c) override;
  void AddAttachments(http::Ctx& c) override;
  void RemoveAttachment(http::Ctx& c) override;
  void SubmitForApproval(http::Ctx& c) override;
  void ApproveOutgoingLetter(http::Ctx& c) override;
  void RejectOutgoingLetter(http::Ctx& c) override;

  // The list, the approval views and the discussions of outgoing letters.
  void ListOutgoingLetters(http::Ctx& c) override;
  void GetLetterApprovalInfo(http::Ctx& c) override;
  void GetLetterApprovals(http::Ctx& c) override;
  void GetApprovalTimeline(http::Ctx& c) override;
  void CreateDiscussion(http::Ctx& c) override;
  void UpdateDiscussion(http::Ctx& c) override;
  void DeleteDiscussion(http::Ctx& c) override;
  void GetApprovalDiscussions(http::Ctx& c) override;

 private:
  std::shared_ptr<LetterOutgoingService> service_;
};

std::shared_ptr<LetterOutgoingHandlerImpl> NewLetterOutgoingHandler(std::shared_ptr<LetterOutgoingService> service);

}  // namespace handler
