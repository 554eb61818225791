#pragma once
// A small blocking HTTP client on libcurl. Every call uses an easy handle of its own, so one Client
// may be shared by any number of threads; the Client itself only holds its options.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace httpclient {

using Header = std::pair<std::string, std::string>;

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<Header> headers;
  std::string body;  // sent as is (also an empty body for POST/PUT)
  // When set and raised while the exchange runs, the exchange is aborted.
  std::shared_ptr<std::atomic<bool>> cancel;
};

struct Response {
  long status = 0;
  std::vector<Header> headers;  // names as received, in order
  std::string body;
};

// The exchange did not complete (connection, time-out, cancellation, malformed answer).
// what() is the transport's own description of the cause; it never holds request headers.
class TransportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Options {
  // Bound on the whole exchange, connecting and reading the answer included.
  std::chrono::milliseconds timeout{std::chrono::seconds(30)};
  // Redirects followed (http and https targets only); 0 answers the redirect itself.
  long maxRedirects = 0;
  // Largest answer body accepted; a longer one fails the exchange. 0: no bound.
  std::size_t maxBodyBytes = 0;
};

class Client {
 public:
  explicit Client(Options opts = {});
  // Performs one exchange. Any status is a Response; only a failed exchange throws TransportError.
  Response Do(const Request& req) const;
  const Options& options() const { return opts_; }

 private:
  Options opts_;
};

}  // namespace httpclient
