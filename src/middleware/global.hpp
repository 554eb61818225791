#pragma once
// The six global steps every request passes, in this order.
#include "platform/http/request.hpp"

namespace middleware {

void JsonAPI(http::Ctx& c);
void CorrelationID(http::Ctx& c);
void Recover(http::Ctx& c);
void HTTPStatLogger(http::Ctx& c);
void PopulateContext(http::Ctx& c);
void CORS(http::Ctx& c);

// The fixed cause of the panic answer.
inline constexpr const char* kPanicCause = "internal server error";

// Header readers.
std::string getAppID(const http::Ctx& c);
std::string getAppVersion(const http::Ctx& c);
std::string getAppType(const http::Ctx& c);
std::string getOrganizationID(const http::Ctx& c);
std::string getDepartmentID(const http::Ctx& c);
std::string getDeviceOS(const http::Ctx& c);
std::string getDevicePlatform(const http::Ctx& c);
std::string getUserLocale(const http::Ctx& c);

}  // namespace middleware
