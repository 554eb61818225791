#pragma once
// The project's own plain HTTP types. Only the server files see Beast; everything else sees these.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "appcontext/context.hpp"

namespace http {

// The longest header name or value the server reads or sends (the wire format of the HTTP engine
// keeps field lengths in 16 bits). Longer request fields answer 431.
inline constexpr std::size_t kMaxHeaderFieldBytes = 65533;

// Header list with case-insensitive lookup; the first value of a repeated header wins on Get.
class Headers {
 public:
  void Add(std::string name, std::string value);
  // Replaces every value of the header with one.
  void Set(std::string name, std::string value);
  void Remove(std::string_view name);
  // First value, or the empty text.
  std::string Get(std::string_view name) const;
  bool Has(std::string_view name) const;
  const std::vector<std::pair<std::string, std::string>>& All() const { return items_; }

 private:
  std::vector<std::pair<std::string, std::string>> items_;
};

struct Request {
  std::string method;     // "GET", "POST", ...
  std::string target;     // raw request target as received
  std::string path;       // decoded path, without the query
  std::string raw_query;  // raw query text after "?", empty when none
  Headers headers;
  std::string body;
  std::string remote_addr;
};

struct Response {
  int status = 200;
  Headers headers;
  std::string body;
  bool written = false;  // a status or body was written
};

// A value of the query string: first value of the key after decoding; pairs whose escapes do not
// decode are skipped one by one instead of rejecting the whole query. Invalid UTF-8 in keys and
// values is replaced with U+FFFD.
class Query {
 public:
  explicit Query(std::string_view raw);
  std::optional<std::string> Get(std::string_view key) const;
  std::vector<std::string> All(std::string_view key) const;
  bool Has(std::string_view key) const;

 private:
  std::vector<std::pair<std::string, std::string>> pairs_;
};

class Ctx;
using HandlerFunc = std::function<void(Ctx&)>;
using HandlersChain = std::vector<HandlerFunc>;

// The per-request object: the request, the response, path parameters, the caller context
// (request-context values, key store, cancellation) and the position in the chain of steps.
class Ctx {
 public:
  Ctx(Request& req, Response& res);

  Request& req;
  Response& res;
  // The request's context; steps add values by replacing it (SetValue).
  appctx::Context context;

  void SetValue(std::string key, std::string value) { context = context.WithValue(std::move(key), std::move(value)); }

  // Path parameter by name (empty when absent).
  std::string Param(std::string_view name) const;
  // Query-string value (first), nullopt when absent.
  std::optional<std::string> QueryValue(std::string_view key) const;
  const Query& GetQuery() const;
  // Request header, first value, empty when absent.
  std::string Header(std::string_view name) const { return req.headers.Get(name); }

  // Runs the rest of the chain.
  void Next();
  // Stops the chain after the current step.
  void Abort() { index_ = kAbortIndex; }
  bool IsAborted() const { return index_ >= kAbortIndex; }

  // Writing answers. JSON answers keep a Content-Type already set (the global chain sets
  // "application/json"), else set it.
  void SetStatus(int status) { res.status = status; res.written = true; }
  void WriteJSON(int status, std::string body);
  // WriteJSON + Abort.
  void AbortWithJSON(int status, std::string body) { WriteJSON(status, std::move(body)); Abort(); }
  void WriteData(int status, std::string content_type, std::string body);
  void AbortWithStatus(int status) { SetStatus(status); Abort(); }

  // Engine internals.
  void SetChain(const HandlersChain* chain) { chain_ = chain; index_ = -1; }
  std::vector<std::pair<std::string, std::string>> params;

 private:
  static constexpr std::ptrdiff_t kAbortIndex = 1 << 20;
  const HandlersChain* chain_ = nullptr;
  std::ptrdiff_t index_ = -1;
  mutable std::unique_ptr<Query> query_;
};

// Decodes %XX escapes ("+" as a blank when plus_is_space, as in query strings). nullopt on a
// malformed escape.
std::optional<std::string> PercentDecode(std::string_view s, bool plus_is_space);

// Standard reason phrase of a status ("OK", "Not Found"); empty for unknown codes.
std::string_view StatusText(int status);

}  // namespace http
