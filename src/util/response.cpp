/*
 * Writes HTTP answers as JSON: the envelope with a status picked from its first error, a success
 * envelope around given data, or a plain error body. Every path ends in the context's WriteJSON
 * with text from json::Encode.
 */
#include "util/response.hpp"

#include <boost/json.hpp>

#include "constant/constant.hpp"
#include "logger/logger.hpp"
#include "platform/json/json.hpp"

namespace util {

void HandleResponse(http::Ctx& c, const contract::Response& r, std::string_view method) {
  int status = 200;
  if (!r.success) {
    status = 500;
    // Only the first error's code picks the status; a failure with no errors, or with an unmapped
    // code, stays 500.
    if (r.errors && !r.errors->empty()) {
      auto it = constant::HttpErrorMap.find(r.errors->front().code);
      if (it != constant::HttpErrorMap.end()) status = it->second;
    }
  }
  WriteResponse(c, r, status, method);
}

void WriteResponse(http::Ctx& c, const contract::Response& r, int status, std::string_view method) {
  c.SetStatus(status);
  std::string body;
  try {
    body = json::Encode(contract::ToJson(r));
  } catch (const std::exception& e) {
    // When encoding throws, the failure is logged and nothing is written after SetStatus.
    logger::FromContext(c.context).Error(std::string(method) + "unable to marshal json response" + e.what());
    return;
  }
  c.WriteJSON(status, std::move(body));
}

void WriteJSON(http::Ctx& c, int status, const boost::json::value& v) { c.WriteJSON(status, json::Encode(v)); }

void WriteSuccess(http::Ctx& c, int status, const boost::json::value& data) {
  WriteJSON(c, status, contract::ToJson(contract::BuildSuccessResponse(data)));
}

void WriteError(http::Ctx& c, int status, std::string error, std::string message) {
  contract::ErrorResponse r;
  r.error = std::move(error);
  r.message = std::move(message);
  r.code = status;
  WriteJSON(c, status, contract::ToJson(r));
}

}  // namespace util
