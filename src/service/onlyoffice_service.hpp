#pragma once
// Co-editing of letter attachments in the document server: editor configurations (signed with the
// document-server secret when one is set), editing sessions and their locks, and the document
// server's status callbacks, which store edited files as new versions.
#include <boost/json/fwd.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "entities/document_editing.hpp"
#include "handler/onlyoffice_handler.hpp"
#include "platform/httpclient/http_client.hpp"
#include "repository/document_attachment_repository.hpp"
#include "service/file_service.hpp"

namespace service {

// ---- what the service consumes ----

// Sessions, versions, metadata and errors of edited documents (filled by
// processor::OnlyOfficeProcessorImpl). Failures throw util::Error with the texts given.
class OnlyOfficeProcessor {
 public:
  virtual ~OnlyOfficeProcessor() = default;
  // In one transaction: an active version first makes every version of the document inactive.
  virtual void CreateDocumentVersion(const appctx::Context& ctx, entities::DocumentVersion& v) = 0;
  virtual entities::DocumentSession GetDocumentSessionByKey(const appctx::Context& ctx, const std::string& key) = 0;
  // The document's active session, whoever opened it, else a new one for the user (one at a
  // time per document, also under concurrent first requests).
  virtual entities::DocumentSession GetOrCreateDocumentSession(const appctx::Context& ctx,
                                                               const crypto::Uuid& documentID,
                                                               const crypto::Uuid& userID) = 0;
  virtual void LockDocument(const appctx::Context& ctx, const crypto::Uuid& documentID, const crypto::Uuid& userID) = 0;
  virtual void UnlockDocument(const appctx::Context& ctx, const crypto::Uuid& documentID,
                              const crypto::Uuid& userID) = 0;
  // Records a document-server error with the details object and the document's active session.
  virtual void LogDocumentError(const appctx::Context& ctx, const crypto::Uuid& documentID, const std::string& message,
                                const boost::json::object& details) = 0;
  virtual void UpdateDocumentSession(const appctx::Context& ctx, entities::DocumentSession& s) = 0;
  // Rewrites the file URL of the attachment row that the document's metadata names.
  virtual void UpdateDocumentURL(const appctx::Context& ctx, const crypto::Uuid& documentID,
                                 const std::string& url) = 0;
  // Records the document's metadata unless it already has some.
  virtual void EnsureDocumentMetadata(const appctx::Context& ctx, const entities::DocumentMetadata& m) = 0;
};

struct OnlyOfficeSettings {
  std::string ServerURL;        // the document server's public address (onlyoffice.url)
  std::string JWTSecret;        // onlyoffice.token; empty: nothing is signed or verified
  std::string CallbackBaseURL;  // the callback route's address without the key
  std::int64_t DownloadMaxBytes = 0;
  std::chrono::milliseconds DownloadTimeout{std::chrono::minutes(2)};
};

class OnlyOfficeServiceImpl : public handler::OnlyOfficeService {
 public:
  // storage may be null (the store client could not be created): saves then fail.
  OnlyOfficeServiceImpl(std::shared_ptr<OnlyOfficeProcessor> processor,
                        std::shared_ptr<repository::DocumentAttachmentRepository> attachments,
                        std::shared_ptr<FileStorage> storage, OnlyOfficeSettings settings);

  contract::DocumentSession GetDocumentSession(const appctx::Context& ctx, const std::string& key) override;
  contract::GetEditorConfigResponse GetEditorConfig(const appctx::Context& ctx,
                                                    const contract::GetEditorConfigRequest& req) override;
  contract::OnlyOfficeConfigInfo GetOnlyOfficeConfig(const appctx::Context& ctx) override;
  void LockDocument(const appctx::Context& ctx, const crypto::Uuid& documentID, const crypto::Uuid& userID) override;
  void UnlockDocument(const appctx::Context& ctx, const crypto::Uuid& documentID, const crypto::Uuid& userID) override;
  contract::OnlyOfficeCallbackResponse ProcessCallback(const appctx::Context& ctx, const std::string& key,
                                                       contract::OnlyOfficeCallbackRequest req) override;

 private:
  // The callback's data from its verified token; throws OnlyOfficeCallbackError with code 1.
  contract::OnlyOfficeCallbackRequest verifiedCallback(const appctx::Context& ctx, const std::string& key,
                                                       const contract::OnlyOfficeCallbackRequest& req) const;
  entities::DocumentAttachment getDocumentFromAttachment(const appctx::Context& ctx, const crypto::Uuid& id,
                                                         const std::string& documentType);

  void handleEditingStatus(const appctx::Context& ctx, entities::DocumentSession& s,
                           const contract::OnlyOfficeCallbackRequest& req);
  void handleReadyStatus(const appctx::Context& ctx, entities::DocumentSession& s,
                         const contract::OnlyOfficeCallbackRequest& req);
  void handleErrorStatus(const appctx::Context& ctx, entities::DocumentSession& s,
                         const contract::OnlyOfficeCallbackRequest& req, int status, const std::string& message);
  void handleClosedStatus(const appctx::Context& ctx, entities::DocumentSession& s);
  void handleForceSave(const appctx::Context& ctx, entities::DocumentSession& s,
                       const contract::OnlyOfficeCallbackRequest& req);

  // Downloads the edited file, stores it and records the version; returns the version record.
  entities::DocumentVersion storeVersion(const appctx::Context& ctx, const entities::DocumentSession& s,
                                         const contract::OnlyOfficeCallbackRequest& req, bool final);
  std::string downloadDocument(const appctx::Context& ctx, const std::string& url) const;
  std::string saveDocumentFile(const appctx::Context& ctx, std::string_view content, const std::string& fileName,
                               const std::string& attachmentKind, const crypto::Uuid& documentID,
                               std::chrono::system_clock::time_point at);
  void updateAttachmentURL(const appctx::Context& ctx, const std::string& url, const std::string& attachmentKind,
                           const crypto::Uuid& documentID);

  std::shared_ptr<OnlyOfficeProcessor> processor_;
  std::shared_ptr<repository::DocumentAttachmentRepository> attachments_;
  std::shared_ptr<FileStorage> storage_;
  OnlyOfficeSettings settings_;
  httpclient::Client downloader_;
  std::string docBucket_ = "documents";
};

std::shared_ptr<OnlyOfficeServiceImpl> NewOnlyOfficeService(
    std::shared_ptr<OnlyOfficeProcessor> processor, std::shared_ptr<repository::DocumentAttachmentRepository> attachments,
    std::shared_ptr<FileStorage> storage, OnlyOfficeSettings settings);

// The callback route's address from CALLBACK_BASE_URL; when unset or empty, the route on this
// host at the given port.
std::string CallbackBaseURLFromEnv(const std::string& port);

// The editor's "fileType": the file name's extension (after one leading "." is dropped, the
// text after the last "."), lower-cased; from the file type the same way when the name gives
// none.
std::string EditorFileExtension(std::string_view fileName, std::string_view fileType);
// "word", "cell", "presentation", or "slide" for anything else.
std::string EditorDocumentType(std::string_view extension);
// Content type of a stored file from its name's extension.
std::string DocumentContentType(std::string_view fileName);

}  // namespace service
