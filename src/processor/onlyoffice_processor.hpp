#pragma once
// The document-editing rules on the document tables: sessions (one active per document), locks,
// versions, metadata, errors, and the rewrite of an attachment's file URL after a save.
#include <memory>
#include <string>

#include "repository/document_attachment_repository.hpp"
#include "repository/document_error_repository.hpp"
#include "repository/document_metadata_repository.hpp"
#include "repository/document_session_repository.hpp"
#include "repository/document_version_repository.hpp"
#include "repository/tx_manager.hpp"
#include "service/onlyoffice_service.hpp"

namespace processor {

class OnlyOfficeProcessorImpl : public service::OnlyOfficeProcessor {
 public:
  OnlyOfficeProcessorImpl(std::shared_ptr<repository::DocumentSessionRepository> sessionRepo,
                          std::shared_ptr<repository::DocumentVersionRepository> versionRepo,
                          std::shared_ptr<repository::DocumentMetadataRepository> metadataRepo,
                          std::shared_ptr<repository::DocumentErrorRepository> errorRepo,
                          std::shared_ptr<repository::DocumentAttachmentRepository> attachmentRepo,
                          std::shared_ptr<repository::TxManager> txManager);

  void CreateDocumentVersion(const appctx::Context& ctx, entities::DocumentVersion& v) override;
  entities::DocumentSession GetDocumentSessionByKey(const appctx::Context& ctx, const std::string& key) override;
  entities::DocumentSession GetOrCreateDocumentSession(const appctx::Context& ctx, const crypto::Uuid& documentID,
                                                       const crypto::Uuid& userID) override;
  void LockDocument(const appctx::Context& ctx, const crypto::Uuid& documentID, const crypto::Uuid& userID) override;
  void UnlockDocument(const appctx::Context& ctx, const crypto::Uuid& documentID, const crypto::Uuid& userID) override;
  void LogDocumentError(const appctx::Context& ctx, const crypto::Uuid& documentID, const std::string& message,
                        const boost::json::object& details) override;
  void UpdateDocumentSession(const appctx::Context& ctx, entities::DocumentSession& s) override;
  void UpdateDocumentURL(const appctx::Context& ctx, const crypto::Uuid& documentID, const std::string& url) override;
  void EnsureDocumentMetadata(const appctx::Context& ctx, const entities::DocumentMetadata& m) override;

 private:
  // Takes (or clears) the lock of the document's active session for the user, refused while
  // another user holds it.
  void setLock(const appctx::Context& ctx, const crypto::Uuid& documentID, const crypto::Uuid& userID, bool locked);

  std::shared_ptr<repository::DocumentSessionRepository> sessionRepo_;
  std::shared_ptr<repository::DocumentVersionRepository> versionRepo_;
  std::shared_ptr<repository::DocumentMetadataRepository> metadataRepo_;
  std::shared_ptr<repository::DocumentErrorRepository> errorRepo_;
  std::shared_ptr<repository::DocumentAttachmentRepository> attachmentRepo_;
  std::shared_ptr<repository::TxManager> txManager_;
};

std::shared_ptr<OnlyOfficeProcessorImpl> NewOnlyOfficeProcessor(
    std::shared_ptr<repository::DocumentSessionRepository> sessionRepo,
    std::shared_ptr<repository::DocumentVersionRepository> versionRepo,
    std::shared_ptr<repository::DocumentMetadataRepository> metadataRepo,
    std::shared_ptr<repository::DocumentErrorRepository> errorRepo,
    std::shared_ptr<repository::DocumentAttachmentRepository> attachmentRepo,
    std::shared_ptr<repository::TxManager> txManager);

// A new document key: "<first 8 of the document id>_<first 8 of the user id>_<unix time in
// nanoseconds>_<8 random lower-case hex digits>" (46 characters).
std::string GenerateDocumentKey(const crypto::Uuid& documentID, const crypto::Uuid& userID);

}  // namespace processor
