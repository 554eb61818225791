#pragma once
// Requests and answers of the notification routes. These routes answer with the bare records (no
// envelope).
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/crypto/uuid.hpp"

namespace json { class Body; }

namespace contract {

// "email", "phone", "subscriber_id" (each optional).
struct NotificationTo {
  std::string Email;
  std::string Phone;
  std::string SubscriberID;
};

// Per-channel overrides. Empty texts are left out when encoded.
struct EmailOverride {
  std::string Subject, Body, From;  // "subject", "body", "from"
};
struct SMSOverride {
  std::string Content, From;  // "content", "from"
};
struct InAppOverride {
  std::string Content;  // "content"
};
struct PushOverride {
  std::string Title, Content;  // "title", "content"
};
struct ChatOverride {
  std::string Content;  // "content"
};

// "email", "sms", "in_app", "push", "chat"; each member left out when not given.
struct NotificationOverrides {
  std::optional<EmailOverride> Email;
  std::optional<SMSOverride> SMS;
  std::optional<InAppOverride> InApp;
  std::optional<PushOverride> Push;
  std::optional<ChatOverride> Chat;
};

// Body of POST /notifications/trigger: "user_id", "template_id", "template_data", "to", "overrides".
// None is required: an absent "user_id" is the nil UUID.
struct TriggerNotificationRequest {
  crypto::Uuid UserID;
  std::string TemplateID;
  std::optional<boost::json::object> TemplateData;
  std::optional<NotificationTo> To;
  std::optional<NotificationOverrides> Overrides;
};

// Body of POST /notifications/bulk-trigger: "template_id", "user_ids", "template_data", "overrides".
struct BulkTriggerNotificationRequest {
  std::string TemplateID;
  std::vector<crypto::Uuid> UserIDs;
  std::optional<boost::json::object> TemplateData;
  std::optional<NotificationOverrides> Overrides;
};

// Body of PUT /notifications/subscribers/channel: "user_id", "channel", "credentials".
struct UpdateSubscriberChannelRequest {
  crypto::Uuid UserID;
  std::string Channel;
  std::optional<boost::json::object> Credentials;
};

// "success", "transaction_id" (left out when empty), "message" (left out when empty).
struct TriggerNotificationResponse {
  bool Success = false;
  std::string TransactionID;
  std::string Message;
};

// "user_id", "success", "transaction_id" and "error" (both left out when empty).
struct NotificationResult {
  crypto::Uuid UserID;
  bool Success = false;
  std::string TransactionID;
  std::string Error;
};

// "success", "total_sent", "total_failed", "results" (left out when empty).
struct BulkTriggerNotificationResponse {
  bool Success = false;
  std::int64_t TotalSent = 0;
  std::int64_t TotalFailed = 0;
  std::vector<NotificationResult> Results;
};

// "channel", "credentials" (null when the service gave none).
struct ChannelCredentials {
  std::string Channel;
  std::optional<boost::json::object> Credentials;
};

// "subscriber_id", "email", "first_name", "last_name", "phone" and "avatar" (left out when empty),
// "data" (left out when absent), "channels" (left out when empty).
struct GetSubscriberResponse {
  std::string SubscriberID;
  std::string Email;
  std::string FirstName;
  std::string LastName;
  std::string Phone;
  std::string Avatar;
  std::optional<boost::json::object> Data;
  std::vector<ChannelCredentials> Channels;
};

// "success", "message" (left out when empty).
struct UpdateSubscriberChannelResponse {
  bool Success = false;
  std::string Message;
};

// Binding (throws json::BindError on a value of the wrong type or a malformed UUID).
TriggerNotificationRequest BindTriggerNotificationRequest(const json::Body& b);
BulkTriggerNotificationRequest BindBulkTriggerNotificationRequest(const json::Body& b);
UpdateSubscriberChannelRequest BindUpdateSubscriberChannelRequest(const json::Body& b);
// The "overrides" member of a body (nullopt when absent or null).
std::optional<NotificationOverrides> BindNotificationOverrides(const json::Body& b);

// The overrides object sent to the notification service: one member per given override.
boost::json::object ToJson(const NotificationOverrides& o);
boost::json::value ToJson(const TriggerNotificationResponse& r);
boost::json::value ToJson(const NotificationResult& r);
boost::json::value ToJson(const BulkTriggerNotificationResponse& r);
boost::json::value ToJson(const ChannelCredentials& r);
boost::json::value ToJson(const GetSubscriberResponse& r);
boost::json::value ToJson(const UpdateSubscriberChannelResponse& r);

}  // namespace contract
