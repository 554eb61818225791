/*
 * Implements the document-editing rules over the session, version, metadata, error and attachment
 * repositories. A session is found by document or key and created at most once per document: an
 * unlocked read first, then a transaction holding the document's advisory lock that re-reads and
 * inserts with a freshly generated key, retrying on key clashes. Locking goes through the
 * document's active session. Versions are written in a transaction that first deactivates the
 * older ones when the new one is active. A saved file's URL is written to the attachment table
 * picked by the metadata's document type.
 */
#include "processor/onlyoffice_processor.hpp"

#include <boost/json.hpp>
#include <chrono>
#include <thread>

#include "platform/crypto/random.hpp"

namespace processor {

namespace {

// Number of key generations per session creation: the third duplicate-key failure ends the retry
// loop with an error.
constexpr int kKeyAttempts = 3;

// Recognises a unique-key clash either by the database error's own flag or, for an exception of
// another type, by the phrase in its message; any other error is not retried.
bool IsDuplicateKey(const std::exception& e) {
  if (auto* db = dynamic_cast<const pg::DbError*>(&e); db != nullptr && db->IsUniqueViolation()) return true;
  return std::string_view(e.what()).find("duplicate key") != std::string_view::npos;
}

}  // namespace

// The nanosecond clock and the random suffix make a repeated key unlikely even for two calls on
// the same document and user, and a clash that still happens is caught by the retry in
// GetOrCreateDocumentSession. Example: a 19-digit nanosecond count gives 8+1+8+1+19+1+8 = 46
// characters.
std::string GenerateDocumentKey(const crypto::Uuid& documentID, const crypto::Uuid& userID) {
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
  return documentID.String().substr(0, 8) + "_" + userID.String().substr(0, 8) + "_" + std::to_string(nanos) + "_" +
         crypto::RandomHex(4);
}

OnlyOfficeProcessorImpl::OnlyOfficeProcessorImpl(
    std::shared_ptr<repository::DocumentSessionRepository> sessionRepo,
    std::shared_ptr<repository::DocumentVersionRepository> versionRepo,
    std::shared_ptr<repository::DocumentMetadataRepository> metadataRepo,
    std::shared_ptr<repository::DocumentErrorRepository> errorRepo,
    std::shared_ptr<repository::DocumentAttachmentRepository> attachmentRepo,
    std::shared_ptr<repository::TxManager> txManager)
    : sessionRepo_(std::move(sessionRepo)),
      versionRepo_(std::move(versionRepo)),
      metadataRepo_(std::move(metadataRepo)),
      errorRepo_(std::move(errorRepo)),
      attachmentRepo_(std::move(attachmentRepo)),
      txManager_(std::move(txManager)) {}

// Deactivation and insert share one transaction, so a failed insert also rolls back the
// deactivation and the document keeps its active version; an inactive version is inserted without
// touching the others.
void OnlyOfficeProcessorImpl::CreateDocumentVersion(const appctx::Context& ctx, entities::DocumentVersion& v) {
  txManager_->WithTransaction(ctx, [&](const appctx::Context& txctx) {
    if (v.IsActive) {
      try {
        versionRepo_->DeactivateByDocument(txctx, v.DocumentID);
      } catch (const std::exception& e) {
        throw util::Wrap("failed to deactivate previous versions: ", e);
      }
    }
    try {
      versionRepo_->Create(txctx, v);
    } catch (const std::exception& e) {
      throw util::Wrap("failed to create document version: ", e);
    }
  });
}

entities::DocumentSession OnlyOfficeProcessorImpl::GetDocumentSessionByKey(const appctx::Context& ctx,
                                                                           const std::string& key) {
  return sessionRepo_->GetByKey(ctx, key);
}

entities::DocumentSession OnlyOfficeProcessorImpl::GetOrCreateDocumentSession(const appctx::Context& ctx,
                                                                              const crypto::Uuid& documentID,
                                                                              const crypto::Uuid& userID) {
  // Fast path with no transaction or lock. Any failure here, not only a missing session, falls
  // through to the locked path, which re-reads and reports real errors.
  try {
    return sessionRepo_->GetActiveByDocument(ctx, documentID);
  } catch (const std::exception&) {
    // None (or the read failed): create one below.
  }
  entities::DocumentSession session;
  // Concurrent first requests for one document queue on the document's advisory lock; the
  // later ones find the session the first one created.
  txManager_->WithTransaction(ctx, [&](const appctx::Context& txctx) {
    // Must come before the re-read: only under the lock does the re-read's "not found" stay true
    // until the insert.
    sessionRepo_->LockDocumentForCreate(txctx, documentID);
    try {
      session = sessionRepo_->GetActiveByDocument(txctx, documentID);
      return;
    } catch (const std::exception& e) {
      // Only a missing session leads to creation; any other read error aborts the transaction.
      if (!util::IsNotFound(e)) throw;
    }
    session = entities::DocumentSession{};
    session.DocumentID = documentID;
    session.UserID = userID;
    session.Status = entities::DocumentStatus::Created;
    session.Version = 1;
    for (int attempt = 1;; ++attempt) {
      session.DocumentKey = GenerateDocumentKey(documentID, userID);
      try {
        // The savepoint keeps a failed insert from spoiling the enclosing transaction, so the next
        // attempt can run in it. Example: attempts 1 and 2 clash, each followed by a 10 ms pause
        // and a new key; a clash on attempt 3 throws "after retries" and rolls everything back.
        repository::WithSavepoint(txctx, [&] { sessionRepo_->Create(txctx, session); });
        return;
      } catch (const std::exception& e) {
        if (!IsDuplicateKey(e)) throw util::Wrap("failed to create document session: ", e);
        if (attempt == kKeyAttempts) throw util::Wrap("failed to create document session after retries: ", e);
      }
      // The pause runs inside the transaction, so the document's lock stays held while waiting.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  // Either the session found under the lock or the one just inserted, as the lambda left it.
  return session;
}

void OnlyOfficeProcessorImpl::LockDocument(const appctx::Context& ctx, const crypto::Uuid& documentID,
                                           const crypto::Uuid& userID) {
  setLock(ctx, documentID, userID, true);
}

void OnlyOfficeProcessorImpl::UnlockDocument(const appctx::Context& ctx, const crypto::Uuid& documentID,
                                             const crypto::Uuid& userID) {
  setLock(ctx, documentID, userID, false);
}

void OnlyOfficeProcessorImpl::setLock(const appctx::Context& ctx, const crypto::Uuid& documentID,
                                      const crypto::Uuid& userID, bool locked) {
  entities::DocumentSession session;
  try {
    session = sessionRepo_->GetActiveByDocument(ctx, documentID);
  } catch (const std::exception& e) {
    throw util::Wrap("failed to get document session: ", e);
  }
  // SetLock answers false when another user holds the session's lock; the message then depends on
  // the direction asked for.
  if (!sessionRepo_->SetLock(ctx, session.ID, userID, locked)) {
    throw util::Error(locked ? "document is already locked by another user" : "document is locked by another user");
  }
}

void OnlyOfficeProcessorImpl::LogDocumentError(const appctx::Context& ctx, const crypto::Uuid& documentID,
                                               const std::string& message, const boost::json::object& details) {
  entities::DocumentError row;
  row.DocumentID = documentID;
  try {
    // Any failure of this lookup, not only a missing session, leaves SessionID unset, and the row
    // is still written.
    row.SessionID = sessionRepo_->GetActiveByDocument(ctx, documentID).ID;
  } catch (const std::exception&) {
    // No active session: the row names none.
  }
  row.ErrorType = "onlyoffice_callback";
  row.ErrorMsg = message;
  row.Details.map = details;
  errorRepo_->Create(ctx, row);
}

void OnlyOfficeProcessorImpl::UpdateDocumentSession(const appctx::Context& ctx, entities::DocumentSession& s) {
  sessionRepo_->Update(ctx, s);
}

void OnlyOfficeProcessorImpl::UpdateDocumentURL(const appctx::Context& ctx, const crypto::Uuid& documentID,
                                                const std::string& url) {
  entities::DocumentMetadata meta;
  try {
    meta = metadataRepo_->GetByDocumentID(ctx, documentID);
  } catch (const std::exception& e) {
    throw util::Wrap("failed to get document metadata: ", e);
  }
  repository::AttachmentTable table;
  // ReferenceID names the attachment row in the table chosen here; a metadata type outside these
  // three throws before any write.
  if (meta.DocumentType == entities::DocumentMetadataType::LetterAttachment) {
    table = repository::AttachmentTable::Incoming;
  } else if (meta.DocumentType == entities::DocumentMetadataType::OutgoingAttachment) {
    table = repository::AttachmentTable::Outgoing;
  } else if (meta.DocumentType == entities::DocumentMetadataType::DiscussionAttachment) {
    table = repository::AttachmentTable::OutgoingDiscussion;
  } else {
    throw util::Error("unknown document type: " + meta.DocumentType);
  }
  attachmentRepo_->UpdateFileURL(ctx, table, meta.ReferenceID, url);
}

void OnlyOfficeProcessorImpl::EnsureDocumentMetadata(const appctx::Context& ctx, const entities::DocumentMetadata& m) {
  metadataRepo_->CreateIfMissing(ctx, m);
}

std::shared_ptr<OnlyOfficeProcessorImpl> NewOnlyOfficeProcessor(
    std::shared_ptr<repository::DocumentSessionRepository> sessionRepo,
    std::shared_ptr<repository::DocumentVersionRepository> versionRepo,
    std::shared_ptr<repository::DocumentMetadataRepository> metadataRepo,
    std::shared_ptr<repository::DocumentErrorRepository> errorRepo,
    std::shared_ptr<repository::DocumentAttachmentRepository> attachmentRepo,
    std::shared_ptr<repository::TxManager> txManager) {
  return std::make_shared<OnlyOfficeProcessorImpl>(std::move(sessionRepo), std::move(versionRepo),
                                                   std::move(metadataRepo), std::move(errorRepo),
                                                   std::move(attachmentRepo), std::move(txManager));
}

}  // namespace processor
