#pragma once
// The /onlyoffice routes: editor configuration, settings, explicit locks, the session read and
// the document server's status callback.
#include <memory>
#include <string>

#include "appcontext/context.hpp"
#include "contract/onlyoffice_document.hpp"
#include "platform/crypto/uuid.hpp"
#include "router/router.hpp"

namespace handler {

// What the handler needs from the document-editing service (filled by service::OnlyOfficeServiceImpl).
class OnlyOfficeService {
 public:
  virtual ~OnlyOfficeService() = default;
  virtual contract::DocumentSession GetDocumentSession(const appctx::Context& ctx, const std::string& key) = 0;
  virtual contract::GetEditorConfigResponse GetEditorConfig(const appctx::Context& ctx,
                                                            const contract::GetEditorConfigRequest& req) = 0;
  virtual contract::OnlyOfficeConfigInfo GetOnlyOfficeConfig(const appctx::Context& ctx) = 0;
  virtual void LockDocument(const appctx::Context& ctx, const crypto::Uuid& documentID, const crypto::Uuid& userID) = 0;
  virtual void UnlockDocument(const appctx::Context& ctx, const crypto::Uuid& documentID,
                              const crypto::Uuid& userID) = 0;
  // The answer for a callback that was handled or refused without fault; throws
  // contract::OnlyOfficeCallbackError (with the code to answer) when it could not be handled.
  virtual contract::OnlyOfficeCallbackResponse ProcessCallback(const appctx::Context& ctx, const std::string& key,
                                                               contract::OnlyOfficeCallbackRequest req) = 0;
};

class OnlyOfficeHandlerImpl : public router::OnlyOfficeHandler {
 public:
  explicit OnlyOfficeHandlerImpl(std::shared_ptr<OnlyOfficeService> service) : service_(std::move(service)) {}

  void ProcessCallback(http::Ctx& c) override;
  void GetEditorConfig(http::Ctx& c) override;
  void GetOnlyOfficeConfig(http::Ctx& c) override;
  void LockDocument(http::Ctx& c) override;
  void UnlockDocument(http::Ctx& c) override;
  void GetDocumentSession(http::Ctx& c) override;

 private:
  using LockOp = void (OnlyOfficeService::*)(const appctx::Context&, const crypto::Uuid&, const crypto::Uuid&);
  // The lock and unlock routes: the attachment id of the path and the caller, then `op`.
  void lockRoute(http::Ctx& c, LockOp op, const char* method, const char* done);

  std::shared_ptr<OnlyOfficeService> service_;
};

std::shared_ptr<OnlyOfficeHandlerImpl> NewOnlyOfficeHandler(std::shared_ptr<OnlyOfficeService> service);

}  // namespace handler
