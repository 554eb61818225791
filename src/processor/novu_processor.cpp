/*
 * Turns a user record into a subscriber of the notification service. SubscriberDataFromUser builds
 * the JSON data block, and CreateSubscriberForUser wraps that block with the name and e-mail and
 * sends it under the user's id string. NovuProcessorImpl holds an optional client and routes its
 * CreateSubscriber through the shared helper. Its factories either build the client from the
 * settings or take one that is passed in.
 */
#include "processor/novu_processor.hpp"

#include <boost/json.hpp>

#include "platform/json/json.hpp"
#include "util/error.hpp"

namespace processor {

boost::json::object SubscriberDataFromUser(const entities::User& user) {
  boost::json::object data;
  data["userId"] = user.ID.String();
  data["email"] = user.Email;
  data["isActive"] = user.IsActive;
  data["createdAt"] = user.CreatedAt.Rfc3339();
  // The "departments" key is written only when the user has at least one department.
  if (!user.Departments.empty()) {
    boost::json::array deps;
    for (const auto& d : user.Departments) {
      boost::json::object o;
      o["id"] = d.ID.String();
      o["name"] = d.Name;
      o["code"] = d.Code;
      deps.push_back(std::move(o));
    }
    data["departments"] = std::move(deps);
  }
  return data;
}

void CreateSubscriberForUser(const client::NovuClient* c, const appctx::Context& ctx, const entities::User& user) {
  // A null client fails here, before any request is built.
  if (c == nullptr) throw util::Error("novu client not initialized");
  client::Subscriber s;
  s.FirstName = user.Name;
  s.Email = user.Email;
  s.Data = SubscriberDataFromUser(user);
  try {
    // The subscriber id is the user id's string form, the same id later used as the notification
    // recipient.
    c->CreateSubscriber(ctx, user.ID.String(), s);
  } catch (const std::exception& e) {
    throw util::Wrap("failed to create subscriber: ", e);
  }
}

NovuProcessorImpl::NovuProcessorImpl(std::shared_ptr<client::NovuClient> client, config::NovuConfig cfg)
    : client_(std::move(client)), config_(std::move(cfg)) {}

void NovuProcessorImpl::CreateSubscriber(const appctx::Context& ctx, const entities::User& user) {
  // get() yields null when no client was configured, which the helper turns into the "not
  // initialized" error.
  CreateSubscriberForUser(client_.get(), ctx, user);
}

std::shared_ptr<NovuProcessorImpl> NewNovuProcessor(const config::NovuConfig& cfg) {
  // Delegates to the two-argument factory with a client built from the same settings.
  return NewNovuProcessor(cfg, client::NewNovuClient(cfg));
}

std::shared_ptr<NovuProcessorImpl> NewNovuProcessor(const config::NovuConfig& cfg,
                                                    std::shared_ptr<client::NovuClient> client) {
  return std::make_shared<NovuProcessorImpl>(std::move(client), cfg);
}

}  // namespace processor
