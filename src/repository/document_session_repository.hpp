#pragma once
// `document_sessions`: runs on the transaction the context carries, else on the pool.
#include <memory>
#include <string>

#include "appcontext/context.hpp"
#include "entities/document_editing.hpp"
#include "platform/pg/pg.hpp"

namespace repository {

class DocumentSessionRepository {
 public:
  explicit DocumentSessionRepository(std::shared_ptr<pg::Pool> db) : db_(std::move(db)) {}

  // Inserts the row (a nil ID gets a new random one); status and lock flag take the column
  // defaults. Fills ID, CreatedAt and UpdatedAt. A taken document key throws pg::DbError with
  // IsUniqueViolation().
  void Create(const appctx::Context& ctx, entities::DocumentSession& s);
  // The session with the key; "record not found" when none.
  entities::DocumentSession GetByKey(const appctx::Context& ctx, const std::string& key);
  // The document's newest session that is not closed (status other than 4), ties by id;
  // "record not found" when none.
  entities::DocumentSession GetActiveByDocument(const appctx::Context& ctx, const crypto::Uuid& documentID);
  // Writes status, lock, last save, version and updated_at (the current time, also set in `s`).
  void Update(const appctx::Context& ctx, entities::DocumentSession& s);

  // Takes the lock of the session for the user (locked) or clears it, unless another user holds
  // it: one conditional update. False when someone else holds the lock (the nil id included).
  bool SetLock(const appctx::Context& ctx, const crypto::Uuid& sessionID, const crypto::Uuid& userID, bool locked);

  // Serialises the creation of a document's sessions until the context's transaction ends
  // (a transaction-scoped advisory lock on the document id). Needs a transaction.
  void LockDocumentForCreate(const appctx::Context& ctx, const crypto::Uuid& documentID);

 private:
  std::shared_ptr<pg::Pool> db_;
};

std::shared_ptr<DocumentSessionRepository> NewDocumentSessionRepository(std::shared_ptr<pg::Pool> db);

}  // namespace repository
