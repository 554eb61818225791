/*
 * Reads and rewrites rows of the three attachment tables, running directly on the pool. For builds
 * the SELECT and UPDATE text for each table once, by splicing a fixed table name into string
 * literals with a macro, so no caller value ever reaches the SQL text. Get and UpdateFileURL pick
 * a table's pair through For and bind only the id, and the URL where needed, as parameters.
 */
#include "repository/document_attachment_repository.hpp"

namespace repository {

namespace {

// The statements of each table (table names come from this fixed list only).
struct Statements {
  const char* get;
  const char* updateURL;
};

const Statements& For(AttachmentTable table) {
#define ATTACHMENT_STATEMENTS(tbl)                                                  \
  Statements {                                                                      \
    "SELECT file_name, file_url, file_type FROM " tbl " WHERE id = $1::uuid",       \
        "UPDATE " tbl " SET file_url = $2 WHERE id = $1::uuid"                      \
  }
  // These function-local statics are built on the first call to For, and later calls return
  // references to them.
  static const Statements incoming = ATTACHMENT_STATEMENTS("letter_incoming_attachments");
  static const Statements outgoing = ATTACHMENT_STATEMENTS("letter_outgoing_attachments");
  static const Statements discussion = ATTACHMENT_STATEMENTS("letter_outgoing_discussion_attachments");
#undef ATTACHMENT_STATEMENTS
  switch (table) {
    case AttachmentTable::Outgoing: return outgoing;
    case AttachmentTable::OutgoingDiscussion: return discussion;
    // Incoming, and any enum value outside the listed cases, falls through to the incoming table.
    case AttachmentTable::Incoming: break;
  }
  return incoming;
}

}  // namespace

entities::DocumentAttachment DocumentAttachmentRepository::Get(const appctx::Context&, AttachmentTable table,
                                                               const crypto::Uuid& id) {
  auto res = db_->QueryOne(For(table).get, id);
  entities::DocumentAttachment a;
  a.FileName = res[0].Str("file_name");
  a.FileURL = res[0].Str("file_url");
  a.FileType = res[0].Str("file_type");
  return a;
}

void DocumentAttachmentRepository::UpdateFileURL(const appctx::Context&, AttachmentTable table, const crypto::Uuid& id,
                                                 const std::string& url) {
  // The id is bound first and the URL second, matching $1 in the WHERE clause and $2 in the SET of
  // the UPDATE text.
  db_->Query(For(table).updateURL, id, url);
}

std::shared_ptr<DocumentAttachmentRepository> NewDocumentAttachmentRepository(std::shared_ptr<pg::Pool> db) {
  return std::make_shared<DocumentAttachmentRepository>(std::move(db));
}

}  // namespace repository
