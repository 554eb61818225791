#pragma once
// The /notifications routes: triggering workflows, reading subscribers and storing channel
// credentials, for the caller (/me/...) and, for holders of "notification.admin", for any user.
// Answers are bare records: the result on success, {"error": text} or
// {"success": false, "message": text} on failure.
#include <memory>

#include "appcontext/context.hpp"
#include "contract/notification.hpp"
#include "router/router.hpp"

namespace handler {

// What the handler needs of the service. Trigger, bulk trigger and channel update report their
// failures inside the answer; only the subscriber read throws.
class NotificationService {
 public:
  virtual ~NotificationService() = default;
  virtual contract::BulkTriggerNotificationResponse BulkTriggerNotification(
      const appctx::Context& ctx, const contract::BulkTriggerNotificationRequest& req) = 0;
  virtual contract::GetSubscriberResponse GetSubscriber(const appctx::Context& ctx, const crypto::Uuid& userID) = 0;
  virtual contract::TriggerNotificationResponse TriggerNotification(
      const appctx::Context& ctx, const contract::TriggerNotificationRequest& req) = 0;
  virtual contract::UpdateSubscriberChannelResponse UpdateSubscriberChannel(
      const appctx::Context& ctx, const contract::UpdateSubscriberChannelRequest& req) = 0;
};

class NotificationHandlerImpl : public router::NotificationHandler {
 public:
  explicit NotificationHandlerImpl(std::shared_ptr<NotificationService> service) : service_(std::move(service)) {}

  void TriggerNotificationForCurrentUser(http::Ctx& c) override;
  void GetCurrentUserSubscriber(http::Ctx& c) override;
  void UpdateCurrentUserSubscriberChannel(http::Ctx& c) override;
  void TriggerNotification(http::Ctx& c) override;
  void BulkTriggerNotification(http::Ctx& c) override;
  void GetSubscriber(http::Ctx& c) override;
  void UpdateSubscriberChannel(http::Ctx& c) override;

 private:
  void AnswerTrigger(http::Ctx& c, const contract::TriggerNotificationRequest& req);
  void AnswerSubscriber(http::Ctx& c, const crypto::Uuid& userID);
  void AnswerChannelUpdate(http::Ctx& c, const contract::UpdateSubscriberChannelRequest& req);

  std::shared_ptr<NotificationService> service_;
};

std::shared_ptr<router::NotificationHandler> NewNotificationHandler(std::shared_ptr<NotificationService> service);

}  // namespace handler
