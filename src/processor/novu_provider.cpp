/*
 * Provides the notification back end on top of the notification service client. Subscriber
 * creation reuses CreateSubscriberForUser. EnsureSubscriberExists looks the subscriber up first
 * and creates a placeholder only on a 404. SendNotification maps the payload onto a trigger event
 * addressed to the recipient id's string form. Every operation fails with "novu client not
 * initialized" when no client is held, and client failures are wrapped with an operation prefix.
 */
#include "processor/novu_provider.hpp"

#include <boost/json.hpp>

#include "processor/novu_processor.hpp"
#include "util/error.hpp"

namespace processor {
namespace {
constexpr int kStatusNotFound = 404;
}

NovuProvider::NovuProvider(std::shared_ptr<client::NovuClient> client, config::NovuConfig cfg)
    : client_(std::move(client)), config_(std::move(cfg)) {}

void NovuProvider::CreateSubscriber(const appctx::Context& ctx, const entities::User& user) {
  CreateSubscriberForUser(client_.get(), ctx, user);
}

void NovuProvider::EnsureSubscriberExists(const appctx::Context& ctx, const crypto::Uuid& userID) {
  if (!client_) throw util::Error("novu client not initialized");
  const std::string id = userID.String();
  try {
    // If the lookup returns without throwing, the subscriber exists and nothing is written.
    client_->GetSubscriber(ctx, id);
    return;
  } catch (const client::NovuError& e) {
    // Only a subscriber the service does not know is created: after any other failure a write
    // could overwrite a real subscriber's data with the placeholder.
    if (e.Status() != kStatusNotFound) throw util::Wrap("failed to ensure subscriber exists: ", e);
  }
  client::Subscriber s;
  // The placeholder carries only an e-mail built as the id, "@", and kPlaceholderEmailDomain.
  s.Email = id + "@" + kPlaceholderEmailDomain;
  try {
    client_->CreateSubscriber(ctx, id, s);
  } catch (const std::exception& e) {
    throw util::Wrap("failed to ensure subscriber exists: ", e);
  }
}

void NovuProvider::SendNotification(const appctx::Context& ctx, const NotificationPayload& payload) {
  if (!client_) throw util::Error("novu client not initialized");
  client::TriggerEvent ev;
  ev.Name = payload.EventName;
  // Recipients are addressed by the user id string, the same id under which subscribers are
  // created.
  ev.To = payload.RecipientID.String();
  ev.Payload = payload.Data;
  try {
    client_->Trigger(ctx, ev);
  } catch (const std::exception& e) {
    throw util::Wrap("failed to send notification: ", e);
  }
}

std::shared_ptr<NovuProvider> NewNovuProvider(const config::NovuConfig& cfg) {
  return NewNovuProvider(cfg, client::NewNovuClient(cfg));
}

std::shared_ptr<NovuProvider> NewNovuProvider(const config::NovuConfig& cfg, std::shared_ptr<client::NovuClient> client) {
  return std::make_shared<NovuProvider>(std::move(client), cfg);
}

}  // namespace processor
