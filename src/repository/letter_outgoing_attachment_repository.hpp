#pragma once
// `letter_outgoing_attachments`: runs on the transaction the context carries, else on the pool.
#include <memory>
#include <unordered_map>
#include <vector>

#include "appcontext/context.hpp"
#include "entities/letter_outgoing.hpp"
#include "platform/pg/pg.hpp"

namespace repository {

class LetterOutgoingAttachmentRepository {
 public:
  explicit LetterOutgoingAttachmentRepository(std::shared_ptr<pg::Pool> db) : db_(std::move(db)) {}

  // Inserts all rows in one statement, in the given order (uploaded_at now); fills ID and
  // UploadedAt. An empty list runs nothing.
  void CreateBulk(const appctx::Context& ctx, std::vector<entities::LetterOutgoingAttachment>& rows);
  // Deletes the row `id` of the letter; a row of another letter or an unknown id deletes nothing.
  // True when a row was deleted.
  bool Delete(const appctx::Context& ctx, const crypto::Uuid& letterID, const crypto::Uuid& id);
  // The rows of the letters grouped by letter, each group "uploaded_at ASC, id". An empty list
  // runs no query.
  std::unordered_map<crypto::Uuid, std::vector<entities::LetterOutgoingAttachment>> ListByLetterIDs(
      const appctx::Context& ctx, const std::vector<crypto::Uuid>& letterIDs);

 private:
  std::shared_ptr<pg::Pool> db_;
};

std::shared_ptr<LetterOutgoingAttachmentRepository> NewLetterOutgoingAttachmentRepository(std::shared_ptr<pg::Pool> db);

// The rows of the letters, "uploaded_at ASC, id".
std::vector<entities::LetterOutgoingAttachment> QueryOutgoingAttachments(pg::Executor& db,
                                                                         const std::vector<crypto::Uuid>& letterIDs);

}  // namespace repository
