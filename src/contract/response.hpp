#pragma once
// The answer envelopes shared by every handler.
#include <boost/json/value.hpp>
#include <boost/json/object.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace contract {

struct ResponseError {
  std::string code, entity, cause;
  const std::string& GetCode() const { return code; }
  const std::string& GetEntity() const { return entity; }
  const std::string& GetCause() const { return cause; }
  std::string String() const { return code + ": " + entity + ": " + cause; }
};

struct Response {
  bool success = false;
  boost::json::value data;  // null when none
  std::optional<std::vector<ResponseError>> errors;  // null when none
  bool GetSuccess() const { return success; }
  const std::optional<std::vector<ResponseError>>& GetErrors() const { return errors; }
};

struct ErrorResponse {
  std::string error, message;
  boost::json::object details;  // left out when empty
  int code = 0;
};

struct SuccessResponse {
  std::string message;
  boost::json::value data;  // left out when null
};

struct PaginationResponse {
  std::int64_t total_count = 0, page = 0, limit = 0, total_pages = 0;
};

boost::json::value ToJson(const ResponseError& e);
boost::json::value ToJson(const Response& r);
boost::json::value ToJson(const ErrorResponse& r);
boost::json::value ToJson(const SuccessResponse& r);
boost::json::value ToJson(const PaginationResponse& p);

Response BuildSuccessResponse(boost::json::value data);
Response BuildErrorResponse(std::vector<ResponseError> errors);
ResponseError NewResponseError(std::string code, std::string entity, std::string cause);
// total_pages: ceil(total / limit), at least 1. Saturates instead of overflowing; limit must be positive.
PaginationResponse CreatePaginationResponse(std::int64_t total, std::int64_t page, std::int64_t limit);

}  // namespace contract
