#pragma once
// Rows of the document-editing tables: `document_sessions`, `document_metadata`,
// `document_versions` and `document_errors`, and the attachment fields an editor configuration needs.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "entities/jsonb.hpp"
#include "platform/crypto/uuid.hpp"
#include "util/time.hpp"

namespace entities {

// Statuses the document server reports for a session (`document_sessions.status`).
namespace DocumentStatus {
inline constexpr int Created = 0;  // no callback yet
inline constexpr int Editing = 1;
inline constexpr int ReadyForSave = 2;
inline constexpr int SaveError = 3;
inline constexpr int Closed = 4;  // ends the session's activity
inline constexpr int ForceSave = 6;
inline constexpr int ForceSaveError = 7;
}  // namespace DocumentStatus

// `document_metadata.document_type`: which attachment table `reference_id` names.
namespace DocumentMetadataType {
inline constexpr std::string_view LetterAttachment = "letter_attachment";
inline constexpr std::string_view OutgoingAttachment = "outgoing_attachment";
inline constexpr std::string_view DiscussionAttachment = "discussion_attachment";
}  // namespace DocumentMetadataType

// A row of `document_sessions`: one editing session of the document server, by document key.
struct DocumentSession {
  crypto::Uuid ID;
  crypto::Uuid DocumentID;
  std::string DocumentKey;
  crypto::Uuid UserID;
  int Status = DocumentStatus::Created;
  bool IsLocked = false;
  std::optional<crypto::Uuid> LockedBy;
  std::optional<util::Time> LockedAt;
  std::optional<util::Time> LastSavedAt;
  int Version = 1;
  util::Time CreatedAt;
  util::Time UpdatedAt;
};

// A row of `document_metadata`.
struct DocumentMetadata {
  crypto::Uuid ID;
  crypto::Uuid DocumentID;
  std::string DocumentType;
  crypto::Uuid ReferenceID;
  std::string FileName;
  std::string FileType;
  std::int64_t FileSize = 0;
  std::optional<std::string> MimeType;
  util::Time CreatedAt;
  util::Time UpdatedAt;
};

// A row of `document_versions`: one stored file of a document.
struct DocumentVersion {
  crypto::Uuid ID;
  crypto::Uuid DocumentID;
  int Version = 0;
  std::string FileURL;
  std::int64_t FileSize = 0;
  std::optional<std::string> ChangesURL;
  crypto::Uuid SavedBy;
  util::Time SavedAt;
  bool IsActive = false;
  std::optional<std::string> Comments;
  util::Time CreatedAt;
};

// A row of `document_errors`.
struct DocumentError {
  crypto::Uuid ID;
  crypto::Uuid DocumentID;
  std::optional<crypto::Uuid> SessionID;
  std::string ErrorType;
  std::string ErrorMsg;
  JSONB Details;
  util::Time CreatedAt;
};

// An attachment row of either letter kind, as the editor configuration reads it.
struct DocumentAttachment {
  std::string FileName;
  std::string FileURL;
  std::string FileType;
};

}  // namespace entities
