#pragma once
// Writing answers: the envelope with its status, and the plain failure bodies.
#include <boost/json/fwd.hpp>
#include <string>
#include <string_view>

#include "contract/response.hpp"
#include "platform/http/request.hpp"

namespace util {

// Status 200 for a successful envelope, else the status of the first error's code (500 when unknown).
void HandleResponse(http::Ctx& c, const contract::Response& r, std::string_view method);
void WriteResponse(http::Ctx& c, const contract::Response& r, int status, std::string_view method);

// Encodes any value with the project's JSON rules and writes it with the status.
void WriteJSON(http::Ctx& c, int status, const boost::json::value& v);
// {"success":true,"data":...,"errors":null} with the status.
void WriteSuccess(http::Ctx& c, int status, const boost::json::value& data);
// {"error": text, "message": "", "code": status}.
void WriteError(http::Ctx& c, int status, std::string error, std::string message = "");

}  // namespace util
