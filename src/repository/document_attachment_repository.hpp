#pragma once
// The attachment rows that documents are edited from: `letter_incoming_attachments`,
// `letter_outgoing_attachments` and `letter_outgoing_discussion_attachments`. Reads the fields an
// editor configuration needs and rewrites the file URL after a save, always on the pool.
#include <memory>
#include <string>

#include "appcontext/context.hpp"
#include "entities/document_editing.hpp"
#include "platform/pg/pg.hpp"

namespace repository {

enum class AttachmentTable { Incoming, Outgoing, OutgoingDiscussion };

class DocumentAttachmentRepository {
 public:
  explicit DocumentAttachmentRepository(std::shared_ptr<pg::Pool> db) : db_(std::move(db)) {}

  // File name, URL and type of the attachment; "record not found" when there is no such row.
  entities::DocumentAttachment Get(const appctx::Context& ctx, AttachmentTable table, const crypto::Uuid& id);
  // Rewrites `file_url` of the row (and nothing else); no such row is no error.
  void UpdateFileURL(const appctx::Context& ctx, AttachmentTable table, const crypto::Uuid& id, const std::string& url);

 private:
  std::shared_ptr<pg::Pool> db_;
};

std::shared_ptr<DocumentAttachmentRepository> NewDocumentAttachmentRepository(std::shared_ptr<pg::Pool> db);

}  // namespace repository
