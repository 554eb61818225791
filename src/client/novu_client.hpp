#pragma once
// REST client of the notification service. Every request carries "Content-Type: application/json"
// and "Authorization: ApiKey <key>"; each exchange is bounded by a time-out (20 s by default). The
// API key is sent in that header only: it never appears in an error text.
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "appcontext/context.hpp"
#include "config/config.hpp"
#include "platform/httpclient/http_client.hpp"
#include "util/error.hpp"

namespace client {

// The service's own domain: a base address holding it immediately followed by "/v" is already
// versioned and used unchanged.
inline constexpr std::string_view kNovuDomain = "novu.co";
inline constexpr std::chrono::milliseconds kNovuTimeout = std::chrono::seconds(20);

// A failed call. Status() is the answer's status (300 or more), or 0 when the exchange itself
// failed or the answer could not be decoded.
class NovuError : public util::Error {
 public:
  NovuError(const std::string& msg, int status) : util::Error(msg), status_(status) {}
  int Status() const noexcept { return status_; }

 private:
  int status_;
};

// The subscriber object. Empty texts and an empty data object are left out.
struct Subscriber {
  std::string FirstName, LastName, Email, Phone, Avatar;
  boost::json::object Data;
};

// The workflow trigger. "overrides" and "actor" are sent when present (an empty object included);
// "transactionId" when not empty.
struct TriggerEvent {
  std::string Name;
  boost::json::value To;
  boost::json::value Payload;
  std::optional<boost::json::value> Overrides;
  std::string TransactionID;
  std::optional<boost::json::value> Actor;
};

// The effective base address for a configured one (see NovuClient).
std::string EffectiveBaseURL(std::string_view configured);

class NovuClient {
 public:
  NovuClient(const config::NovuConfig& cfg, std::chrono::milliseconds timeout);

  // Each call returns the member "data" of the answer (null for an empty answer body or when the
  // answer has no such member) and throws NovuError on failure:
  //   "failed to execute request: <cause>"                    network failure or time-out
  //   "request was not successful, status code <n>, <body>"  status 300 or more
  //   "unable to unmarshal response body: <cause>"           an answer body that is not a JSON object

  // POST subscribers: the subscriber object merged with "subscriberId", keys in byte order.
  boost::json::value CreateSubscriber(const appctx::Context& ctx, const std::string& subscriberID,
                                      const Subscriber& s) const;
  // GET subscribers/<id>.
  boost::json::value GetSubscriber(const appctx::Context& ctx, const std::string& subscriberID) const;
  // PUT subscribers/<id>: the subscriber object alone.
  boost::json::value UpdateSubscriber(const appctx::Context& ctx, const std::string& subscriberID,
                                      const Subscriber& s) const;
  // POST events/trigger.
  boost::json::value Trigger(const appctx::Context& ctx, const TriggerEvent& e) const;

  const std::string& BaseURL() const { return base_; }

 private:
  boost::json::value Call(const appctx::Context& ctx, const std::string& method,
                          std::initializer_list<std::string_view> segments, const std::string* body) const;
  std::string Redact(std::string text) const;

  std::string apiKey_;
  std::string base_;
  httpclient::Client http_;
};

// A client for the settings, or nullptr when no API key is configured (no request is ever made).
std::shared_ptr<NovuClient> NewNovuClient(const config::NovuConfig& cfg,
                                          std::chrono::milliseconds timeout = kNovuTimeout);

}  // namespace client
