#pragma once
// The small toolkit every handler uses to read a request and answer its failures.
//
//   auto id = PathUUID(c, "id", "invalid id");                  // 400 {"error":"invalid id",...}
//   if (!id) return;
//   auto req = BindJSON(c, contract::BindCreateLabelRequest, "invalid body");
//   if (!req) return;
//   try {
//     util::WriteSuccess(c, 201, contract::ToJson(service_->CreateLabel(c.context, *req)));
//   } catch (const std::exception& e) {
//     ServiceError(c, e, "MasterHandler::CreateLabel");          // logged, then 500 with its text
//   }
//
//   std::int64_t page = *QueryInt(c, "page", {.absent = 1, .invalid = 1});  // a bad value falls back
//   auto limit = QueryInt(c, "limit", {.emptyIsAbsent = true});              // a bad value: nullopt
//   if (!limit) return util::WriteError(c, 400, "invalid query parameters");
//
//   BindJSON(c, BindCreate, "invalid body", Reason::kAppended);  // 400 "invalid body: <why>"
//   BindJSON(c, BindCreate, [&](const json::BindError& e) { ...the group's own answer... });
//
// What differs between the route groups is a parameter: the texts and the answer of a refusal, the
// method named in the log line, the rule of a query integer. Where a group answers in a shape of its
// own (another body, a log line of its own), PathUUID and BindJSON take a callable instead of a text.
// Each helper that refuses has already answered: the handler only returns.
#include <concepts>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/crypto/uuid.hpp"
#include "platform/http/request.hpp"
#include "platform/json/json.hpp"

namespace handler {

// ---- path ids ----

// The path parameter `name` as a UUID. When it is not one, answers 400 with the text `error`
// (util::WriteError) and gives nullopt.
std::optional<crypto::Uuid> PathUUID(http::Ctx& c, std::string_view name, const std::string& error);

// The same, answering a bad id with `refuse()` (a group's own body or log line).
template <class Refuse>
  requires std::invocable<Refuse&>
std::optional<crypto::Uuid> PathUUID(http::Ctx& c, std::string_view name, Refuse&& refuse) {
  auto id = crypto::Uuid::Parse(c.Param(name));
  if (!id) refuse();
  return id;
}

// ---- JSON bodies ----

// Whether a refused body's answer names why: "invalid body" or "invalid body: <why>".
enum class Reason { kHidden, kAppended };

// A binder turns the parsed body into a request: `R bind(const json::Body&)`. It reports a wrong
// type, a missing field or a broken rule by throwing json::BindError with the text to show.
template <class Bind>
using Bound = std::invoke_result_t<Bind&, const json::Body&>;

// Parses the request body (json::Body::Parse: the size limit, the key rules, an empty body
// refused) and binds it with `bind`. When it does not bind, `refuse(error)` answers and the
// result is nullopt.
template <class Bind, class Refuse>
  requires std::invocable<Refuse&, const json::BindError&>
std::optional<Bound<Bind>> BindJSON(http::Ctx& c, Bind&& bind, Refuse&& refuse) {
  try {
    return bind(json::Body::Parse(c.req.body));
  } catch (const json::BindError& e) {
    refuse(e);
  }
  return std::nullopt;
}

// The same, answering a body that does not bind with 400 `error`, followed by ": <why>" when
// `reason` is Reason::kAppended.
void RefuseBody(http::Ctx& c, const json::BindError& e, const std::string& error, Reason reason);

template <class Bind>
std::optional<Bound<Bind>> BindJSON(http::Ctx& c, Bind&& bind, const std::string& error,
                                    Reason reason = Reason::kHidden) {
  return BindJSON(c, std::forward<Bind>(bind),
                  [&](const json::BindError& e) { RefuseBody(c, e, error, reason); });
}

// ---- failures of the layers below ----

// Logs the failure at error level under `method` ("MasterHandler::CreateLabel") with the line
// "<method> -> <what>", then answers 500 with the failure's own text.
void ServiceError(http::Ctx& c, const std::exception& e, std::string_view method, std::string_view what = "failed");

// ---- query integers ----

// How a route group reads a query integer. A value is a base-10 integer with at most one sign
// ("7", "+7", "-7") and nothing around it.
struct QueryIntRule {
  std::int64_t absent = 0;              // the key is missing (or empty, with emptyIsAbsent)
  std::optional<std::int64_t> invalid = std::nullopt;  // any other text; nullopt refuses it
  bool emptyIsAbsent = false;           // an empty value counts as missing, not as invalid
  bool saturate = false;                // beyond 64 bits: the nearest bound; else it is invalid
};

// The query value `key` under `rule`; nullopt only when the rule refuses the value (the caller
// answers).
std::optional<std::int64_t> QueryInt(const http::Ctx& c, std::string_view key, const QueryIntRule& rule);

// A flag: "1", "t", "T", "TRUE", "true", "True" and
// "0", "f", "F", "FALSE", "false", "False"; nullopt for any other text.
std::optional<bool> ParseBool(std::string_view s);

// ---- answers ----

// 200 {"message": message}.
void WriteMessage(http::Ctx& c, std::string message);

}  // namespace handler
