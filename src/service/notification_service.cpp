/*
 * Sends notifications and keeps subscriber records with an external notification client, using
 * user data from the user processor. Each trigger or channel update first checks that a client is
 * configured, then makes sure a subscriber record exists. The record is read from the client and
 * is created from the user's profile only when the client answers 404. ReadySubscriber turns a
 * missing client or any failure of that step into a message, so trigger and channel-update calls
 * report failures in their response, while GetSubscriber throws. Bulk triggering runs the single
 * trigger once per user and counts successes and failures.
 */
#include "service/notification_service.hpp"

#include <boost/json.hpp>

#include "platform/json/json.hpp"
#include "util/error.hpp"

namespace service {

namespace {

// The status that, coming from the client, marks a subscriber it does not know.
constexpr int kStatusNotFound = 404;
constexpr const char* kNotConfigured = "notification service not configured";

// A member of the service's answer as text: strings as they are, other values in their JSON form;
// null counts as absent (empty).
std::string PrintText(const boost::json::value* v) {
  // A string "abc" gives abc, the number 5 gives "5", true gives "true", and objects or arrays
  // give their serialized JSON.
  if (v == nullptr || v->is_null()) return "";
  if (v->is_string()) return std::string(v->get_string());
  return boost::json::serialize(*v);
}

// Reduces each role to an object with id, name and code.
boost::json::array RefList(const std::vector<contract::RoleResponse>& items) {
  boost::json::array a;
  for (const auto& it : items) {
    boost::json::object o;
    o["id"] = it.ID.String();
    o["name"] = it.Name;
    o["code"] = it.Code;
    a.push_back(std::move(o));
  }
  return a;
}

// Same shape as the role list, for departments.
boost::json::array RefList(const std::vector<contract::DepartmentResponse>& items) {
  boost::json::array a;
  for (const auto& it : items) {
    boost::json::object o;
    o["id"] = it.ID.String();
    o["name"] = it.Name;
    o["code"] = it.Code;
    a.push_back(std::move(o));
  }
  return a;
}

// The subscriber data written when a user becomes a subscriber through these routes.
boost::json::object SubscriberData(const contract::UserResponse& u) {
  // Roles and departments are added only when there are some; a missing department list counts as
  // empty.
  boost::json::object data;
  data["userId"] = u.ID.String();
  data["email"] = u.Email;
  data["isActive"] = u.IsActive;
  data["createdAt"] = u.CreatedAt.Rfc3339();
  if (!u.Roles.empty()) data["roles"] = RefList(u.Roles);
  if (u.Departments && !u.Departments->empty()) data["departments"] = RefList(*u.Departments);
  return data;
}

}  // namespace

// A null client means the service is not configured; the calls check for it before any use.
NotificationServiceImpl::NotificationServiceImpl(std::shared_ptr<client::NovuClient> client, config::NovuConfig cfg,
                                                 std::shared_ptr<processor::UserProcessorForNotification> userProcessor)
    : client_(std::move(client)), config_(std::move(cfg)), userProcessor_(std::move(userProcessor)) {}

// Returns the subscriber's stored "data" object, or an empty object when the answer has none. A
// subscriber unknown to the client is created first, and the data just written is returned, so
// callers can merge into it.
boost::json::object NotificationServiceImpl::EnsureSubscriberExists(const appctx::Context& ctx,
                                                                    const crypto::Uuid& userID) {
  const std::string id = userID.String();
  try {
    boost::json::value found = client_->GetSubscriber(ctx, id);
    const auto* o = found.if_object();
    const auto* data = o != nullptr ? o->if_contains("data") : nullptr;
    return data != nullptr && data->is_object() ? data->get_object() : boost::json::object{};
  } catch (const client::NovuError& e) {
    // Only a subscriber the service does not know is written: after any other failure a write
    // could overwrite a real subscriber.
    if (e.Status() != kStatusNotFound) throw;
  }

  contract::UserResponse user;
  try {
    // User lookup errors are wrapped with their step, so the caller can tell them apart from
    // client errors.
    user = userProcessor_->GetUserByID(ctx, userID);
  } catch (const std::exception& e) {
    throw util::Wrap("failed to get user data: ", e);
  }

  client::Subscriber s;
  s.FirstName = user.Name;
  s.Email = user.Email;
  s.Data = SubscriberData(user);
  try {
    client_->CreateSubscriber(ctx, id, s);
  } catch (const std::exception& e) {
    throw util::Wrap("failed to create subscriber: ", e);
  }
  // The data sent to the client is returned by move, so s.Data is not used after this.
  return std::move(s.Data);
}

std::optional<boost::json::object> NotificationServiceImpl::ReadySubscriber(const appctx::Context& ctx,
                                                                           const crypto::Uuid& userID,
                                                                           std::string& message) {
  // On failure the reason goes into message and nullopt is returned. An engaged result, even an
  // empty object, means the subscriber is ready.
  if (!client_) {
    message = kNotConfigured;
    return std::nullopt;
  }
  try {
    return EnsureSubscriberExists(ctx, userID);
  } catch (const std::exception& e) {
    message = std::string("failed to ensure subscriber exists: ") + e.what();
    return std::nullopt;
  }
}

contract::TriggerNotificationResponse NotificationServiceImpl::TriggerNotification(
    const appctx::Context& ctx, const contract::TriggerNotificationRequest& req) {
  contract::TriggerNotificationResponse res;
  // Without a ready subscriber, the response returns with only the message set.
  if (!ReadySubscriber(ctx, req.UserID, res.Message)) return res;

  // The recipient is always the user; a "subscriber_id" given in "to" is not used.
  boost::json::object to;
  to["subscriberId"] = req.UserID.String();
  // Email and phone are added only when non-empty, next to the subscriber id.
  if (req.To) {
    if (!req.To->Email.empty()) to["email"] = req.To->Email;
    if (!req.To->Phone.empty()) to["phone"] = req.To->Phone;
  }

  client::TriggerEvent ev;
  ev.Name = req.TemplateID;
  ev.To = std::move(to);
  if (req.TemplateData) {
    // The template data is copied and passed through json::SortKeys. With no template data the
    // payload is JSON null, not an empty object.
    ev.Payload = *req.TemplateData;
    json::SortKeys(ev.Payload);
  } else {
    ev.Payload = nullptr;
  }
  ev.Overrides = req.Overrides ? contract::ToJson(*req.Overrides) : boost::json::object{};

  boost::json::value result;
  try {
    result = client_->Trigger(ctx, ev);
  } catch (const std::exception& e) {
    res.Message = std::string("failed to trigger notification: ") + e.what();
    return res;
  }
  res.Success = true;
  res.Message = "notification triggered successfully";
  // The transaction id is read only from an object answer; a missing or null member leaves it
  // empty.
  if (const auto* o = result.if_object()) res.TransactionID = PrintText(o->if_contains("transactionId"));
  return res;
}

contract::BulkTriggerNotificationResponse NotificationServiceImpl::BulkTriggerNotification(
    const appctx::Context& ctx, const contract::BulkTriggerNotificationRequest& req) {
  contract::BulkTriggerNotificationResponse res;
  // With no client, every user is counted as failed and Results stays empty, with no per-user
  // messages.
  if (!client_) {
    res.TotalFailed = static_cast<std::int64_t>(req.UserIDs.size());
    return res;
  }
  for (const auto& userID : req.UserIDs) {
    contract::TriggerNotificationRequest one;
    one.UserID = userID;
    one.TemplateID = req.TemplateID;
    one.TemplateData = req.TemplateData;
    one.Overrides = req.Overrides;
    // Users are triggered one after another, and one user's failure does not stop the rest.
    auto r = TriggerNotification(ctx, one);

    contract::NotificationResult item;
    item.UserID = userID;
    item.Success = r.Success;
    if (r.Success) {
      item.TransactionID = r.TransactionID;
      ++res.TotalSent;
    } else {
      item.Error = r.Message;
      ++res.TotalFailed;
    }
    res.Results.push_back(std::move(item));
  }
  // An empty user list gives zero failures, so Success is true with nothing sent.
  res.Success = res.TotalFailed == 0;
  return res;
}

contract::GetSubscriberResponse NotificationServiceImpl::GetSubscriber(const appctx::Context& ctx,
                                                                       const crypto::Uuid& userID) {
  // Unlike the trigger calls, this call throws when no client is configured.
  if (!client_) throw util::Error(kNotConfigured);
  const std::string id = userID.String();

  boost::json::value result;
  try {
    // Any error from the first read, not only 404, leads to ensure-then-read. A non-404 error is
    // rethrown by EnsureSubscriberExists and surfaces as "failed to get or create subscriber".
    result = client_->GetSubscriber(ctx, id);
  } catch (const std::exception&) {
    try {
      EnsureSubscriberExists(ctx, userID);
    } catch (const std::exception& e) {
      throw util::Wrap("failed to get or create subscriber: ", e);
    }
    try {
      result = client_->GetSubscriber(ctx, id);
    } catch (const std::exception& e) {
      throw util::Wrap("failed to get subscriber after creation: ", e);
    }
  }

  contract::GetSubscriberResponse res;
  res.SubscriberID = id;
  const auto* o = result.if_object();
  // An answer that is not an object leaves only SubscriberID filled.
  if (o == nullptr) return res;
  res.Email = PrintText(o->if_contains("email"));
  res.FirstName = PrintText(o->if_contains("firstName"));
  res.LastName = PrintText(o->if_contains("lastName"));
  res.Phone = PrintText(o->if_contains("phone"));
  res.Avatar = PrintText(o->if_contains("avatar"));
  if (const auto* data = o->if_contains("data"); data != nullptr && data->is_object()) res.Data = data->get_object();
  // Entries that are not objects are skipped; each channel is named by its providerId.
  if (const auto* channels = o->if_contains("channels"); channels != nullptr && channels->is_array()) {
    for (const auto& ch : channels->get_array()) {
      const auto* c = ch.if_object();
      if (c == nullptr) continue;
      contract::ChannelCredentials cc;
      cc.Channel = PrintText(c->if_contains("providerId"));
      if (const auto* cred = c->if_contains("credentials"); cred != nullptr && cred->is_object()) {
        cc.Credentials = cred->get_object();
      }
      res.Channels.push_back(std::move(cc));
    }
  }
  return res;
}

contract::UpdateSubscriberChannelResponse NotificationServiceImpl::UpdateSubscriberChannel(
    const appctx::Context& ctx, const contract::UpdateSubscriberChannelRequest& req) {
  contract::UpdateSubscriberChannelResponse res;
  // The stored data from this step becomes the base of the update below.
  auto stored = ReadySubscriber(ctx, req.UserID, res.Message);
  if (!stored) return res;

  contract::UserResponse user;
  try {
    user = userProcessor_->GetUserByID(ctx, req.UserID);
  } catch (const std::exception& e) {
    res.Message = std::string("failed to get user data: ") + e.what();
    return res;
  }

  // The service replaces "data" as a whole: start from what it holds, so that the other channels'
  // credentials and the rest of the data stay, and replace only the user's fields and this channel.
  client::Subscriber s;
  s.FirstName = user.Name;
  s.Email = user.Email;
  s.Data = std::move(*stored);
  s.Data["userId"] = user.ID.String();
  s.Data["email"] = user.Email;
  s.Data["isActive"] = user.IsActive;
  s.Data["updatedAt"] = user.UpdatedAt.Rfc3339();
  // Without credentials, the key is set to JSON null rather than removed. A channel "sms" writes
  // the key "channel_sms".
  boost::json::value credentials = nullptr;
  if (req.Credentials) {
    credentials = *req.Credentials;
    json::SortKeys(credentials);
  }
  s.Data["channel_" + req.Channel] = std::move(credentials);
  try {
    // Any client error becomes the response message instead of an exception.
    client_->UpdateSubscriber(ctx, user.ID.String(), s);
  } catch (const std::exception& e) {
    res.Message = std::string("failed to update subscriber channel: ") + e.what();
    return res;
  }
  res.Success = true;
  res.Message = "subscriber channel updated successfully";
  return res;
}

std::shared_ptr<NotificationServiceImpl> NewNotificationService(
    const config::NovuConfig& cfg, std::shared_ptr<processor::UserProcessorForNotification> userProcessor) {
  // The client is built from the same config that is copied into the service.
  return std::make_shared<NotificationServiceImpl>(client::NewNovuClient(cfg), cfg, std::move(userProcessor));
}

}  // namespace service
