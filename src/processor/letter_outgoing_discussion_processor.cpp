/*
 * Stores discussion entries on outgoing letters. CreateDiscussion inserts the entry, its
 * attachments and an activity-log record in one transaction, so all three commit or roll back
 * together. Get, update, delete and list pass straight through to the discussion repository on the
 * caller's context, with no transaction or log entry of their own. GetUsersByIDs reads users with
 * their profiles from the transaction manager's pool.
 */
#include "processor/letter_outgoing_discussion_processor.hpp"

#include "entities/letter_outgoing.hpp"
#include "repository/tx_manager.hpp"
#include "repository/user_repository.hpp"

namespace processor {

void LetterOutgoingDiscussionProcessorImpl::CreateDiscussion(
    const appctx::Context& ctx, entities::LetterOutgoingDiscussion& entry,
    std::vector<entities::LetterOutgoingDiscussionAttachment> attachments, const crypto::Uuid& actorID) {
  tx_->WithTransaction(ctx, [&](const appctx::Context& txctx) {
    // entry is a non-const reference; the ID it holds after Create is the one the attachments and
    // the log use, and the caller sees it too.
    discussions_->Create(txctx, entry);
    // Each attachment gets the new entry's ID before the bulk insert; attachments is a by-value
    // parameter, so the caller's vector is left unchanged.
    for (auto& a : attachments) a.DiscussionID = entry.ID;
    attachments_->CreateBulk(txctx, attachments);
    entities::LetterOutgoingActivityLog log;
    log.LetterID = entry.LetterID;
    log.ActionType = std::string(entities::LetterOutgoingActionType::DiscussionAdded);
    log.ActorUserID = actorID;
    log.TargetID = entry.ID;
    // The log write shares txctx, so a failed log rolls back the entry and its attachments.
    activityLog_->Create(txctx, log);
  });
}

entities::LetterOutgoingDiscussion LetterOutgoingDiscussionProcessorImpl::GetDiscussionByID(const appctx::Context& ctx,
                                                                                           const crypto::Uuid& id) {
  return discussions_->Get(ctx, id);
}

void LetterOutgoingDiscussionProcessorImpl::UpdateDiscussion(const appctx::Context& ctx,
                                                             entities::LetterOutgoingDiscussion& entry) {
  // Unlike creation, updates and deletes write no activity-log record.
  discussions_->Update(ctx, entry);
}

void LetterOutgoingDiscussionProcessorImpl::DeleteDiscussion(const appctx::Context& ctx, const crypto::Uuid& id) {
  discussions_->Delete(ctx, id);
}

std::vector<entities::LetterOutgoingDiscussion> LetterOutgoingDiscussionProcessorImpl::GetDiscussionsByLetter(
    const appctx::Context& ctx, const crypto::Uuid& letterID) {
  return discussions_->ListByLetter(ctx, letterID);
}

std::vector<entities::User> LetterOutgoingDiscussionProcessorImpl::GetUsersByIDs(const appctx::Context&,
                                                                                const std::vector<crypto::Uuid>& ids) {
  // The context is unused: the query runs on the pool, outside any transaction the caller holds.
  return repository::GetUsersWithProfilesByIDs(*tx_->Pool(), ids);
}

std::shared_ptr<LetterOutgoingDiscussionProcessorImpl> NewLetterOutgoingDiscussionProcessor(
    std::shared_ptr<repository::LetterOutgoingDiscussionRepository> discussions,
    std::shared_ptr<repository::LetterOutgoingDiscussionAttachmentRepository> attachments,
    std::shared_ptr<repository::LetterOutgoingActivityLogRepository> activityLog,
    std::shared_ptr<repository::TxManager> tx) {
  return std::make_shared<LetterOutgoingDiscussionProcessorImpl>(std::move(discussions), std::move(attachments),
                                                                 std::move(activityLog), std::move(tx));
}

}  // namespace processor
