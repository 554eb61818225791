#pragma once
// The subscriber hook of user creation: registers a new user as a subscriber of the notification
// service.
#include <memory>

#include "appcontext/context.hpp"
#include "client/novu_client.hpp"
#include "config/config.hpp"
#include "entities/user.hpp"
#include "processor/user_processor.hpp"

namespace processor {

// The subscriber data of a user record: "userId", "email", "isActive", "createdAt" and, when the
// record carries departments, "departments" ({"id", "name", "code"} each, in the record's order).
boost::json::object SubscriberDataFromUser(const entities::User& user);

// Creates (or updates) the user's subscriber: {"firstName": name, "email": e-mail, "data": the
// subscriber data} under the user's id. Fails with "novu client not initialized" when `c` is null
// and with "failed to create subscriber: %w" when the call fails.
void CreateSubscriberForUser(const client::NovuClient* c, const appctx::Context& ctx, const entities::User& user);

class NovuProcessorImpl : public NovuProcessor {
 public:
  // client may be null (no API key configured): every operation then fails.
  NovuProcessorImpl(std::shared_ptr<client::NovuClient> client, config::NovuConfig cfg);

  void CreateSubscriber(const appctx::Context& ctx, const entities::User& user) override;

 private:
  std::shared_ptr<client::NovuClient> client_;
  config::NovuConfig config_;
};

// Builds its own client from the settings (none when the API key is empty).
std::shared_ptr<NovuProcessorImpl> NewNovuProcessor(const config::NovuConfig& cfg);
// Uses the given client (null: none).
std::shared_ptr<NovuProcessorImpl> NewNovuProcessor(const config::NovuConfig& cfg,
                                                    std::shared_ptr<client::NovuClient> client);

}  // namespace processor
