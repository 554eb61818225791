#pragma once
// `letter_outgoing_discussion_attachments`, written only at an entry's creation: runs on the
// transaction the context carries, else on the pool. The entries' reads load them
// (LetterOutgoingDiscussionRepository).
#include <memory>
#include <vector>

#include "appcontext/context.hpp"
#include "entities/letter_discussion.hpp"
#include "platform/pg/pg.hpp"

namespace repository {

class LetterOutgoingDiscussionAttachmentRepository {
 public:
  explicit LetterOutgoingDiscussionAttachmentRepository(std::shared_ptr<pg::Pool> db) : db_(std::move(db)) {}

  // Inserts all rows in one statement, in the given order; `uploaded_at` is the current time.
  // Fills ID and UploadedAt of each row. An empty list runs nothing.
  void CreateBulk(const appctx::Context& ctx, std::vector<entities::LetterOutgoingDiscussionAttachment>& rows);

 private:
  std::shared_ptr<pg::Pool> db_;
};

std::shared_ptr<LetterOutgoingDiscussionAttachmentRepository> NewLetterOutgoingDiscussionAttachmentRepository(
    std::shared_ptr<pg::Pool> db);

}  // namespace repository
