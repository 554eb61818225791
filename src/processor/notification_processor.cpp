/*
 * Sends letter notifications through a provider. Subscriber creation is passed straight through to
 * the provider. An incoming-letter notification first ensures the recipient exists as a subscriber
 * and then sends one payload. That payload names the configured workflow, or the default when none
 * is set, and carries the body, the subject and the letter's detail path.
 */
#include "processor/notification_processor.hpp"

#include <boost/json.hpp>

#include "util/error.hpp"

namespace processor {

NotificationProcessorImpl::NotificationProcessorImpl(std::shared_ptr<NotificationProvider> provider,
                                                     std::string workflowID)
    : provider_(std::move(provider)), workflowID_(std::move(workflowID)) {}

void NotificationProcessorImpl::CreateSubscriber(const appctx::Context& ctx, const entities::User& user) {
  provider_->CreateSubscriber(ctx, user);
}

void NotificationProcessorImpl::SendIncomingLetterNotification(const appctx::Context& ctx,
                                                               const crypto::Uuid& letterID,
                                                               const crypto::Uuid& recipientID,
                                                               const std::string& subject,
                                                               const std::string& body) {
  try {
    provider_->EnsureSubscriberExists(ctx, recipientID);
  } catch (const std::exception& e) {
    // The send is attempted only if this succeeds; its error is rethrown under the prefix.
    throw util::Wrap("failed to ensure subscriber exists: ", e);
  }

  NotificationPayload p;
  p.RecipientID = recipientID;
  // An empty configured workflow id falls back to kDefaultIncomingLetterWorkflowID.
  p.EventName = workflowID_.empty() ? kDefaultIncomingLetterWorkflowID : workflowID_;
  p.Data["body"] = body;
  p.Data["subject"] = subject;
  // The path ends with the letter id's string form, so each notification links to its own letter.
  p.Data["url"] = "/en/apps/surat-menyurat/masuk-detail/" + letterID.String();
  provider_->SendNotification(ctx, p);
}

std::shared_ptr<NotificationProcessorImpl> NewNotificationProcessor(std::shared_ptr<NotificationProvider> provider,
                                                                    std::string workflowID) {
  return std::make_shared<NotificationProcessorImpl>(std::move(provider), std::move(workflowID));
}

}  // namespace processor
