/*
 * Creates and edits discussion messages on incoming letters. Each write runs with its activity-log
 * entry inside one transaction from tx_, so the message and its log entry are stored or rolled
 * back together. CreateDiscussion builds the entity from the request and the caller's identity.
 * UpdateDiscussion reads the stored message, checks its letter and author, and changes only the
 * fields the request carries. Both answer the entity as held in memory, converted by the
 * transformer.
 */
#include "processor/letter_discussion_processor.hpp"

#include <boost/json.hpp>

#include "entities/letter_incoming.hpp"
#include "repository/tx_manager.hpp"
#include "transformer/letter_discussion_transformer.hpp"
#include "util/error.hpp"

namespace processor {

namespace {
// Target type written on every activity-log entry these methods record.
constexpr std::string_view kDiscussionTarget = "discussion";
}  // namespace

contract::LetterDiscussionResponse LetterDiscussionProcessorImpl::CreateDiscussion(
    const appctx::Context& ctx, const crypto::Uuid& letterID, const contract::CreateLetterDiscussionRequest& req) {
  auto caller = appctx::FromRequestContext(ctx);
  entities::LetterDiscussion d;
  // A fresh random ID is set before the insert, so the log entry below can name the message as its
  // TargetID.
  d.ID = crypto::Uuid::Random();
  d.LetterID = letterID;
  d.ParentID = req.ParentID;
  d.UserID = caller.UserID;
  d.Message = req.Message;
  d.Mentions.map = req.Mentions;

  tx_->WithTransaction(ctx, [&](const appctx::Context& txctx) {
    discussions_->Create(txctx, d);
    ActivityLogOptions opts;
    opts.ActorUserID = caller.UserID;
    opts.TargetType = std::string(kDiscussionTarget);
    opts.TargetID = d.ID;
    opts.Context = boost::json::object{
        {"message", d.Message},
        {"parent_id", d.ParentID ? boost::json::value(d.ParentID->String()) : boost::json::value(nullptr)}};
    activityLog_->Log(txctx, letterID, entities::LetterIncomingActionType::DiscussionCreated, opts);
  });
  return transformer::LetterDiscussionToContract(d);
}

contract::LetterDiscussionResponse LetterDiscussionProcessorImpl::UpdateDiscussion(
    const appctx::Context& ctx, const crypto::Uuid& letterID, const crypto::Uuid& discussionID,
    const contract::UpdateLetterDiscussionRequest& req) {
  auto caller = appctx::FromRequestContext(ctx);
  entities::LetterDiscussion d;
  tx_->WithTransaction(ctx, [&](const appctx::Context& txctx) {
    // d is captured by reference, so the value returned after the transaction is the message as
    // edited here.
    d = discussions_->Get(txctx, discussionID);
    // A message is only reachable under its own letter, and only its author edits it.
    if (d.LetterID != letterID) throw util::NotFound();
    if (d.UserID != caller.UserID) throw util::UnsupportedData();

    // Kept before the edit so the log entry carries both texts; when req.Message is absent,
    // old_message and new_message are equal.
    std::string oldMessage = d.Message;
    if (req.Message) d.Message = *req.Message;
    if (req.Mentions) d.Mentions.map = *req.Mentions;
    // The edit time is stamped even when the request changes neither the message nor the mentions.
    d.EditedAt = util::Time::Now();
    discussions_->Update(txctx, d);

    ActivityLogOptions opts;
    opts.ActorUserID = caller.UserID;
    opts.TargetType = std::string(kDiscussionTarget);
    opts.TargetID = d.ID;
    opts.Context = boost::json::object{{"old_message", oldMessage}, {"new_message", d.Message}};
    activityLog_->Log(txctx, letterID, entities::LetterIncomingActionType::DiscussionUpdated, opts);
  });
  return transformer::LetterDiscussionToContract(d);
}

std::shared_ptr<LetterDiscussionProcessorImpl> NewLetterDiscussionProcessor(
    std::shared_ptr<repository::LetterDiscussionRepository> discussions,
    std::shared_ptr<ActivityLogProcessorImpl> activityLog, std::shared_ptr<repository::TxManager> tx) {
  return std::make_shared<LetterDiscussionProcessorImpl>(std::move(discussions), std::move(activityLog),
                                                         std::move(tx));
}

}  // namespace processor
