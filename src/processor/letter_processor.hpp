#pragma once
// Incoming letters: insertion of a letter with its attachments, the letter as answered, the list,
// the read marks, update, soft deletion and the per-user archive.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "appcontext/context.hpp"
#include "contract/letter_incoming.hpp"
#include "repository/institution_repository.hpp"
#include "processor/activity_log_processor.hpp"
#include "repository/letter_incoming_attachment_repository.hpp"
#include "repository/letter_incoming_recipient_repository.hpp"
#include "repository/letter_incoming_repository.hpp"
#include "repository/priority_repository.hpp"
#include "service/letter_service.hpp"
#include "transformer/letter_transformer.hpp"

namespace processor {

// The caller's read state on outgoing letters (filled by the outgoing letters' recipient rows).
class OutgoingRecipientReadState {
 public:
  virtual ~OutgoingRecipientReadState() = default;
  // Sets the read mark on every recipient row of the letter and the user.
  virtual void MarkAsRead(const appctx::Context& ctx, const crypto::Uuid& letterID, const crypto::Uuid& userID) = 0;
  // The letters, not deleted, on which the user holds an unread row.
  virtual std::int64_t CountUnreadByUser(const appctx::Context& ctx, const crypto::Uuid& userID) = 0;
};

// Adapts any repository with MarkAsRead(ctx, letter, user) and CountUnreadLettersByUser(ctx, user).
template <class Repo>
class OutgoingRecipientReadStateOf : public OutgoingRecipientReadState {
 public:
  explicit OutgoingRecipientReadStateOf(std::shared_ptr<Repo> repo) : repo_(std::move(repo)) {}
  void MarkAsRead(const appctx::Context& ctx, const crypto::Uuid& letterID, const crypto::Uuid& userID) override {
    repo_->MarkAsRead(ctx, letterID, userID);
  }
  std::int64_t CountUnreadByUser(const appctx::Context& ctx, const crypto::Uuid& userID) override {
    return static_cast<std::int64_t>(repo_->CountUnreadLettersByUser(ctx, userID));
  }

 private:
  std::shared_ptr<Repo> repo_;
};

template <class Repo>
std::shared_ptr<OutgoingRecipientReadState> NewOutgoingRecipientReadState(std::shared_ptr<Repo> repo) {
  return std::make_shared<OutgoingRecipientReadStateOf<Repo>>(std::move(repo));
}

class LetterProcessorImpl : public service::LetterProcessor {
 public:
  LetterProcessorImpl(std::shared_ptr<repository::LetterIncomingRepository> letters,
                      std::shared_ptr<repository::LetterIncomingAttachmentRepository> attachments,
                      std::shared_ptr<repository::PriorityRepositoryImpl> priorities,
                      std::shared_ptr<repository::InstitutionRepositoryImpl> institutions,
                      std::shared_ptr<repository::LetterIncomingRecipientRepository> recipients = nullptr,
                      std::shared_ptr<ActivityLogProcessorImpl> activityLog = nullptr,
                      std::shared_ptr<OutgoingRecipientReadState> outgoingRecipients = nullptr)
      : letters_(std::move(letters)),
        attachments_(std::move(attachments)),
        priorities_(std::move(priorities)),
        institutions_(std::move(institutions)),
        recipients_(std::move(recipients)),
        activityLog_(std::move(activityLog)),
        outgoingRecipients_(std::move(outgoingRecipients)) {}

  // Reads the priority and the institution by id on the pool; an absent id or a failed read
  // leaves the record out. Must not run while the caller holds a transaction open on a pool that
  // may have no second connection.
  transformer::LetterReferences GetLetterReferences(const appctx::Context& ctx,
                                                    const std::optional<crypto::Uuid>& priorityID,
                                                    const std::optional<crypto::Uuid>& institutionID) override;

  // Inserts the letter (status "new", created by the caller) and its attachments in the request's
  // order (uploaded by the caller), then builds the answer: the letter's attachment rows as read
  // back (a failed read gives none) and the given references. Runs on the context's transaction.
  contract::IncomingLetterResponse CreateIncomingLetter(const appctx::Context& ctx,
                                                        const contract::CreateIncomingLetterRequest& req,
                                                        const transformer::LetterReferences& refs) override;

  // ---- access, read state and lists ----
  // "is_read": true when any of the caller's rows for the letter is read; a failed read of the
  // attachments, references or read mark leaves them out.
  contract::IncomingLetterResponse GetIncomingLetterByID(const appctx::Context& ctx, const crypto::Uuid& id) override;
  contract::IncomingLetterResponse BuildIncomingLetterResponse(const appctx::Context& ctx,
                                                               const entities::LetterIncoming& letter) override;
  std::vector<entities::LetterIncoming> ListIncomingLetters(const appctx::Context& ctx,
                                                            const entities::ListIncomingLettersFilter& filter,
                                                            std::int64_t page, std::int64_t limit,
                                                            std::int64_t& total) override;
  std::unordered_map<crypto::Uuid, std::vector<entities::LetterIncomingAttachment>> GetBatchAttachments(
      const appctx::Context& ctx, const std::vector<crypto::Uuid>& letterIDs) override;
  std::unordered_map<crypto::Uuid, entities::Priority> GetBatchPriorities(
      const appctx::Context& ctx, const std::vector<crypto::Uuid>& priorityIDs) override;
  std::unordered_map<crypto::Uuid, entities::Institution> GetBatchInstitutions(
      const appctx::Context& ctx, const std::vector<crypto::Uuid>& institutionIDs) override;
  std::unordered_map<crypto::Uuid, entities::LetterIncomingRecipient> GetBatchRecipientsByUser(
      const appctx::Context& ctx, const std::vector<crypto::Uuid>& letterIDs, const crypto::Uuid& userID) override;
  std::int64_t CountUnreadByUser(const appctx::Context& ctx, const crypto::Uuid& userID) override;
  contract::LetterUnreadCountResponse GetLetterUnreadCounts(const appctx::Context& ctx) override;
  void MarkIncomingLetterAsRead(const appctx::Context& ctx, const crypto::Uuid& letterID) override;
  // Fails while no outgoing read state is wired.
  void MarkOutgoingLetterAsRead(const appctx::Context& ctx, const crypto::Uuid& letterID) override;
  // The outgoing letters are built after this processor: they are handed in when they exist.
  void SetOutgoingRecipients(std::shared_ptr<OutgoingRecipientReadState> r) { outgoingRecipients_ = std::move(r); }
  entities::LetterIncoming UpdateIncomingLetter(const appctx::Context& ctx, const crypto::Uuid& id,
                                                const contract::UpdateIncomingLetterRequest& req) override;
  void SoftDeleteIncomingLetter(const appctx::Context& ctx, const crypto::Uuid& id) override;
  std::int64_t BulkArchiveIncomingLettersForUser(const appctx::Context& ctx, const std::vector<crypto::Uuid>& letterIDs,
                                                 const crypto::Uuid& userID) override;

 private:
  void createAttachments(const appctx::Context& ctx,
                         const std::vector<contract::CreateIncomingLetterAttachment>& attachments,
                         const crypto::Uuid& letterID, const crypto::Uuid& userID);
  contract::IncomingLetterResponse buildLetterResponse(const appctx::Context& ctx,
                                                       const entities::LetterIncoming& letter,
                                                       const transformer::LetterReferences& refs);

  std::shared_ptr<repository::LetterIncomingRepository> letters_;
  std::shared_ptr<repository::LetterIncomingAttachmentRepository> attachments_;
  std::shared_ptr<repository::PriorityRepositoryImpl> priorities_;
  std::shared_ptr<repository::InstitutionRepositoryImpl> institutions_;
  std::shared_ptr<repository::LetterIncomingRecipientRepository> recipients_;
  std::shared_ptr<ActivityLogProcessorImpl> activityLog_;
  std::shared_ptr<OutgoingRecipientReadState> outgoingRecipients_;
};

std::shared_ptr<LetterProcessorImpl> NewLetterProcessor(
    std::shared_ptr<repository::LetterIncomingRepository> letters,
    std::shared_ptr<repository::LetterIncomingAttachmentRepository> attachments,
    std::shared_ptr<repository::PriorityRepositoryImpl> priorities,
    std::shared_ptr<repository::InstitutionRepositoryImpl> institutions,
    std::shared_ptr<repository::LetterIncomingRecipientRepository> recipients = nullptr,
    std::shared_ptr<ActivityLogProcessorImpl> activityLog = nullptr,
    std::shared_ptr<OutgoingRecipientReadState> outgoingRecipients = nullptr);

}  // namespace processor
