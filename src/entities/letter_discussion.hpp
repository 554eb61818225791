#pragma once
// Rows of the discussion tables: messages on incoming letters (`letter_incoming_discussions`),
// entries on outgoing letters (`letter_outgoing_discussions`) and the files attached to those
// entries (`letter_outgoing_discussion_attachments`).
#include <optional>
#include <string>
#include <vector>

#include "entities/jsonb.hpp"
#include "entities/user.hpp"
#include "platform/crypto/uuid.hpp"
#include "util/time.hpp"

namespace entities {

// The columns both discussion tables share. `Mentions` is the mentions object as posted (unset
// when the message has none).
struct DiscussionMessage {
  crypto::Uuid ID;
  crypto::Uuid LetterID;
  std::optional<crypto::Uuid> ParentID;
  crypto::Uuid UserID;
  std::string Message;
  JSONB Mentions;
  util::Time CreatedAt;
  util::Time UpdatedAt;
  std::optional<util::Time> EditedAt;
  // Relation: the author with the profile, when loaded.
  std::optional<entities::User> User;
};

// A row of `letter_incoming_discussions`.
struct LetterDiscussion : DiscussionMessage {};

// A row of `letter_outgoing_discussion_attachments`.
struct LetterOutgoingDiscussionAttachment {
  crypto::Uuid ID;
  crypto::Uuid DiscussionID;
  std::string FileURL;
  std::string FileName;
  std::string FileType;
  std::optional<crypto::Uuid> UploadedBy;
  util::Time UploadedAt;
};

// A row of `letter_outgoing_discussions`, with its attachments (oldest first) when loaded.
struct LetterOutgoingDiscussion : DiscussionMessage {
  std::vector<LetterOutgoingDiscussionAttachment> Attachments;
};

}  // namespace entities
