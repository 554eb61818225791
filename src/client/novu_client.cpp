/*
 * Sends JSON requests to the notification service's REST API and turns the answers into values and
 * its failures into NovuError. Each public call builds its body with Boost.JSON. Call then joins
 * the path segments onto the effective base address and sends the request with the context's
 * cancel flag. It returns the answer's data member. Error texts built from the exception, the
 * status and the answer body pass through Redact, which replaces each occurrence of the API key.
 */
#include "client/novu_client.hpp"

#include <boost/json.hpp>
#include <boost/url.hpp>

#include <algorithm>

#include "platform/json/json.hpp"

namespace client {
namespace {

// Adds one path segment to a URL with exactly one slash before it.
void JoinSegment(boost::urls::url& u, std::string_view segment) {
  std::string path(u.encoded_path());
  while (!path.empty() && path.back() == '/') path.pop_back();
  // Example: path "/api/" and segment "v1" give "/api/v1". Encoding with pchars escapes any "/"
  // inside the segment, so an ID containing one stays a single segment.
  path += '/';
  path += boost::urls::encode(segment, boost::urls::pchars);
  u.set_encoded_path(path);
}

boost::urls::url ParseBase(std::string_view configured) {
  auto parsed = boost::urls::parse_uri(configured);
  if (parsed) return boost::urls::url(*parsed);
  // An unparsable configured base falls back to the default address.
  return boost::urls::url(boost::urls::parse_uri(config::kDefaultNovuBaseURL).value());
}

void PutText(boost::json::object& o, std::string_view key, const std::string& v) {
  if (!v.empty()) o[key] = v;
}

}  // namespace

std::string EffectiveBaseURL(std::string_view configured) {
  auto parsed = boost::urls::parse_uri(configured);
  // Example: a base whose text contains "novu.co/v" followed by a version is returned as parsed; a
  // base whose path is "/api" becomes ".../api/v1".
  if (parsed) {
    std::string versioned = std::string(kNovuDomain) + "/v";
    if (configured.find(versioned) != std::string_view::npos) return std::string(parsed->buffer());
  }
  boost::urls::url u = ParseBase(configured);
  JoinSegment(u, "v1");
  return std::string(u.buffer());
}

NovuClient::NovuClient(const config::NovuConfig& cfg, std::chrono::milliseconds timeout)
    : apiKey_(cfg.APIKey), base_(EffectiveBaseURL(cfg.BaseURL)), http_(httpclient::Options{timeout}) {}

std::shared_ptr<NovuClient> NewNovuClient(const config::NovuConfig& cfg, std::chrono::milliseconds timeout) {
  if (cfg.APIKey.empty()) return nullptr;
  return std::make_shared<NovuClient>(cfg, timeout);
}

std::string NovuClient::Redact(std::string text) const {
  if (apiKey_.empty()) return text;
  for (size_t pos = text.find(apiKey_); pos != std::string::npos; pos = text.find(apiKey_, pos)) {
    text.replace(pos, apiKey_.size(), "[redacted]");
    // The search resumes after the 10-character marker just inserted, so the marker text itself is
    // never searched again.
    pos += 10;
  }
  return text;
}

boost::json::value NovuClient::Call(const appctx::Context& ctx, const std::string& method,
                                    std::initializer_list<std::string_view> segments,
                                    const std::string* body) const {
  // base_ was produced from a URL buffer in the constructor, so parsing it again here succeeds.
  boost::urls::url u(boost::urls::parse_uri(base_).value());
  for (std::string_view s : segments) JoinSegment(u, s);

  httpclient::Request req;
  req.method = method;
  req.url = std::string(u.buffer());
  req.headers = {{"Content-Type", "application/json"}, {"Authorization", "ApiKey " + apiKey_}};
  if (body != nullptr) req.body = *body;
  req.cancel = ctx.CancelFlag();

  httpclient::Response res;
  try {
    res = http_.Do(req);
  } catch (const std::exception& e) {
    throw NovuError(Redact("failed to execute request: " + std::string(e.what())), 0);
  }
  // Redirects count as failures too: any status of 300 or more throws with the answer body in the
  // text.
  if (res.status >= 300) {
    throw NovuError(Redact("request was not successful, status code " + std::to_string(res.status) + ", " +
                           res.body),
                    static_cast<int>(res.status));
  }
  if (res.body.empty()) return nullptr;

  boost::system::error_code ec;
  boost::json::value decoded = boost::json::parse(res.body, ec);
  if (ec) throw NovuError(Redact("unable to unmarshal response body: " + ec.message()), 0);
  // A JSON null answer is treated the same as an empty body.
  if (decoded.is_null()) return nullptr;
  if (!decoded.is_object()) {
    throw NovuError("unable to unmarshal response body: the answer is not a JSON object", 0);
  }
  if (const boost::json::value* data = decoded.as_object().if_contains("data")) return *data;
  return nullptr;
}

boost::json::value NovuClient::CreateSubscriber(const appctx::Context& ctx, const std::string& subscriberID,
                                                const Subscriber& s) const {
  // Keys in byte order; nested objects as given.
  boost::json::object o;
  // boost::json::object keeps insertion order, so this sequence of insertions is the key order of
  // the encoded body.
  PutText(o, "avatar", s.Avatar);
  if (!s.Data.empty()) o["data"] = s.Data;
  PutText(o, "email", s.Email);
  PutText(o, "firstName", s.FirstName);
  PutText(o, "lastName", s.LastName);
  PutText(o, "phone", s.Phone);
  o["subscriberId"] = subscriberID;
  std::string body = json::Encode(o);
  return Call(ctx, "POST", {"subscribers"}, &body);
}

boost::json::value NovuClient::GetSubscriber(const appctx::Context& ctx, const std::string& subscriberID) const {
  return Call(ctx, "GET", {"subscribers", subscriberID}, nullptr);
}

boost::json::value NovuClient::UpdateSubscriber(const appctx::Context& ctx, const std::string& subscriberID,
                                                const Subscriber& s) const {
  boost::json::object o;
  PutText(o, "firstName", s.FirstName);
  PutText(o, "lastName", s.LastName);
  PutText(o, "email", s.Email);
  PutText(o, "phone", s.Phone);
  PutText(o, "avatar", s.Avatar);
  if (!s.Data.empty()) o["data"] = s.Data;
  std::string body = json::Encode(o);
  return Call(ctx, "PUT", {"subscribers", subscriberID}, &body);
}

boost::json::value NovuClient::Trigger(const appctx::Context& ctx, const TriggerEvent& e) const {
  boost::json::object o;
  o["name"] = e.Name;
  o["to"] = e.To;
  o["payload"] = e.Payload;
  if (e.Overrides) o["overrides"] = *e.Overrides;
  PutText(o, "transactionId", e.TransactionID);
  if (e.Actor) o["actor"] = *e.Actor;
  std::string body = json::Encode(o);
  return Call(ctx, "POST", {"events", "trigger"}, &body);
}

}  // namespace client
