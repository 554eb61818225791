#pragma once
// Letter notifications: makes sure the recipient is a subscriber of the notification service and
// triggers the configured workflow for them.
#include <boost/json/object.hpp>
#include <memory>
#include <string>

#include "appcontext/context.hpp"
#include "entities/user.hpp"
#include "platform/crypto/uuid.hpp"

namespace processor {

// The workflow triggered when the settings name none.
inline constexpr const char* kDefaultIncomingLetterWorkflowID = "notification-dashbpard";

// What SendNotification takes: the recipient user, the workflow id and the workflow payload.
struct NotificationPayload {
  crypto::Uuid RecipientID;
  std::string EventName;
  boost::json::object Data;
};

// The delivery back end (filled by NovuProvider). Each operation throws on failure.
class NotificationProvider {
 public:
  virtual ~NotificationProvider() = default;
  virtual void CreateSubscriber(const appctx::Context& ctx, const entities::User& user) = 0;
  virtual void EnsureSubscriberExists(const appctx::Context& ctx, const crypto::Uuid& userID) = 0;
  virtual void SendNotification(const appctx::Context& ctx, const NotificationPayload& payload) = 0;
};

// The incoming-letter service's view. Each operation throws on failure.
class NotificationProcessor {
 public:
  virtual ~NotificationProcessor() = default;
  virtual void CreateSubscriber(const appctx::Context& ctx, const entities::User& user) = 0;
  virtual void SendIncomingLetterNotification(const appctx::Context& ctx, const crypto::Uuid& letterID,
                                              const crypto::Uuid& recipientID, const std::string& subject,
                                              const std::string& body) = 0;
};

class NotificationProcessorImpl : public NotificationProcessor {
 public:
  NotificationProcessorImpl(std::shared_ptr<NotificationProvider> provider, std::string workflowID);

  // Hands the record to the provider.
  void CreateSubscriber(const appctx::Context& ctx, const entities::User& user) override;
  // Ensures the recipient is a subscriber ("failed to ensure subscriber exists: %w" around the
  // provider's error; nothing is triggered then), then triggers the workflow with the payload
  // {"body", "subject", "url": the letter's detail path}; the trigger's error is passed on unchanged.
  void SendIncomingLetterNotification(const appctx::Context& ctx, const crypto::Uuid& letterID,
                                      const crypto::Uuid& recipientID, const std::string& subject,
                                      const std::string& body) override;

 private:
  std::shared_ptr<NotificationProvider> provider_;
  std::string workflowID_;
};

std::shared_ptr<NotificationProcessorImpl> NewNotificationProcessor(std::shared_ptr<NotificationProvider> provider,
                                                                    std::string workflowID);

}  // namespace processor
