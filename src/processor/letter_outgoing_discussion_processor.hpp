#pragma once
// Entries of outgoing-letter discussions: creation with attachments and the activity entry in one
// transaction, the reads, the edit and the deletion.
#include <memory>
#include <vector>

#include "appcontext/context.hpp"
#include "entities/letter_discussion.hpp"
#include "entities/user.hpp"
#include "repository/letter_outgoing_activity_log_repository.hpp"
#include "repository/letter_outgoing_discussion_attachment_repository.hpp"
#include "repository/letter_outgoing_discussion_repository.hpp"
#include "service/letter_outgoing_service.hpp"

namespace repository { class TxManager; }

namespace processor {

class LetterOutgoingDiscussionProcessorImpl : public service::LetterOutgoingDiscussionProcessor {
 public:
  LetterOutgoingDiscussionProcessorImpl(
      std::shared_ptr<repository::LetterOutgoingDiscussionRepository> discussions,
      std::shared_ptr<repository::LetterOutgoingDiscussionAttachmentRepository> attachments,
      std::shared_ptr<repository::LetterOutgoingActivityLogRepository> activityLog,
      std::shared_ptr<repository::TxManager> tx)
      : discussions_(std::move(discussions)),
        attachments_(std::move(attachments)),
        activityLog_(std::move(activityLog)),
        tx_(std::move(tx)) {}

  // In one new transaction: inserts the entry (filling its id and times), its attachments under
  // the new id, and the "discussion_added" entry of the letter's activity log by the actor.
  void CreateDiscussion(const appctx::Context& ctx, entities::LetterOutgoingDiscussion& entry,
                        std::vector<entities::LetterOutgoingDiscussionAttachment> attachments,
                        const crypto::Uuid& actorID) override;
  // The entry with its author and attachments; util::NotFound when none.
  entities::LetterOutgoingDiscussion GetDiscussionByID(const appctx::Context& ctx, const crypto::Uuid& id) override;
  // Writes the message (unless empty) and the mentions (when set), and moves both times.
  void UpdateDiscussion(const appctx::Context& ctx, entities::LetterOutgoingDiscussion& entry) override;
  void DeleteDiscussion(const appctx::Context& ctx, const crypto::Uuid& id) override;
  // The letter's entries, oldest first, with their authors and attachments.
  std::vector<entities::LetterOutgoingDiscussion> GetDiscussionsByLetter(const appctx::Context& ctx,
                                                                         const crypto::Uuid& letterID) override;
  // The users with these ids and their profiles, each once, read on the pool outside any
  // transaction; an empty list gives none without a query.
  std::vector<entities::User> GetUsersByIDs(const appctx::Context& ctx, const std::vector<crypto::Uuid>& ids) override;

 private:
  std::shared_ptr<repository::LetterOutgoingDiscussionRepository> discussions_;
  std::shared_ptr<repository::LetterOutgoingDiscussionAttachmentRepository> attachments_;
  std::shared_ptr<repository::LetterOutgoingActivityLogRepository> activityLog_;
  std::shared_ptr<repository::TxManager> tx_;
};

std::shared_ptr<LetterOutgoingDiscussionProcessorImpl> NewLetterOutgoingDiscussionProcessor(
    std::shared_ptr<repository::LetterOutgoingDiscussionRepository> discussions,
    std::shared_ptr<repository::LetterOutgoingDiscussionAttachmentRepository> attachments,
    std::shared_ptr<repository::LetterOutgoingActivityLogRepository> activityLog,
    std::shared_ptr<repository::TxManager> tx);

}  // namespace processor
