#pragma once
// The notification back end on the notification service's REST interface.
#include <memory>

#include "client/novu_client.hpp"
#include "config/config.hpp"
#include "processor/notification_processor.hpp"

namespace processor {

// Domain of the placeholder e-mail address of subscribers created without one (a reserved domain
// that never receives mail).
inline constexpr const char* kPlaceholderEmailDomain = "placeholder.invalid";

class NovuProvider : public NotificationProvider {
 public:
  // client may be null (no API key configured): every operation then fails with
  // "novu client not initialized".
  NovuProvider(std::shared_ptr<client::NovuClient> client, config::NovuConfig cfg);

  // As NovuProcessorImpl::CreateSubscriber.
  void CreateSubscriber(const appctx::Context& ctx, const entities::User& user) override;
  // Reads the subscriber; only when the service answers 404 creates it with the placeholder
  // e-mail address alone. Any other failure of the read, or a failed creation, fails with
  // "failed to ensure subscriber exists: %w".
  void EnsureSubscriberExists(const appctx::Context& ctx, const crypto::Uuid& userID) override;
  // Triggers the workflow for the recipient ("to" = the subscriber id as a JSON string).
  // Fails with "failed to send notification: %w".
  void SendNotification(const appctx::Context& ctx, const NotificationPayload& payload) override;

 private:
  std::shared_ptr<client::NovuClient> client_;
  config::NovuConfig config_;
};

// Builds its own client from the settings (none when the API key is empty).
std::shared_ptr<NovuProvider> NewNovuProvider(const config::NovuConfig& cfg);
// Uses the given client (null: none).
std::shared_ptr<NovuProvider> NewNovuProvider(const config::NovuConfig& cfg, std::shared_ptr<client::NovuClient> client);

}  // namespace processor
