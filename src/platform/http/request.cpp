/*
 * Implements the request-side helpers: percent-decoding, a header list matched without regard to
 * case, a decoded query-string view, the per-request Ctx and the reason phrases of status codes.
 * Ctx ties them together. It reads the request's headers and its query, which it parses once on
 * first use, and holds the path parameters filled in by the router. It walks the handler chain
 * given to SetChain one step at a time through Next, until the chain ends or a step aborts. Its
 * write methods set the response status, mark it written and append to the body.
 */
#include "platform/http/request.hpp"

#include <strings.h>

#include "platform/json/json.hpp"

namespace http {

namespace {

// Compares with strncasecmp only when the lengths already match, so a longer name sharing a prefix
// never matches.
bool IEquals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

std::optional<std::string> PercentDecode(std::string_view s, bool plus_is_space) {
  auto hex = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%') {
      // An escape needs two more characters: "%4" at the end or "%zz" returns nullopt, while "%2F"
      // gives '/'.
      if (i + 2 >= s.size()) return std::nullopt;
      int hi = hex(s[i + 1]), lo = hex(s[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else if (c == '+' && plus_is_space) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

void Headers::Add(std::string name, std::string value) { items_.emplace_back(std::move(name), std::move(value)); }

// Every case-insensitive match is removed before appending, so the header moves to the end of the
// list.
void Headers::Set(std::string name, std::string value) {
  Remove(name);
  items_.emplace_back(std::move(name), std::move(value));
}

void Headers::Remove(std::string_view name) {
  std::erase_if(items_, [&](const auto& kv) { return IEquals(kv.first, name); });
}

// Returns a copy; an absent header and an empty value both give the empty text, so only Has tells
// them apart.
std::string Headers::Get(std::string_view name) const {
  for (const auto& [k, v] : items_) {
    if (IEquals(k, name)) return v;
  }
  return {};
}

bool Headers::Has(std::string_view name) const {
  for (const auto& kv : items_) {
    if (IEquals(kv.first, name)) return true;
  }
  return false;
}

// Example: "a=1&b&c=%zz&d=x;y" keeps a="1" and b="", and drops c for its bad escape and d for its
// ';'.
Query::Query(std::string_view raw) {
  while (!raw.empty()) {
    std::size_t amp = raw.find('&');
    std::string_view part = raw.substr(0, amp);
    raw = amp == std::string_view::npos ? std::string_view() : raw.substr(amp + 1);
    if (part.empty() || part.find(';') != std::string_view::npos) continue;
    std::size_t eq = part.find('=');
    auto key = PercentDecode(part.substr(0, eq), true);
    auto val = PercentDecode(eq == std::string_view::npos ? std::string_view() : part.substr(eq + 1), true);
    if (!key || !val) continue;
    // Bytes that are not UTF-8 are replaced, as in request bodies, so that no handler passes them on.
    pairs_.emplace_back(json::ReplaceInvalidUtf8(*key), json::ReplaceInvalidUtf8(*val));
  }
}

std::optional<std::string> Query::Get(std::string_view key) const {
  for (const auto& [k, v] : pairs_) {
    if (k == key) return v;
  }
  return std::nullopt;
}

std::vector<std::string> Query::All(std::string_view key) const {
  std::vector<std::string> out;
  for (const auto& [k, v] : pairs_) {
    if (k == key) out.push_back(v);
  }
  return out;
}

bool Query::Has(std::string_view key) const { return Get(key).has_value(); }

Ctx::Ctx(Request& rq, Response& rs) : req(rq), res(rs) {}

std::string Ctx::Param(std::string_view name) const {
  for (const auto& [k, v] : params) {
    if (k == name) return v;
  }
  return {};
}

const Query& Ctx::GetQuery() const {
  // The query is parsed once on first use and cached, so a later change to req.raw_query is not
  // seen.
  if (!query_) query_ = std::make_unique<Query>(req.raw_query);
  return *query_;
}

std::optional<std::string> Ctx::QueryValue(std::string_view key) const { return GetQuery().Get(key); }

// Each step runs while index_ points at it. A step that calls Next runs the rest itself and leaves
// index_ at the chain's end, so the outer loop stops. Abort sets index_ to kAbortIndex, beyond any
// chain's size, which stops the loop the same way.
void Ctx::Next() {
  ++index_;
  while (chain_ != nullptr && index_ >= 0 && index_ < static_cast<std::ptrdiff_t>(chain_->size())) {
    (*chain_)[static_cast<std::size_t>(index_)](*this);
    ++index_;
  }
}

// The body is appended, so repeated writes concatenate.
void Ctx::WriteJSON(int status, std::string body) {
  if (!res.headers.Has("Content-Type")) res.headers.Set("Content-Type", "application/json; charset=utf-8");
  SetStatus(status);
  res.body += body;
}

// Unlike WriteJSON, this always replaces the Content-Type.
void Ctx::WriteData(int status, std::string content_type, std::string body) {
  res.headers.Set("Content-Type", std::move(content_type));
  SetStatus(status);
  res.body += body;
}

std::string_view StatusText(int status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Request Entity Too Large";
    case 414: return "Request URI Too Long";
    case 415: return "Unsupported Media Type";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    default: return "";
  }
}

}  // namespace http
