#pragma once
// Requests and answers of the outgoing letters: the letter with its recipients, attachments and
// approval rows, the recipient and attachment edits and the approval decisions. The bulk archive
// shares its records with the incoming letters (contract/letter_archive.hpp).
#include <boost/json/fwd.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contract/department.hpp"
#include "contract/letter_archive.hpp"
#include "contract/reference.hpp"
#include "contract/user.hpp"
#include "platform/crypto/uuid.hpp"
#include "util/time.hpp"

namespace json { class Body; }

namespace contract {

// ---- requests ----

// One entry of "attachments": "file_url", "file_name", "file_type".
struct CreateOutgoingLetterAttachment {
  std::string FileURL;
  std::string FileName;
  std::string FileType;
};

// Body of POST /letters/outgoing. No key is required. UserID has no JSON key: the handler sets it
// to the caller.
struct CreateOutgoingLetterRequest {
  std::optional<std::string> ReferenceNumber;
  std::string Subject;  // "" when absent
  std::optional<std::string> Description;
  std::optional<crypto::Uuid> PriorityID;
  std::optional<crypto::Uuid> ReceiverInstitutionID;
  util::Time IssueDate;  // the zero time when absent
  std::vector<CreateOutgoingLetterAttachment> Attachments;
  crypto::Uuid UserID;
};

// Body of PUT /letters/outgoing/:id: an absent or null key leaves its column.
struct UpdateOutgoingLetterRequest {
  std::optional<std::string> ReferenceNumber;
  std::optional<std::string> Subject;
  std::optional<std::string> Description;
  std::optional<crypto::Uuid> PriorityID;
  std::optional<crypto::Uuid> ReceiverInstitutionID;
  std::optional<util::Time> IssueDate;
};

// One entry of "recipients". "letter_id" is read but ignored: the letter of the path is used.
struct CreateOutgoingLetterRecipient {
  std::optional<crypto::Uuid> LetterID;
  std::optional<crypto::Uuid> UserID;
  std::optional<crypto::Uuid> DepartmentID;
  bool IsPrimary = false;
  std::string Status;  // "" is stored as "pending"
  std::optional<std::string> Flag;
  bool IsArchived = false;
};

// Body of POST /letters/outgoing/:id/recipients: "recipients" (absent: none).
struct AddRecipientsRequest {
  std::vector<CreateOutgoingLetterRecipient> Recipients;
};

// Body of PUT /letters/outgoing/:id/recipients/:recipient_id: each given key is written (false and
// the empty text included); an absent or null key leaves its column.
struct UpdateRecipientRequest {
  std::optional<crypto::Uuid> UserID;
  std::optional<crypto::Uuid> DepartmentID;
  std::optional<bool> IsPrimary;
  std::optional<std::string> Status;
  std::optional<std::string> Flag;
  std::optional<bool> IsArchived;
};

// Body of POST /letters/outgoing/:id/attachments: "attachments" (absent: none).
struct AddAttachmentsRequest {
  std::vector<CreateOutgoingLetterAttachment> Attachments;
};

// Body of POST /letters/outgoing/:id/approve: "remarks" (optional).
struct ApproveLetterRequest {
  std::optional<std::string> Remarks;
};

// Body of POST /letters/outgoing/:id/reject: "reason" ("" when absent).
struct RejectLetterRequest {
  std::string Reason;
};

// ---- answers ----

// "id", "letter_id", "user_id"?, "department_id"?, "is_primary", "status", "read_at"?, "flag"?,
// "is_archived", "created_at", "user"?, "department"? (? = left out when absent). "user" holds id,
// name and e-mail only; "department" id, name and code (its path empty).
struct OutgoingLetterRecipientResponse {
  crypto::Uuid ID;
  crypto::Uuid LetterID;
  std::optional<crypto::Uuid> UserID;
  std::optional<crypto::Uuid> DepartmentID;
  bool IsPrimary = false;
  std::string Status;
  std::optional<util::Time> ReadAt;
  std::optional<std::string> Flag;
  bool IsArchived = false;
  util::Time CreatedAt;
  std::optional<UserResponse> User;
  std::optional<DepartmentResponse> Department;
};

// "id", "file_url", "file_name", "file_type", "uploaded_at".
struct OutgoingLetterAttachmentResponse {
  crypto::Uuid ID;
  std::string FileURL;
  std::string FileName;
  std::string FileType;
  util::Time UploadedAt;
};

// "id", "step_order", "parallel_group", "is_required", "approver_id"?, "status", "remarks"?,
// "acted_at"?, "created_at".
struct OutgoingLetterApprovalResponse {
  crypto::Uuid ID;
  std::int64_t StepOrder = 0;
  std::int64_t ParallelGroup = 0;
  bool IsRequired = false;
  std::optional<crypto::Uuid> ApproverID;
  std::string Status;
  std::optional<std::string> Remarks;
  std::optional<util::Time> ActedAt;
  util::Time CreatedAt;
};

// "id", "letter_number", "reference_number"?, "subject", "description"?, "priority_id"?,
// "priority"?, "receiver_institution_id"?, "receiver_institution"?, "issue_date", "status",
// "approval_flow_id"?, "created_by", "created_at", "updated_at", "recipients"?, "attachments"?,
// "approvals"? (? = left out when absent; the three lists when empty).
struct OutgoingLetterResponse {
  crypto::Uuid ID;
  std::string LetterNumber;
  std::optional<std::string> ReferenceNumber;
  std::string Subject;
  std::optional<std::string> Description;
  std::optional<crypto::Uuid> PriorityID;
  std::optional<PriorityResponse> Priority;
  std::optional<crypto::Uuid> ReceiverInstitutionID;
  std::optional<InstitutionResponse> ReceiverInstitution;
  util::Time IssueDate;
  std::string Status;
  std::optional<crypto::Uuid> ApprovalFlowID;
  crypto::Uuid CreatedBy;
  util::Time CreatedAt;
  util::Time UpdatedAt;
  std::vector<OutgoingLetterRecipientResponse> Recipients;
  std::vector<OutgoingLetterAttachmentResponse> Attachments;
  std::vector<OutgoingLetterApprovalResponse> Approvals;
};

// ---- encoding ----
boost::json::value ToJson(const OutgoingLetterRecipientResponse& r);
boost::json::value ToJson(const OutgoingLetterAttachmentResponse& r);
boost::json::value ToJson(const OutgoingLetterApprovalResponse& r);
boost::json::value ToJson(const OutgoingLetterResponse& r);

// ---- binding (throws json::BindError on a value of the wrong type) ----
CreateOutgoingLetterRequest BindCreateOutgoingLetterRequest(const json::Body& b);
UpdateOutgoingLetterRequest BindUpdateOutgoingLetterRequest(const json::Body& b);
AddRecipientsRequest BindAddRecipientsRequest(const json::Body& b);
UpdateRecipientRequest BindUpdateRecipientRequest(const json::Body& b);
AddAttachmentsRequest BindAddAttachmentsRequest(const json::Body& b);
ApproveLetterRequest BindApproveLetterRequest(const json::Body& b);
RejectLetterRequest BindRejectLetterRequest(const json::Body& b);

// The "attachments" list of a body (none when absent or null).
std::vector<CreateOutgoingLetterAttachment> BindAttachments(const json::Body& b);

}  // namespace contract
