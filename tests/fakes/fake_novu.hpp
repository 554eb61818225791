#pragma once
// An in-process stand-in for the notification service's REST interface, served on an ephemeral
// loopback port. It records every request and answers as the service documents:
//   GET  .../v1/subscribers/<id>   200 {"data": subscriber} or 404 for an unknown subscriber
//   POST .../v1/subscribers        201 {"data": subscriber} (creates or updates)
//   PUT  .../v1/subscribers/<id>   200 {"data": subscriber} or 404
//   POST .../v1/events/trigger     201 {"data": {"acknowledged": true, "status": "processed",
//                                                "transactionId": "..."}}
// A request without "Authorization: ApiKey <the expected key>" answers 401. Any route can be told
// to answer otherwise (a status with a body, an empty 2xx, a non-JSON body, a slow answer).
#include <boost/json.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fakes {

struct RecordedRequest {
  std::string method;
  std::string target;                          // as sent, query included
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;

  // The header's value, "" when absent (name in any case).
  std::string Header(const std::string& name) const;
  // The body parsed as JSON (null when empty; throws on malformed text).
  boost::json::value Json() const;
};

struct FakeReply {
  int status = 200;
  std::string body;
  std::chrono::milliseconds delay{0};  // waited before the answer is written
  std::string contentType = "application/json";
};

class FakeNovu {
 public:
  explicit FakeNovu(std::string apiKey = "test-api-key");
  ~FakeNovu();
  FakeNovu(const FakeNovu&) = delete;
  FakeNovu& operator=(const FakeNovu&) = delete;

  std::uint16_t Port() const { return port_; }
  // "http://127.0.0.1:<port>" (no version: the client adds it).
  std::string BaseURL() const;
  const std::string& APIKey() const { return apiKey_; }

  std::vector<RecordedRequest> Requests() const;
  void ClearRequests();

  // The service's subscribers, keyed by subscriber id.
  void AddSubscriber(const std::string& id, boost::json::object fields = {});
  std::optional<boost::json::object> Subscriber(const std::string& id) const;

  // Answers requests with this method whose path after the version segment starts with `route`
  // ("/subscribers", "/events/trigger") with `reply` instead, until cleared.
  void Override(const std::string& method, const std::string& route, FakeReply reply);
  void ClearOverrides();

 private:
  void AcceptLoop();
  void Serve(int fd);
  FakeReply Answer(const RecordedRequest& req);

  std::string apiKey_;
  int listenFd_ = -1;
  std::uint16_t port_ = 0;
  std::thread acceptor_;

  mutable std::mutex mu_;
  std::condition_variable stopCv_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
  std::vector<RecordedRequest> requests_;
  std::map<std::string, boost::json::object> subscribers_;
  struct Rule {
    std::string method, route;
    FakeReply reply;
  };
  std::vector<Rule> overrides_;
  int nextTransaction_ = 1;
};

}  // namespace fakes
