#pragma once
// `letter_incoming_attachments`: runs on the transaction the context carries, else on the pool.
#include <memory>
#include <unordered_map>
#include <vector>

#include "appcontext/context.hpp"
#include "entities/letter_incoming.hpp"
#include "platform/pg/pg.hpp"

namespace repository {

class LetterIncomingAttachmentRepository {
 public:
  explicit LetterIncomingAttachmentRepository(std::shared_ptr<pg::Pool> db) : db_(std::move(db)) {}

  // Inserts all rows in one statement, in the given order; `uploaded_at` is the current time.
  // Fills ID and UploadedAt of each row. An empty list runs nothing.
  void CreateBulk(const appctx::Context& ctx, std::vector<entities::LetterIncomingAttachment>& rows);
  // The letter's attachments, oldest first.
  std::vector<entities::LetterIncomingAttachment> ListByLetter(const appctx::Context& ctx, const crypto::Uuid& letterID);
  // The attachments of each letter that has any, oldest first (one query; none for an empty list).
  std::unordered_map<crypto::Uuid, std::vector<entities::LetterIncomingAttachment>> ListByLetterIDs(
      const appctx::Context& ctx, const std::vector<crypto::Uuid>& letterIDs);

 private:
  std::shared_ptr<pg::Pool> db_;
};

std::shared_ptr<LetterIncomingAttachmentRepository> NewLetterIncomingAttachmentRepository(std::shared_ptr<pg::Pool> db);

}  // namespace repository
