/*
 * Provides the request-wide middleware steps: JSON content type, correlation id, exception
 * recovery, access logging, copying client headers into the context, and CORS. Each step takes the
 * request Ctx, does its work and calls c.Next() to run the rest of the chain. Recover and
 * HTTPStatLogger wrap c.Next() so they can act on what later handlers did or threw. CORS ends the
 * chain early for preflight requests.
 */
#include "middleware/global.hpp"

#include <cxxabi.h>
#include <execinfo.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "appcontext/context.hpp"
#include "contract/response.hpp"
#include "logger/logger.hpp"
#include "platform/crypto/random.hpp"
#include "platform/crypto/uuid.hpp"
#include "util/response.hpp"

namespace middleware {

namespace {

std::string StackTrace() {
  void* frames[64];
  // Captures at most 64 frames. backtrace_symbols returns one malloc'd block, released with free;
  // if it returns null, each frame prints as "?".
  int n = backtrace(frames, 64);
  char** syms = backtrace_symbols(frames, n);
  std::string out;
  for (int i = 0; i < n; ++i) {
    out += syms ? syms[i] : "?";
    out += "\n";
  }
  std::free(syms);
  return out;
}

std::string CurrentExceptionText() {
  // Rethrows the exception being handled so its type can be inspected; this works only inside a
  // catch handler, which is where Recover calls it.
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    const std::type_info* t = abi::__cxa_current_exception_type();
    // For a non-standard exception the text is the type's name() as the implementation gives it.
    return t ? std::string("exception of type ") + t->name() : "unknown exception";
  }
}

// A random (version 4) UUID for a request's correlation id. The bytes come from a per-thread reserve
// that the secure generator refills 256 ids at a time, instead of one generator call (with its
// fork check) per request.
crypto::Uuid CorrelationUuid() {
  // 16 bytes per UUID times 256 ids.
  constexpr std::size_t kReserve = 16 * 256;
  thread_local std::string reserve;
  // Starting at kReserve forces a refill on each thread's first call.
  thread_local std::size_t used = kReserve;
  if (used == kReserve) {
    reserve = crypto::RandomBytes(kReserve);
    used = 0;
  }
  crypto::Uuid u;
  std::memcpy(u.bytes.data(), reserve.data() + used, u.bytes.size());
  used += u.bytes.size();
  // Keeps the low nibble and sets the high nibble to 4: 0xA7 becomes 0x47.
  u.bytes[6] = static_cast<std::uint8_t>((u.bytes[6] & 0x0f) | 0x40);  // version 4
  // Keeps the low six bits and sets the top two to 10: 0xF3 becomes 0xB3.
  u.bytes[8] = static_cast<std::uint8_t>((u.bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
  return u;
}

}  // namespace

void JsonAPI(http::Ctx& c) {
  c.res.headers.Set("Content-Type", "application/json");
  c.Next();
}

void CorrelationID(http::Ctx& c) {
  // A client-supplied debug-id is reused as given and echoed back in the response header.
  std::string id = c.Header("debug-id");
  if (id.empty()) id = CorrelationUuid().String();
  c.res.headers.Set("debug-id", id);
  c.SetValue(std::string(appctx::kCorrelationID), std::move(id));
  c.Next();
}

void Recover(http::Ctx& c) {
  try {
    c.Next();
  } catch (...) {
    // Both the text and the stack are gathered inside the catch, while the exception is still
    // current.
    std::string what = CurrentExceptionText();
    std::string trace = StackTrace();
    logger::NonContext().Errorf(nullptr, "Recovered from panic map[error:" + what + " stack_trace:" + trace + "]");
    std::cerr << "panic: " << what << "\n" << trace << std::flush;
    contract::Response r = contract::BuildErrorResponse({contract::NewResponseError("900", "", kPanicCause)});
    // A status the response has already written is kept; otherwise the answer is 500.
    int status = c.res.written ? c.res.status : 500;
    util::WriteResponse(c, r, status, "Middleware::Recover");
    c.Abort();
  }
}

void HTTPStatLogger(http::Ctx& c) {
  // Health checks skip both timing and the access log.
  if (c.req.path == "/health") {
    c.Next();
    return;
  }
  // The access log is written at the info level; below it the request is not timed at all.
  if (!logger::Enabled(logger::Level::Info)) {
    c.Next();
    return;
  }
  auto start = std::chrono::steady_clock::now();
  c.Next();
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  char took[64];
  // %f prints six decimals, for example 0.012345.
  std::snprintf(took, sizeof took, "%f", secs);
  std::string msg = "CompletedHTTPRequest map[RequestMethod:" + c.req.method + " RequestPath:" + c.req.path +
                    " RequestURLQueryParam:" + c.req.raw_query +
                    " ResponseStatusCode:" + std::to_string(c.res.status) +
                    " ResponseStatusText:" + std::string(http::StatusText(c.res.status)) +
                    " ResponseTimeTaken:" + took + "]";
  logger::NewContextLogger(c.context, "HTTPStatLogger").Info(msg);
}

std::string getAppID(const http::Ctx& c) { return c.Header("x-appid"); }
std::string getAppVersion(const http::Ctx& c) { return c.Header("x-appversion"); }
std::string getAppType(const http::Ctx& c) { return c.Header("X-AppType"); }
std::string getOrganizationID(const http::Ctx& c) { return c.Header("x_organization_id"); }
std::string getDepartmentID(const http::Ctx& c) { return c.Header("x_department_id"); }
std::string getDeviceOS(const http::Ctx& c) { return c.Header("X-DeviceOS"); }
std::string getDevicePlatform(const http::Ctx& c) { return c.Header("X-Platform"); }
std::string getUserLocale(const http::Ctx& c) {
  std::string v = c.Header("x-user-locale");
  // The first non-empty value wins, checked in the order x-user-locale, accept-language, locale.
  if (v.empty()) v = c.Header("accept-language");
  if (v.empty()) v = c.Header("locale");
  return v;
}

void PopulateContext(http::Ctx& c) {
  // Every key is set even when its header is empty.
  c.SetValue(std::string(appctx::kAppID), getAppID(c));
  c.SetValue(std::string(appctx::kAppVersion), getAppVersion(c));
  c.SetValue(std::string(appctx::kAppType), getAppType(c));
  c.SetValue(std::string(appctx::kOrganizationID), getOrganizationID(c));
  c.SetValue(std::string(appctx::kDepartmentID), getDepartmentID(c));
  c.SetValue(std::string(appctx::kDeviceOS), getDeviceOS(c));
  c.SetValue(std::string(appctx::kPlatform), getDevicePlatform(c));
  c.SetValue(std::string(appctx::kUserLocale), getUserLocale(c));
  c.Next();
}

void CORS(http::Ctx& c) {
  auto& h = c.res.headers;
  h.Set("Access-Control-Allow-Origin", "*");
  h.Set("Access-Control-Allow-Credentials", "true");
  h.Set("Access-Control-Allow-Headers",
        "Content-Type, Content-Length, Accept-Encoding, X-CSRF-Token, Authorization, accept, origin, Cache-Control, "
        "X-Requested-With");
  h.Set("Access-Control-Allow-Methods", "POST, OPTIONS, GET, PUT, DELETE");
  // A preflight OPTIONS request is answered 204 with the CORS headers and the chain stops; other
  // methods continue.
  if (c.req.method == "OPTIONS") {
    c.AbortWithStatus(204);
    return;
  }
  c.Next();
}

}  // namespace middleware
