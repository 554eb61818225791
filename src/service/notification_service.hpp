#pragma once
// The notification use cases of the /notifications routes, over a notification-service client of
// their own and the user processor. Keeps no state between calls; nothing is logged or retried.
#include <boost/json/object.hpp>
#include <memory>
#include <optional>
#include <string>

#include "client/novu_client.hpp"
#include "config/config.hpp"
#include "handler/notification_handler.hpp"
#include "processor/user_processor.hpp"

namespace service {

class NotificationServiceImpl : public handler::NotificationService {
 public:
  // client is null when no API key is configured (every operation then reports
  // "notification service not configured" and no request is made).
  NotificationServiceImpl(std::shared_ptr<client::NovuClient> client, config::NovuConfig cfg,
                          std::shared_ptr<processor::UserProcessorForNotification> userProcessor);

  contract::BulkTriggerNotificationResponse BulkTriggerNotification(
      const appctx::Context& ctx, const contract::BulkTriggerNotificationRequest& req) override;
  contract::GetSubscriberResponse GetSubscriber(const appctx::Context& ctx, const crypto::Uuid& userID) override;
  contract::TriggerNotificationResponse TriggerNotification(const appctx::Context& ctx,
                                                            const contract::TriggerNotificationRequest& req) override;
  contract::UpdateSubscriberChannelResponse UpdateSubscriberChannel(
      const appctx::Context& ctx, const contract::UpdateSubscriberChannelRequest& req) override;

 private:
  // Creates the user's subscriber (name, e-mail and data from the user store) when the service
  // answers the read with 404; any other failed read is thrown unchanged. Gives the subscriber's
  // "data" as the service now holds it (empty when it holds none).
  boost::json::object EnsureSubscriberExists(const appctx::Context& ctx, const crypto::Uuid& userID);
  // EnsureSubscriberExists for a trigger or a channel update; nullopt with `message` set when
  // there is no client or the subscriber cannot be made sure of.
  std::optional<boost::json::object> ReadySubscriber(const appctx::Context& ctx, const crypto::Uuid& userID,
                                                     std::string& message);

  std::shared_ptr<client::NovuClient> client_;
  config::NovuConfig config_;
  std::shared_ptr<processor::UserProcessorForNotification> userProcessor_;
};

std::shared_ptr<NotificationServiceImpl> NewNotificationService(
    const config::NovuConfig& cfg, std::shared_ptr<processor::UserProcessorForNotification> userProcessor);

}  // namespace service
