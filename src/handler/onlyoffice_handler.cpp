/*
 * Turns the /onlyoffice HTTP requests into calls on OnlyOfficeService. The status callback answers
 * in its own shape, an OnlyOfficeCallbackResponse built from a code: 400 when the request is
 * refused before the service sees it, and 200 for anything the service returned or raised. The
 * other routes use the shared helpers BindJSON, PathUUID, ServiceError and WriteMessage. Lock and
 * unlock share lockRoute, which picks the service method through a member pointer.
 */
#include "handler/onlyoffice_handler.hpp"

#include <boost/json.hpp>

#include "handler/helpers.hpp"
#include "logger/logger.hpp"
#include "util/response.hpp"

namespace handler {

namespace {

// Codes of the callback's answer for a request refused before the service sees it.
constexpr int kCallbackBadKey = 1;
constexpr int kCallbackBadBody = 2;
constexpr int kCallbackFailed = 3;

void WriteCallback(http::Ctx& c, int status, int code) {
  util::WriteJSON(c, status, contract::ToJson(contract::OnlyOfficeCallbackResponse{code}));
}

// The token of the "Authorization" header: the text after "Bearer " when it is given so, else
// the whole value.
std::string HeaderToken(const std::string& auth) {
  // Example: "Bearer abc" gives "abc". "Bearer " alone is seven characters, so it fails the size
  // test and is returned whole, as is "Token abc".
  if (auth.size() > 7 && auth.rfind("Bearer ", 0) == 0) return auth.substr(7);
  return auth;
}

}  // namespace

void OnlyOfficeHandlerImpl::ProcessCallback(http::Ctx& c) {
  auto log = logger::NewContextLogger(c.context, "OnlyOfficeHandler::ProcessCallback");
  std::string key = c.Param("key");
  // The path key is checked before the body is bound, so a missing key answers code 1 even when
  // the body is also bad.
  if (key.empty()) return WriteCallback(c, 400, kCallbackBadKey);
  auto req = BindJSON(c, contract::BindOnlyOfficeCallbackRequest,
                      [&c](const json::BindError&) { WriteCallback(c, 400, kCallbackBadBody); });
  if (!req) return;
  // A token in the body wins. The header is read only when the body has none, and TokenFromHeader
  // is set only when the header supplied a non-empty token.
  if (req->Token.empty()) {
    req->Token = HeaderToken(c.Header("Authorization"));
    req->TokenFromHeader = !req->Token.empty();
  }
  // A body key, when given, must equal the path key. The path key is then stored in either case,
  // so the service always sees the path key.
  if (!req->Key.empty() && req->Key != key) return WriteCallback(c, 400, kCallbackBadKey);
  req->Key = key;
  try {
    auto res = service_->ProcessCallback(c.context, key, std::move(*req));
    util::WriteJSON(c, 200, contract::ToJson(res));
  } catch (const contract::OnlyOfficeCallbackError& e) {
    log.Errorf(&e, "OnlyOfficeHandler::ProcessCallback -> Failed to process callback");
    WriteCallback(c, 200, e.Code());
  } catch (const std::exception& e) {
    log.Errorf(&e, "OnlyOfficeHandler::ProcessCallback -> Failed to process callback");
    WriteCallback(c, 200, kCallbackFailed);
  }
}

void OnlyOfficeHandlerImpl::GetEditorConfig(http::Ctx& c) {
  auto req = BindJSON(c, contract::BindGetEditorConfigRequest, "invalid request body", Reason::kAppended);
  if (!req) return;
  try {
    util::WriteSuccess(c, 200, contract::ToJson(service_->GetEditorConfig(c.context, *req)));
  } catch (const std::exception& e) {
    ServiceError(c, e, "OnlyOfficeHandler::GetEditorConfig", "Failed to get editor config");
  }
}

void OnlyOfficeHandlerImpl::GetOnlyOfficeConfig(http::Ctx& c) {
  // No try block here, so an exception from the service leaves this method instead of being
  // answered through ServiceError.
  util::WriteSuccess(c, 200, contract::ToJson(service_->GetOnlyOfficeConfig(c.context)));
}

void OnlyOfficeHandlerImpl::LockDocument(http::Ctx& c) {
  lockRoute(c, &OnlyOfficeService::LockDocument, "OnlyOfficeHandler::LockDocument", "document locked");
}

void OnlyOfficeHandlerImpl::UnlockDocument(http::Ctx& c) {
  lockRoute(c, &OnlyOfficeService::UnlockDocument, "OnlyOfficeHandler::UnlockDocument", "document unlocked");
}

void OnlyOfficeHandlerImpl::lockRoute(http::Ctx& c, LockOp op, const char* method, const char* done) {
  // The path id is checked before the caller, so a bad id answers first. A nil caller in the
  // request context answers 400.
  auto id = PathUUID(c, "id", "invalid document id");
  if (!id) return;
  crypto::Uuid caller = appctx::FromRequestContext(c.context).UserID;
  if (caller.IsNil()) return util::WriteError(c, 400, "invalid user context");
  try {
    (service_.get()->*op)(c.context, *id, caller);
  } catch (const std::exception& e) {
    return ServiceError(c, e, method);
  }
  WriteMessage(c, done);
}

void OnlyOfficeHandlerImpl::GetDocumentSession(http::Ctx& c) {
  std::string key = c.Param("key");
  if (key.empty()) return util::WriteError(c, 400, "document key is required");
  try {
    util::WriteSuccess(c, 200, contract::ToJson(service_->GetDocumentSession(c.context, key)));
  } catch (const std::exception& e) {
    ServiceError(c, e, "OnlyOfficeHandler::GetDocumentSession", "Failed to get document session");
  }
}

std::shared_ptr<OnlyOfficeHandlerImpl> NewOnlyOfficeHandler(std::shared_ptr<OnlyOfficeService> service) {
  return std::make_shared<OnlyOfficeHandlerImpl>(std::move(service));
}

}  // namespace handler
