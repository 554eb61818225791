/*
 * Binds notification request bodies into contract records and encodes the answers and the override
 * object back to JSON. The binders read every member as optional: missing texts become "", a
 * missing user_id a default Uuid, and a missing user_ids list an empty vector. Both trigger
 * binders share BindNotificationOverrides. The encoders write texts through PutText, so empty
 * strings vanish, and map-valued fields through SortedMap, so their keys come out in byte order.
 */
#include "contract/notification.hpp"

#include <boost/json.hpp>

#include "platform/json/json.hpp"

namespace contract {

namespace {

// Skipping empty values means a reader cannot tell "" from an absent key.
void PutText(boost::json::object& o, std::string_view key, const std::string& v) {
  if (!v.empty()) o[key] = v;
}

// An absent key reads as "", the same as an empty string.
std::string Text(const json::Body& b, std::string_view key) { return b.Str(key).value_or(""); }

// A string-keyed map as answered: keys in byte order.
boost::json::value SortedMap(const boost::json::object& m) {
  // The map is copied into a fresh value first, so sorting never reorders the caller's object.
  boost::json::value v = m;
  json::SortKeys(v);
  return v;
}

}  // namespace

std::optional<NotificationOverrides> BindNotificationOverrides(const json::Body& b) {
  auto ov = b.Object("overrides");
  // A missing "overrides" gives nullopt. A present but empty object gives an engaged
  // NotificationOverrides with every channel unset.
  if (!ov) return std::nullopt;
  NotificationOverrides o;
  // A channel is set only when its member is an object. Inside it, missing texts become "", so
  // {"email": {}} yields an EmailOverride whose three texts are all empty.
  if (auto e = ov->Object("email")) o.Email = EmailOverride{Text(*e, "subject"), Text(*e, "body"), Text(*e, "from")};
  if (auto s = ov->Object("sms")) o.SMS = SMSOverride{Text(*s, "content"), Text(*s, "from")};
  if (auto i = ov->Object("in_app")) o.InApp = InAppOverride{Text(*i, "content")};
  if (auto p = ov->Object("push")) o.Push = PushOverride{Text(*p, "title"), Text(*p, "content")};
  if (auto c = ov->Object("chat")) o.Chat = ChatOverride{Text(*c, "content")};
  return o;
}

TriggerNotificationRequest BindTriggerNotificationRequest(const json::Body& b) {
  TriggerNotificationRequest r;
  // A missing user_id binds to a default-constructed Uuid, not to an error.
  r.UserID = b.Uuid("user_id").value_or(crypto::Uuid{});
  r.TemplateID = Text(b, "template_id");
  r.TemplateData = b.Map("template_data");
  if (auto to = b.Object("to")) r.To = NotificationTo{Text(*to, "email"), Text(*to, "phone"), Text(*to, "subscriber_id")};
  r.Overrides = BindNotificationOverrides(b);
  return r;
}

BulkTriggerNotificationRequest BindBulkTriggerNotificationRequest(const json::Body& b) {
  BulkTriggerNotificationRequest r;
  r.TemplateID = Text(b, "template_id");
  // A missing user_ids list binds to an empty vector, the same as [].
  r.UserIDs = b.UuidList("user_ids").value_or(std::vector<crypto::Uuid>{});
  r.TemplateData = b.Map("template_data");
  r.Overrides = BindNotificationOverrides(b);
  return r;
}

UpdateSubscriberChannelRequest BindUpdateSubscriberChannelRequest(const json::Body& b) {
  UpdateSubscriberChannelRequest r;
  r.UserID = b.Uuid("user_id").value_or(crypto::Uuid{});
  r.Channel = Text(b, "channel");
  r.Credentials = b.Map("credentials");
  return r;
}

// Only engaged channels are written. An engaged channel whose texts are all empty still appears as
// an empty object, e.g. "sms": {}.
boost::json::object ToJson(const NotificationOverrides& o) {
  boost::json::object out;
  if (o.Email) {
    boost::json::object e;
    PutText(e, "subject", o.Email->Subject);
    PutText(e, "body", o.Email->Body);
    PutText(e, "from", o.Email->From);
    out["email"] = std::move(e);
  }
  if (o.SMS) {
    boost::json::object s;
    PutText(s, "content", o.SMS->Content);
    PutText(s, "from", o.SMS->From);
    out["sms"] = std::move(s);
  }
  if (o.InApp) {
    boost::json::object i;
    PutText(i, "content", o.InApp->Content);
    out["in_app"] = std::move(i);
  }
  if (o.Push) {
    boost::json::object p;
    PutText(p, "title", o.Push->Title);
    PutText(p, "content", o.Push->Content);
    out["push"] = std::move(p);
  }
  if (o.Chat) {
    boost::json::object c;
    PutText(c, "content", o.Chat->Content);
    out["chat"] = std::move(c);
  }
  return out;
}

boost::json::value ToJson(const TriggerNotificationResponse& r) {
  boost::json::object o;
  o["success"] = r.Success;
  PutText(o, "transaction_id", r.TransactionID);
  PutText(o, "message", r.Message);
  return o;
}

boost::json::value ToJson(const NotificationResult& r) {
  boost::json::object o;
  o["user_id"] = json::FromUuid(r.UserID);
  o["success"] = r.Success;
  PutText(o, "transaction_id", r.TransactionID);
  PutText(o, "error", r.Error);
  return o;
}

boost::json::value ToJson(const BulkTriggerNotificationResponse& r) {
  boost::json::object o;
  o["success"] = r.Success;
  o["total_sent"] = r.TotalSent;
  o["total_failed"] = r.TotalFailed;
  // An empty result list drops the "results" key entirely rather than writing [].
  if (!r.Results.empty()) {
    boost::json::array a;
    for (const auto& res : r.Results) a.push_back(ToJson(res));
    o["results"] = std::move(a);
  }
  return o;
}

boost::json::value ToJson(const ChannelCredentials& r) {
  boost::json::object o;
  o["channel"] = r.Channel;
  // Absent credentials are written as an explicit null. Present ones are written with their keys
  // sorted.
  o["credentials"] = r.Credentials ? SortedMap(*r.Credentials) : boost::json::value(nullptr);
  return o;
}

boost::json::value ToJson(const GetSubscriberResponse& r) {
  boost::json::object o;
  o["subscriber_id"] = r.SubscriberID;
  o["email"] = r.Email;
  o["first_name"] = r.FirstName;
  o["last_name"] = r.LastName;
  PutText(o, "phone", r.Phone);
  PutText(o, "avatar", r.Avatar);
  // Unlike credentials, absent subscriber data drops the key instead of writing null.
  if (r.Data) o["data"] = SortedMap(*r.Data);
  if (!r.Channels.empty()) {
    boost::json::array a;
    for (const auto& ch : r.Channels) a.push_back(ToJson(ch));
    o["channels"] = std::move(a);
  }
  return o;
}

boost::json::value ToJson(const UpdateSubscriberChannelResponse& r) {
  boost::json::object o;
  o["success"] = r.Success;
  PutText(o, "message", r.Message);
  return o;
}

}  // namespace contract
