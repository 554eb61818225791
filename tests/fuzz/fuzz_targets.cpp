/*
 * Feeds arbitrary bytes to the request-head parser and query reader, the JSON body binder, and the
 * multipart form parser. Each entry point catches only the error type its parser uses for bad
 * input. Any other exception therefore escapes to the caller, and sanitizer faults surface as
 * crashes. Results are read and then discarded, so the parsers' output paths are exercised as well
 * as their input checks.
 */
#include "fuzz_targets.hpp"

#include <boost/json.hpp>
#include <string>
#include <string_view>

#include "platform/http/multipart.hpp"
#include "platform/http/request.hpp"
#include "platform/http/server.hpp"
#include "platform/json/json.hpp"

namespace fuzz {

namespace {

std::string_view View(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Reads every key of a bound body with each accessor; wrong types throw BindError, nothing else.
void ReadAll(const json::Body& b, int depth) {
  // Every accessor is tried on every key, so each type check meets every kind of value the input
  // holds.
  for (const auto& kv : b.object()) {
    std::string_view key = kv.key();
    auto attempt = [&](auto read) {
      try {
        read();
      } catch (const json::BindError&) {
      }
    };
    attempt([&] { (void)b.Str(key); });
    attempt([&] { (void)b.Int(key); });
    attempt([&] { (void)b.Number(key); });
    attempt([&] { (void)b.Bool(key); });
    attempt([&] { (void)b.Uuid(key); });
    attempt([&] { (void)b.Time(key); });
    attempt([&] { (void)b.StrList(key); });
    attempt([&] { (void)b.UuidList(key); });
    attempt([&] { (void)b.IntList(key); });
    attempt([&] { (void)b.Map(key); });
    // Recursion stops below four levels so deeply nested input cannot exhaust the stack through
    // ReadAll itself.
    if (depth < 4) {
      attempt([&] {
        if (auto o = b.Object(key)) ReadAll(*o, depth + 1);
      });
      attempt([&] {
        if (auto l = b.ObjectList(key)) {
          for (const auto& o : *l) ReadAll(o, depth + 1);
        }
      });
    }
  }
  (void)json::Encode(boost::json::value(b.object()));
}

}  // namespace

int RequestHead(const std::uint8_t* data, std::size_t size) {
  http::Request req;
  // A non-zero result means the bytes did not parse as a request; only parsed requests go on to
  // query reading.
  if (http::ParseRequestBytes(View(data, size), req, 1 << 20, 1 << 20) != 0) return 0;
  http::Query q(req.raw_query);
  for (const auto& key : {"search", "root_path", "page", "limit"}) {
    if (auto v = q.Get(key)) (void)json::Encode(boost::json::value(*v));
  }
  (void)req.headers.Get("Content-Type");
  return 0;
}

int JsonBinder(const std::uint8_t* data, std::size_t size) {
  try {
    ReadAll(json::Body::Parse(View(data, size)), 0);
  } catch (const json::BindError&) {
  }
  return 0;
}

int Multipart(const std::uint8_t* data, std::size_t size) {
  std::string_view in = View(data, size);
  std::string type = "multipart/form-data; boundary=XyZ";
  constexpr std::string_view kPrefix = "Content-Type: ";
  if (in.starts_with(kPrefix)) {
    auto eol = in.find('\n');
    // The type runs from after the prefix to the newline: for "Content-Type: a/b\nX", eol is 17
    // and the length is 17 - 14 = 3, giving "a/b". A CR before the newline stays in the type.
    type = std::string(in.substr(kPrefix.size(), eol == std::string_view::npos ? eol : eol - kPrefix.size()));
    in = eol == std::string_view::npos ? std::string_view() : in.substr(eol + 1);
  }
  // The parts are views into body, so body must outlive form; passing `in` directly would tie the
  // form to the caller's buffer instead.
  const std::string body(in);  // the form refers into the body: it lives as long as the form
  try {
    auto form = http::multipart::Parse(type, body);
    std::size_t sum = 0;
    for (const auto& p : form.parts) {
      for (char c : p.data) sum += static_cast<unsigned char>(c);
      sum += p.name.size() + p.file_name.size() + p.content_type.size();
    }
    (void)form.File("file");
    (void)form.Value("title");
    // The mask is always zero, so the target returns 0 while the reads of every part's data stay
    // in use.
    return static_cast<int>(sum & 0);
  } catch (const http::multipart::Error&) {
  }
  return 0;
}

}  // namespace fuzz
