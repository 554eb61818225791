/*
 * Inserts the attachment rows of outgoing-letter discussion entries by handing them to the shared
 * InsertAttachmentRows, along with this table and its `discussion_id` key.
 */
#include "repository/letter_outgoing_discussion_attachment_repository.hpp"

#include "repository/attachment_rows.hpp"
#include "repository/tx_manager.hpp"

namespace repository {

using entities::LetterOutgoingDiscussionAttachment;

void LetterOutgoingDiscussionAttachmentRepository::CreateBulk(const appctx::Context& ctx,
                                                              std::vector<LetterOutgoingDiscussionAttachment>& rows) {
  // The lambda supplies each row's entry id for the key column.
  InsertAttachmentRows(DBFromContext(ctx, *db_), "letter_outgoing_discussion_attachments", "discussion_id", rows,
                       [](const LetterOutgoingDiscussionAttachment& r) { return r.DiscussionID; });
}

std::shared_ptr<LetterOutgoingDiscussionAttachmentRepository> NewLetterOutgoingDiscussionAttachmentRepository(
    std::shared_ptr<pg::Pool> db) {
  return std::make_shared<LetterOutgoingDiscussionAttachmentRepository>(std::move(db));
}

}  // namespace repository
