/*
 * Encodes the shared answer envelopes and builds them. BuildSuccessResponse and BuildErrorResponse
 * fill a Response whose ToJson always writes all three keys. CreatePaginationResponse works out
 * the page count.
 */
#include "contract/response.hpp"

#include <boost/json.hpp>

namespace contract {

boost::json::value ToJson(const ResponseError& e) {
  return boost::json::object{{"code", e.code}, {"entity", e.entity}, {"cause", e.cause}};
}

boost::json::value ToJson(const Response& r) {
  boost::json::object o;
  o["success"] = r.success;
  o["data"] = r.data;
  // "errors" is null for a success answer and an array, possibly empty, once errors have been set.
  if (r.errors) {
    boost::json::array a;
    for (const auto& e : *r.errors) a.push_back(ToJson(e));
    o["errors"] = std::move(a);
  } else {
    o["errors"] = nullptr;
  }
  return o;
}

boost::json::value ToJson(const ErrorResponse& r) {
  boost::json::object o;
  o["error"] = r.error;
  o["message"] = r.message;
  if (!r.details.empty()) o["details"] = r.details;
  o["code"] = r.code;
  return o;
}

boost::json::value ToJson(const SuccessResponse& r) {
  boost::json::object o;
  o["message"] = r.message;
  // "data" is dropped only when null; an empty object or array is still written.
  if (!r.data.is_null()) o["data"] = r.data;
  return o;
}

boost::json::value ToJson(const PaginationResponse& p) {
  return boost::json::object{
      {"total_count", p.total_count}, {"page", p.page}, {"limit", p.limit}, {"total_pages", p.total_pages}};
}

Response BuildSuccessResponse(boost::json::value data) {
  Response r;
  r.success = true;
  r.data = std::move(data);
  return r;
}

Response BuildErrorResponse(std::vector<ResponseError> errors) {
  Response r;
  r.success = false;
  r.errors = std::move(errors);
  return r;
}

ResponseError NewResponseError(std::string code, std::string entity, std::string cause) {
  return ResponseError{std::move(code), std::move(entity), std::move(cause)};
}

PaginationResponse CreatePaginationResponse(std::int64_t total, std::int64_t page, std::int64_t limit) {
  PaginationResponse p{total, page, limit, 1};
  // Example: total 25 and limit 10 give 25/10 = 2, plus 1 for the remainder, so 3 pages. A limit
  // of 0 or a total of 0 leaves the default of 1.
  if (limit > 0 && total > 0) {
    std::int64_t pages = total / limit + (total % limit != 0 ? 1 : 0);
    p.total_pages = pages > 0 ? pages : 1;
  }
  return p;
}

}  // namespace contract
