/*
 * Serves a fake notification REST service on a loopback socket it binds itself. An acceptor thread
 * starts one worker thread per connection. Each worker reads one request, records it, asks Answer
 * for the reply and closes the connection. One mutex guards the recorded requests, the subscriber
 * table, the overrides and the stop flag, so tests can inspect and reconfigure the fake while
 * workers run. Destruction sets the stop flag and wakes delayed workers. It then unblocks accept
 * and joins the acceptor first, then the workers.
 */
#include "fakes/fake_novu.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace fakes {
namespace {

// Lower-cases byte by byte. The cast to unsigned char keeps bytes above 127 valid input for
// std::tolower.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Strips leading spaces and tabs and trailing spaces, tabs and CR, so " ApiKey k\r" becomes
// "ApiKey k". An all-blank line gives "".
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  size_t e = s.find_last_not_of(" \t\r");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// Supplies the reason phrase for the status line. Unlisted codes get a generic word, which HTTP
// clients ignore.
const char* Reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 422: return "Unprocessable Entity";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

void SendAll(int fd, const std::string& data) {
  size_t off = 0;
  while (off < data.size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE that
    // would kill the test process.
    ssize_t n = ::send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
    if (n <= 0) return;  // the client went away (a timed-out caller)
    off += static_cast<size_t>(n);
  }
}

FakeReply JsonReply(int status, const boost::json::value& v) {
  FakeReply r;
  r.status = status;
  r.body = boost::json::serialize(v);
  return r;
}

// Builds the error body shape the routes answer with: statusCode, message and the request path
// without its query.
FakeReply ErrorReply(int status, const std::string& message, const std::string& path) {
  return JsonReply(status, boost::json::object{{"statusCode", status}, {"message", message}, {"path", path}});
}

}  // namespace

std::string RecordedRequest::Header(const std::string& name) const {
  // Header names are stored lower-cased by Serve, so lowering the asked name makes the lookup
  // case-insensitive.
  auto it = headers.find(Lower(name));
  return it == headers.end() ? std::string() : it->second;
}

boost::json::value RecordedRequest::Json() const {
  // An empty body parses to null rather than throwing. Routes that need an object then answer 422,
  // not 400.
  if (body.empty()) return nullptr;
  return boost::json::parse(body);
}

FakeNovu::FakeNovu(std::string apiKey) : apiKey_(std::move(apiKey)) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (listenFd_ < 0) throw std::runtime_error("fake notification service: socket failed");
  int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port. getsockname below reads back the one chosen, and
  // BaseURL uses it.
  addr.sin_port = 0;
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(listenFd_, 64) != 0) {
    ::close(listenFd_);
    throw std::runtime_error("fake notification service: bind/listen failed");
  }
  socklen_t len = sizeof(addr);
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // The acceptor starts only after port_ is set, because BaseURL may be called as soon as the
  // constructor returns.
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

FakeNovu::~FakeNovu() {
  {
    std::lock_guard<std::mutex> lk(mu_);
    stopping_ = true;
  }
  // Wakes workers waiting out a reply delay; their wait predicate sees stopping_ and they answer
  // at once.
  stopCv_.notify_all();
  ::shutdown(listenFd_, SHUT_RDWR);
  ::close(listenFd_);
  // The acceptor is joined before the workers are taken, so no thread can be added to workers_
  // after the swap.
  acceptor_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> lk(mu_);
    // The list is swapped out and joined without holding mu_, because finishing workers still need
    // mu_ to record and answer.
    workers.swap(workers_);
  }
  for (auto& t : workers) t.join();
}

std::string FakeNovu::BaseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<RecordedRequest> FakeNovu::Requests() const {
  std::lock_guard<std::mutex> lk(mu_);
  return requests_;
}

void FakeNovu::ClearRequests() {
  std::lock_guard<std::mutex> lk(mu_);
  requests_.clear();
}

void FakeNovu::AddSubscriber(const std::string& id, boost::json::object fields) {
  std::lock_guard<std::mutex> lk(mu_);
  fields["subscriberId"] = id;
  subscribers_[id] = std::move(fields);
}

std::optional<boost::json::object> FakeNovu::Subscriber(const std::string& id) const {
  std::lock_guard<std::mutex> lk(mu_);
  auto it = subscribers_.find(id);
  if (it == subscribers_.end()) return std::nullopt;
  return it->second;
}

void FakeNovu::Override(const std::string& method, const std::string& route, FakeReply reply) {
  std::lock_guard<std::mutex> lk(mu_);
  overrides_.push_back(Rule{method, route, std::move(reply)});
}

void FakeNovu::ClearOverrides() {
  std::lock_guard<std::mutex> lk(mu_);
  overrides_.clear();
}

void FakeNovu::AcceptLoop() {
  for (;;) {
    // After the destructor's shutdown, accept fails and the stop flag ends the loop. A connection
    // accepted just as stopping begins is closed unserved.
    int fd = ::accept(listenFd_, nullptr, nullptr);
    std::lock_guard<std::mutex> lk(mu_);
    if (stopping_) {
      if (fd >= 0) ::close(fd);
      return;
    }
    if (fd < 0) continue;
    // Worker threads are kept until destruction, so each connection made costs one joinable thread
    // for the fake's lifetime.
    workers_.emplace_back([this, fd] { Serve(fd); });
  }
}

void FakeNovu::Serve(int fd) {
  // The 5-second receive timeout stops a silent client from holding the worker, and so the
  // destructor's join, indefinitely.
  timeval tv{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));

  std::string buf;
  char chunk[4096];
  size_t headEnd;
  // Reads until the blank line that ends the head. Bytes read past it already belong to the body
  // and are kept in buf.
  while ((headEnd = buf.find("\r\n\r\n")) == std::string::npos) {
    ssize_t n = ::recv(fd, chunk, sizeof(chunk), 0);
    if (n <= 0) {
      ::close(fd);
      return;
    }
    buf.append(chunk, static_cast<size_t>(n));
  }

  RecordedRequest req;
  std::string head = buf.substr(0, headEnd);
  size_t lineEnd = head.find("\r\n");
  std::string requestLine = head.substr(0, lineEnd);
  size_t sp1 = requestLine.find(' ');
  size_t sp2 = requestLine.find(' ', sp1 + 1);
  // The request line is split at its first two spaces, so "GET /v1/x HTTP/1.1" gives method "GET"
  // and target "/v1/x".
  req.method = requestLine.substr(0, sp1);
  req.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
  size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
  while (pos < head.size()) {
    size_t e = head.find("\r\n", pos);
    if (e == std::string::npos) e = head.size();
    std::string line = head.substr(pos, e - pos);
    if (auto colon = line.find(':'); colon != std::string::npos) {
      // Each header line is split at its first colon. "Content-Type:  application/json" becomes
      // key "content-type" and value "application/json". A repeated name keeps the last value.
      req.headers[Lower(Trim(line.substr(0, colon)))] = Trim(line.substr(colon + 1));
    }
    pos = e + 2;
  }
  size_t contentLength = 0;
  if (auto it = req.headers.find("content-length"); it != req.headers.end()) {
    contentLength = static_cast<size_t>(std::stoul(it->second));
  }
  // The body starts with whatever arrived with the head, then reads continue until Content-Length
  // is reached or the peer stops sending.
  req.body = buf.substr(headEnd + 4);
  while (req.body.size() < contentLength) {
    ssize_t n = ::recv(fd, chunk, sizeof(chunk), 0);
    if (n <= 0) break;
    req.body.append(chunk, static_cast<size_t>(n));
  }

  {
    std::lock_guard<std::mutex> lk(mu_);
    // The request is recorded before it is answered, so overridden, unauthorised and unknown
    // routes all show in Requests.
    requests_.push_back(req);
  }
  FakeReply reply = Answer(req);
  if (reply.delay.count() > 0) {
    std::unique_lock<std::mutex> lk(mu_);
    // Waits out the delay unless the fake is being destroyed; the predicate also absorbs spurious
    // wakeups.
    stopCv_.wait_for(lk, reply.delay, [this] { return stopping_; });
  }

  std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + Reason(reply.status) + "\r\n";
  // Content-Type is sent only with a body, so an overridden empty 2xx carries just Content-Length:
  // 0.
  if (!reply.body.empty()) out += "Content-Type: " + reply.contentType + "\r\n";
  out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
  out += reply.body;
  SendAll(fd, out);
  ::shutdown(fd, SHUT_WR);
  ::close(fd);
}

FakeReply FakeNovu::Answer(const RecordedRequest& req) {
  // The route is the path after "/v1" with its slash kept: target "/api/v1/subscribers/ab?x=1"
  // gives path "/api/v1/subscribers/ab" and route "/subscribers/ab". A path without "/v1/" gives
  // an empty route.
  std::string path = req.target.substr(0, req.target.find('?'));
  size_t v = path.find("/v1/");
  std::string route = v == std::string::npos ? std::string() : path.substr(v + 3);

  std::lock_guard<std::mutex> lk(mu_);
  // Overrides are checked before the API key, in the order added, with a prefix match. The first
  // matching rule wins, so an override on "/subscribers" also answers "/subscribers/ab".
  for (const Rule& r : overrides_) {
    if (r.method == req.method && route.rfind(r.route, 0) == 0) return r.reply;
  }
  if (req.Header("authorization") != "ApiKey " + apiKey_) {
    return ErrorReply(401, "Unauthorized", path);
  }

  const std::string subscribers = "/subscribers";
  if (route == subscribers && req.method == "POST") {
    boost::json::value body;
    try {
      body = req.Json();
    } catch (const std::exception&) {
      return ErrorReply(400, "Invalid JSON body", path);
    }
    const boost::json::object* o = body.if_object();
    const boost::json::value* id = o ? o->if_contains("subscriberId") : nullptr;
    if (id == nullptr || !id->is_string() || id->as_string().empty()) {
      return ErrorReply(422, "subscriberId should not be empty", path);
    }
    // operator[] creates an unknown subscriber, and the loop merges the posted fields over an
    // existing one. A repeated POST therefore updates instead of failing.
    boost::json::object& stored = subscribers_[std::string(id->as_string())];
    for (const auto& kv : *o) stored[kv.key()] = kv.value();
    return JsonReply(201, boost::json::object{{"data", stored}});
  }
  // The size check makes "/subscribers/" with no id fall through to the final 404. Methods other
  // than GET and PUT on an id also end there.
  if (route.rfind(subscribers + "/", 0) == 0 && route.size() > subscribers.size() + 1) {
    std::string id = route.substr(subscribers.size() + 1);
    auto it = subscribers_.find(id);
    if (req.method == "GET") {
      if (it == subscribers_.end()) return ErrorReply(404, "Subscriber not found", path);
      return JsonReply(200, boost::json::object{{"data", it->second}});
    }
    if (req.method == "PUT") {
      if (it == subscribers_.end()) return ErrorReply(404, "Subscriber not found", path);
      boost::json::value body;
      try {
        body = req.Json();
      } catch (const std::exception&) {
        return ErrorReply(400, "Invalid JSON body", path);
      }
      if (const boost::json::object* o = body.if_object()) {
        // A PUT body that is not an object changes nothing but still answers 200 with the stored
        // subscriber.
        for (const auto& kv : *o) it->second[kv.key()] = kv.value();
      }
      return JsonReply(200, boost::json::object{{"data", it->second}});
    }
  }
  if (route == "/events/trigger" && req.method == "POST") {
    boost::json::value body;
    try {
      body = req.Json();
    } catch (const std::exception&) {
      return ErrorReply(400, "Invalid JSON body", path);
    }
    const boost::json::object* o = body.if_object();
    if (o == nullptr || !o->contains("name") || !o->contains("to")) {
      return ErrorReply(422, "name and to are required", path);
    }
    // Transaction ids count up from txn-1 over the fake's lifetime and are not reset by
    // ClearRequests.
    std::string tx = "txn-" + std::to_string(nextTransaction_++);
    return JsonReply(201, boost::json::object{
                              {"data", {{"acknowledged", true}, {"status", "processed"}, {"transactionId", tx}}}});
  }
  return ErrorReply(404, "Cannot " + req.method + " " + path, path);
}

}  // namespace fakes
