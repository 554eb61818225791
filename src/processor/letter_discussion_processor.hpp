#pragma once
// Messages on incoming letters: posting and editing, each with its activity-log entry, in one
// transaction.
#include <memory>

#include "appcontext/context.hpp"
#include "contract/letter_discussion.hpp"
#include "processor/activity_log_processor.hpp"
#include "repository/letter_discussion_repository.hpp"
#include "service/letter_service.hpp"

namespace repository { class TxManager; }

namespace processor {

class LetterDiscussionProcessorImpl : public service::LetterDiscussionProcessor {
 public:
  LetterDiscussionProcessorImpl(std::shared_ptr<repository::LetterDiscussionRepository> discussions,
                                std::shared_ptr<ActivityLogProcessorImpl> activityLog,
                                std::shared_ptr<repository::TxManager> tx)
      : discussions_(std::move(discussions)), activityLog_(std::move(activityLog)), tx_(std::move(tx)) {}

  // Inserts a message of the caller under the letter (neither the letter nor the parent is looked
  // up) and logs "discussion.created"; answers the stored message.
  contract::LetterDiscussionResponse CreateDiscussion(const appctx::Context& ctx, const crypto::Uuid& letterID,
                                                      const contract::CreateLetterDiscussionRequest& req) override;
  // Edits the caller's own message of the letter: the text when given, the mentions when given;
  // moves `edited_at` and `updated_at`, and logs "discussion.updated". A message that is missing or
  // belongs to another letter fails with "record not found", another author's with
  // "unsupported data"; nothing changes then.
  contract::LetterDiscussionResponse UpdateDiscussion(const appctx::Context& ctx, const crypto::Uuid& letterID,
                                                      const crypto::Uuid& discussionID,
                                                      const contract::UpdateLetterDiscussionRequest& req) override;

 private:
  std::shared_ptr<repository::LetterDiscussionRepository> discussions_;
  std::shared_ptr<ActivityLogProcessorImpl> activityLog_;
  std::shared_ptr<repository::TxManager> tx_;
};

std::shared_ptr<LetterDiscussionProcessorImpl> NewLetterDiscussionProcessor(
    std::shared_ptr<repository::LetterDiscussionRepository> discussions,
    std::shared_ptr<ActivityLogProcessorImpl> activityLog, std::shared_ptr<repository::TxManager> tx);

}  // namespace processor
