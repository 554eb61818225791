#pragma once
// Rows of the outgoing-letter tables: the letters (`letters_outgoing`), their recipients,
// attachments, activity log and approval rows, with the relations the reads load.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "entities/approval_flow.hpp"
#include "entities/department.hpp"
#include "entities/reference.hpp"
#include "entities/user.hpp"
#include "platform/crypto/uuid.hpp"
#include "util/time.hpp"

namespace entities {

// Status of a letter (`letters_outgoing.status`). There is no "rejected" letter status: a
// rejection returns the letter to "draft".
namespace LetterOutgoingStatus {
inline constexpr std::string_view Draft = "draft";
inline constexpr std::string_view PendingApproval = "pending_approval";
inline constexpr std::string_view Approved = "approved";
inline constexpr std::string_view Sent = "sent";
inline constexpr std::string_view Archived = "archived";
}  // namespace LetterOutgoingStatus

// State of an approval row (`letter_outgoing_approvals.status`).
namespace ApprovalStatus {
inline constexpr std::string_view Pending = "pending";
inline constexpr std::string_view NotStarted = "not_started";
inline constexpr std::string_view Approved = "approved";
inline constexpr std::string_view Rejected = "rejected";
}  // namespace ApprovalStatus

// Words written to `letter_outgoing_recipients.status` (otherwise free text from clients).
namespace LetterOutgoingRecipientStatus {
inline constexpr std::string_view Pending = "pending";
inline constexpr std::string_view Unread = "unread";
}  // namespace LetterOutgoingRecipientStatus

// Action types of the activity log (`letter_outgoing_activity_logs.action_type`).
namespace LetterOutgoingActionType {
inline constexpr std::string_view Created = "created";
inline constexpr std::string_view Updated = "updated";
inline constexpr std::string_view Deleted = "deleted";
inline constexpr std::string_view Sent = "sent";
inline constexpr std::string_view Archived = "archived";
inline constexpr std::string_view SubmittedForApproval = "submitted_for_approval";
inline constexpr std::string_view Approved = "approved";
inline constexpr std::string_view Rejected = "rejected";
inline constexpr std::string_view RecipientAdded = "recipient_added";
inline constexpr std::string_view RecipientRemoved = "recipient_removed";
inline constexpr std::string_view AttachmentAdded = "attachment_added";
inline constexpr std::string_view AttachmentRemoved = "attachment_removed";
inline constexpr std::string_view DiscussionAdded = "discussion_added";
}  // namespace LetterOutgoingActionType

// A row of `letter_outgoing_recipients`: a user or department inside the organisation.
struct LetterOutgoingRecipient {
  crypto::Uuid ID;
  crypto::Uuid LetterID;
  std::optional<crypto::Uuid> UserID;
  std::optional<crypto::Uuid> DepartmentID;
  bool IsPrimary = false;
  std::string Status;  // "" is stored as the column default "pending"
  std::optional<util::Time> ReadAt;
  std::optional<std::string> Flag;
  bool IsArchived = false;
  util::Time CreatedAt;
  // Relations, set when loaded and found (the user without password hash).
  std::optional<User> UserRecord;
  std::optional<Department> DepartmentRecord;
};

// A row of `letter_outgoing_attachments`.
struct LetterOutgoingAttachment {
  crypto::Uuid ID;
  crypto::Uuid LetterID;
  std::string FileURL;
  std::string FileName;
  std::string FileType;
  std::optional<crypto::Uuid> UploadedBy;
  util::Time UploadedAt;
};

// A row of `letter_outgoing_activity_logs`. `context` is always stored as the JSON value null.
struct LetterOutgoingActivityLog {
  crypto::Uuid ID;
  crypto::Uuid LetterID;
  std::string ActionType;
  std::optional<crypto::Uuid> ActorUserID;
  std::optional<crypto::Uuid> ActorDepartmentID;
  std::optional<std::string> TargetType;
  std::optional<crypto::Uuid> TargetID;
  std::optional<std::string> FromStatus;
  std::optional<std::string> ToStatus;
  util::Time OccurredAt;
};

// A row of `letter_outgoing_approvals`: one flow step of one approval cycle. The rows of a cycle
// share their CreatedAt.
struct LetterOutgoingApproval {
  crypto::Uuid ID;
  crypto::Uuid LetterID;
  crypto::Uuid StepID;
  std::int64_t StepOrder = 0;
  std::int64_t ParallelGroup = 0;  // 0 is stored as the column default 1
  bool IsRequired = true;
  std::optional<crypto::Uuid> ApproverID;
  // The step's approver role when the row was made; it outlives the step when the flow's steps are
  // replaced. Not part of any answer.
  std::optional<crypto::Uuid> ApproverRoleID;
  std::string Status{ApprovalStatus::Pending};
  std::optional<std::string> Remarks;
  std::optional<util::Time> ActedAt;
  util::Time CreatedAt;
  // Relations, set when loaded and found: the flow step (with its approver role and user) and
  // the approver user (without password hash).
  std::optional<ApprovalFlowStep> Step;
  std::optional<User> Approver;
};

// A row of `letters_outgoing` (without `deleted_at`: deleted letters are never read).
struct LetterOutgoing {
  crypto::Uuid ID;
  std::string LetterNumber;
  std::optional<std::string> ReferenceNumber;
  std::string Subject;
  std::optional<std::string> Description;
  std::optional<crypto::Uuid> PriorityID;
  std::optional<crypto::Uuid> ReceiverInstitutionID;
  util::Time IssueDate;  // the zero time when none was given
  std::string Status;    // "" is stored as the column default "draft"
  std::optional<crypto::Uuid> ApprovalFlowID;
  crypto::Uuid CreatedBy;
  util::Time CreatedAt;
  util::Time UpdatedAt;
  // Relations, set when loaded (lists in load order).
  std::optional<Priority> PriorityRecord;
  std::optional<Institution> ReceiverInstitution;
  std::optional<User> Creator;
  std::optional<ApprovalFlow> ApprovalFlowRecord;
  std::vector<LetterOutgoingRecipient> Recipients;
  std::vector<LetterOutgoingAttachment> Attachments;
  std::vector<LetterOutgoingApproval> Approvals;
  std::vector<LetterOutgoingActivityLog> ActivityLogs;
};

// The columns an update of a draft writes: each set field is written (the empty text included);
// an unset one leaves its column.
struct LetterOutgoingChanges {
  std::optional<std::string> ReferenceNumber;
  std::optional<std::string> Subject;
  std::optional<std::string> Description;
  std::optional<crypto::Uuid> PriorityID;
  std::optional<crypto::Uuid> ReceiverInstitutionID;
  std::optional<util::Time> IssueDate;
};

// The columns a recipient update writes: each set field is written (false and the empty text
// included); an unset one leaves its column.
struct LetterOutgoingRecipientChanges {
  std::optional<crypto::Uuid> UserID;
  std::optional<crypto::Uuid> DepartmentID;
  std::optional<bool> IsPrimary;
  std::optional<std::string> Status;
  std::optional<std::string> Flag;
  std::optional<bool> IsArchived;
};

// ---- list ----

// What the outgoing list is narrowed and ordered by. Every member but UserID is optional; UserID
// is always the caller, who must hold a recipient row of each listed letter.
struct ListOutgoingLettersFilter {
  std::optional<std::string> Status;
  std::optional<std::string> Query;  // a substring of subject, reference number or letter number
  std::optional<crypto::Uuid> CreatedBy;
  std::optional<crypto::Uuid> DepartmentID;  // carried, restricts nothing
  crypto::Uuid UserID;
  std::optional<crypto::Uuid> ReceiverInstitutionID;
  std::optional<util::Time> FromDate;  // issue_date at or after
  std::optional<util::Time> ToDate;    // issue_date before
  std::optional<crypto::Uuid> PriorityID;
  std::optional<std::string> SortBy;
  std::optional<std::string> SortOrder;
  std::optional<bool> IsArchived;
};

}  // namespace entities
