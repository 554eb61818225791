/*
 * Answers the notification routes by binding JSON bodies, calling NotificationService and writing
 * the result with util::WriteJSON. Errors are shaped as {"error": text}. The current-user routes
 * take the user id from the request context, never from the body, and answer 401 when it is nil.
 * The other routes take the id from the path or the body. Three Answer methods hold the shared
 * service-call step, so the routes differ only in how the request is built.
 */
#include "handler/notification_handler.hpp"

#include <boost/json.hpp>
#include <optional>

#include "handler/helpers.hpp"
#include "platform/json/json.hpp"
#include "util/response.hpp"

namespace handler {

namespace {

void WriteErrorText(http::Ctx& c, int status, const std::string& text) {
  util::WriteJSON(c, status, boost::json::object{{"error", text}});
}

// A service that reports Success false is answered 400 with success false and its message, not
// treated as an exception.
void WriteFailure(http::Ctx& c, const std::string& message) {
  boost::json::object o;
  o["success"] = false;
  o["message"] = message;
  util::WriteJSON(c, 400, o);
}

// Binds the body with `binder`; on failure answers 400 {"error": text} and returns nullopt.
template <class F>
auto Bind(http::Ctx& c, F&& binder) {
  return BindJSON(c, std::forward<F>(binder), [&c](const json::BindError& e) { WriteErrorText(c, 400, e.what()); });
}

// The caller placed in the request by the authentication guard; answers 401 when there is none.
std::optional<crypto::Uuid> Caller(http::Ctx& c) {
  // A nil id stands for a missing login, so such a request gets 401 before its body is read.
  crypto::Uuid id = appctx::FromRequestContext(c.context).UserID;
  if (id.IsNil()) {
    WriteErrorText(c, 401, "user not authenticated");
    return std::nullopt;
  }
  return id;
}

}  // namespace

void NotificationHandlerImpl::AnswerTrigger(http::Ctx& c, const contract::TriggerNotificationRequest& req) {
  try {
    auto res = service_->TriggerNotification(c.context, req);
    // Three outcomes: Success false gives 400 through WriteFailure, success gives 200 with the
    // whole result, and any exception gives 500 with its text.
    if (!res.Success) return WriteFailure(c, res.Message);
    util::WriteJSON(c, 200, contract::ToJson(res));
  } catch (const std::exception& e) {
    WriteErrorText(c, 500, e.what());
  }
}

void NotificationHandlerImpl::AnswerSubscriber(http::Ctx& c, const crypto::Uuid& userID) {
  try {
    util::WriteJSON(c, 200, contract::ToJson(service_->GetSubscriber(c.context, userID)));
  } catch (const std::exception& e) {
    WriteErrorText(c, 500, e.what());
  }
}

void NotificationHandlerImpl::AnswerChannelUpdate(http::Ctx& c, const contract::UpdateSubscriberChannelRequest& req) {
  try {
    auto res = service_->UpdateSubscriberChannel(c.context, req);
    if (!res.Success) return WriteFailure(c, res.Message);
    util::WriteJSON(c, 200, contract::ToJson(res));
  } catch (const std::exception& e) {
    WriteErrorText(c, 500, e.what());
  }
}

void NotificationHandlerImpl::TriggerNotificationForCurrentUser(http::Ctx& c) {
  auto caller = Caller(c);
  if (!caller) return;
  auto req = Bind(c, [&](const json::Body& b) {
    contract::TriggerNotificationRequest r;
    // The user comes from the caller, not the body, so the body cannot name another user. A
    // missing template_id becomes empty text and is left for the service to judge.
    r.UserID = *caller;
    r.TemplateID = b.Str("template_id").value_or("");
    r.TemplateData = b.Map("template_data");
    r.Overrides = contract::BindNotificationOverrides(b);
    return r;
  });
  if (!req) return;
  AnswerTrigger(c, *req);
}

void NotificationHandlerImpl::GetCurrentUserSubscriber(http::Ctx& c) {
  auto caller = Caller(c);
  if (!caller) return;
  AnswerSubscriber(c, *caller);
}

void NotificationHandlerImpl::UpdateCurrentUserSubscriberChannel(http::Ctx& c) {
  auto caller = Caller(c);
  if (!caller) return;
  auto req = Bind(c, [&](const json::Body& b) {
    contract::UpdateSubscriberChannelRequest r;
    r.UserID = *caller;
    r.Channel = b.Str("channel").value_or("");
    r.Credentials = b.Map("credentials");
    return r;
  });
  if (!req) return;
  AnswerChannelUpdate(c, *req);
}

void NotificationHandlerImpl::TriggerNotification(http::Ctx& c) {
  auto req = Bind(c, contract::BindTriggerNotificationRequest);
  if (!req) return;
  AnswerTrigger(c, *req);
}

void NotificationHandlerImpl::BulkTriggerNotification(http::Ctx& c) {
  auto req = Bind(c, contract::BindBulkTriggerNotificationRequest);
  if (!req) return;
  try {
    util::WriteJSON(c, 200, contract::ToJson(service_->BulkTriggerNotification(c.context, *req)));
  } catch (const std::exception& e) {
    WriteErrorText(c, 500, e.what());
  }
}

void NotificationHandlerImpl::GetSubscriber(http::Ctx& c) {
  // A malformed path id is answered 400 {"error": "invalid user ID"} by the callback.
  auto id = PathUUID(c, "userId", [&c] { WriteErrorText(c, 400, "invalid user ID"); });
  if (!id) return;
  AnswerSubscriber(c, *id);
}

void NotificationHandlerImpl::UpdateSubscriberChannel(http::Ctx& c) {
  // Here the user id is whatever the body binder reads, unlike in
  // UpdateCurrentUserSubscriberChannel.
  auto req = Bind(c, contract::BindUpdateSubscriberChannelRequest);
  if (!req) return;
  AnswerChannelUpdate(c, *req);
}

// Returned as the router's interface type, so callers see only the route methods.
std::shared_ptr<router::NotificationHandler> NewNotificationHandler(std::shared_ptr<NotificationService> service) {
  return std::make_shared<NotificationHandlerImpl>(std::move(service));
}

}  // namespace handler
