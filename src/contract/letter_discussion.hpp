#pragma once
// Requests and answers of the letter discussions: messages on incoming letters and entries (with
// attachments) on outgoing letters.
//
// Both kinds carry a `mentions` object: a free JSON object stored whole and answered as stored
// (keys in byte order); only its "user_ids" list is ever read (see ExtractMentionedUserIDs).
#include <boost/json/fwd.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "contract/approval_flow.hpp"
#include "contract/letter_outgoing.hpp"
#include "contract/user.hpp"
#include "platform/crypto/uuid.hpp"
#include "util/time.hpp"

namespace json { class Body; }

namespace contract {

// ---- incoming letters ----

// Body of POST /letters/discussions/:letter_id: "parent_id", "message" ("" when absent),
// "mentions". No key is required.
struct CreateLetterDiscussionRequest {
  std::optional<crypto::Uuid> ParentID;
  std::string Message;
  std::optional<boost::json::object> Mentions;
};

// Body of PUT /letters/discussions/:letter_id/:discussion_id: "message" (absent or null keeps the
// stored text; "" is written), "mentions" (absent or null keeps the stored object).
struct UpdateLetterDiscussionRequest {
  std::optional<std::string> Message;
  std::optional<boost::json::object> Mentions;
};

// "id", "letter_id", "parent_id"?, "user_id", "message", "mentions"? (left out when null or
// empty), "created_at", "updated_at", "edited_at"?, "user"?, "mentioned_users"? (left out when
// empty).
struct LetterDiscussionResponse {
  crypto::Uuid ID;
  crypto::Uuid LetterID;
  std::optional<crypto::Uuid> ParentID;
  crypto::Uuid UserID;
  std::string Message;
  boost::json::value Mentions;  // an object with its keys in byte order, or null
  util::Time CreatedAt;
  util::Time UpdatedAt;
  std::optional<util::Time> EditedAt;
  std::optional<UserResponse> User;
  std::vector<UserResponse> MentionedUsers;
};

// ---- outgoing letters ----

// One entry of "attachments": "file_url", "file_name", "file_type" (as for letters).
using CreateDiscussionAttachment = CreateOutgoingLetterAttachment;

// Body of POST /letters/outgoing/:id/discussions: "parent_id", "message", "mentions",
// "attachments". No key is required.
struct CreateDiscussionRequest {
  std::optional<crypto::Uuid> ParentID;
  std::string Message;
  std::optional<boost::json::object> Mentions;
  std::vector<CreateDiscussionAttachment> Attachments;
};

// Body of PUT /letters/outgoing/discussions/:discussion_id: "message" ("" keeps the stored text),
// "mentions" (absent or null keeps the stored object).
struct UpdateDiscussionRequest {
  std::string Message;
  std::optional<boost::json::object> Mentions;
};

// The answer of creation: "id", "user_id", "message", "created_at", "updated_at".
struct DiscussionResponse {
  crypto::Uuid ID;
  crypto::Uuid UserID;
  std::string Message;
  util::Time CreatedAt;
  util::Time UpdatedAt;
};

// "id", "discussion_id", "file_url", "file_name", "file_type", "uploaded_by"?, "uploaded_at".
struct OutgoingLetterDiscussionAttachmentResponse {
  crypto::Uuid ID;
  crypto::Uuid DiscussionID;
  std::string FileURL;
  std::string FileName;
  std::string FileType;
  std::optional<crypto::Uuid> UploadedBy;
  util::Time UploadedAt;
};

// The keys of LetterDiscussionResponse, then "attachments" (left out when empty).
struct OutgoingLetterDiscussionResponse : LetterDiscussionResponse {
  std::vector<OutgoingLetterDiscussionAttachmentResponse> Attachments;
};

// An approval row of a letter with its flow step and approver: "id", "letter_id", "step_id",
// "step_order", "parallel_group", "is_required", "approver_id"?, "status", "remarks"?,
// "acted_at"?, "created_at", "step"? and "approver"? (left out when not loaded).
struct EnhancedOutgoingLetterApprovalResponse {
  crypto::Uuid ID;
  crypto::Uuid LetterID;
  crypto::Uuid StepID;
  std::int64_t StepOrder = 0;
  std::int64_t ParallelGroup = 0;
  bool IsRequired = false;
  std::optional<crypto::Uuid> ApproverID;
  std::string Status;
  std::optional<std::string> Remarks;
  std::optional<util::Time> ActedAt;
  util::Time CreatedAt;
  std::optional<ApprovalFlowStepResponse> Step;
  std::optional<UserResponse> Approver;
};

// The approvals-and-discussions view of an outgoing letter: "approvals", "discussions" (both
// always lists).
struct OutgoingLetterApprovalDiscussionsResponse {
  std::vector<EnhancedOutgoingLetterApprovalResponse> Approvals;
  std::vector<OutgoingLetterDiscussionResponse> Discussions;
};

// ---- encoding ----
boost::json::value ToJson(const LetterDiscussionResponse& r);
boost::json::value ToJson(const DiscussionResponse& r);
boost::json::value ToJson(const OutgoingLetterDiscussionAttachmentResponse& r);
boost::json::value ToJson(const OutgoingLetterDiscussionResponse& r);
boost::json::value ToJson(const EnhancedOutgoingLetterApprovalResponse& r);
boost::json::value ToJson(const OutgoingLetterApprovalDiscussionsResponse& r);

// ---- binding (throws json::BindError on a value of the wrong type) ----
CreateLetterDiscussionRequest BindCreateLetterDiscussionRequest(const json::Body& b);
UpdateLetterDiscussionRequest BindUpdateLetterDiscussionRequest(const json::Body& b);
CreateDiscussionRequest BindCreateDiscussionRequest(const json::Body& b);
UpdateDiscussionRequest BindUpdateDiscussionRequest(const json::Body& b);

}  // namespace contract
