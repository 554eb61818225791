#pragma once
// Rows of the incoming-letter tables: the letters (`letters_incoming`), their attachments,
// recipients and activity log, and the dispositions with their department rows.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "entities/department.hpp"
#include "entities/jsonb.hpp"
#include "entities/reference.hpp"
#include "entities/user.hpp"
#include "platform/crypto/uuid.hpp"
#include "util/time.hpp"

namespace entities {

// Status of a letter (`letters_incoming.status`).
namespace LetterIncomingStatus {
inline constexpr std::string_view New = "new";
inline constexpr std::string_view Completed = "completed";
inline constexpr std::string_view Archived = "archived";  // stored only through the update route
}  // namespace LetterIncomingStatus

// Status of a recipient row (`letter_incoming_recipients.status`).
namespace LetterIncomingRecipientStatus {
inline constexpr std::string_view New = "new";
inline constexpr std::string_view Completed = "completed";
}  // namespace LetterIncomingRecipientStatus

// Status of a department row of a disposition (`letter_incoming_dispositions_department.status`).
namespace LetterIncomingDispositionDepartmentStatus {
inline constexpr std::string_view Pending = "pending";
inline constexpr std::string_view Dispositioned = "dispositioned";
inline constexpr std::string_view Read = "read";
inline constexpr std::string_view Completed = "completed";
}  // namespace LetterIncomingDispositionDepartmentStatus

// Action types of the activity log (`letter_incoming_activity_logs.action_type`).
namespace LetterIncomingActionType {
inline constexpr std::string_view LetterCreated = "letter.created";
inline constexpr std::string_view DispositionCreated = "disposition.created";
inline constexpr std::string_view StatusChanged = "status.changed";
inline constexpr std::string_view LetterDeleted = "letter.deleted";
inline constexpr std::string_view DispositionStatusUpdate = "disposition_status_update";
inline constexpr std::string_view DiscussionCreated = "discussion.created";
inline constexpr std::string_view DiscussionUpdated = "discussion.updated";
}  // namespace LetterIncomingActionType

// A row of `letters_incoming` (without `deleted_at`, which only the soft deletion touches).
struct LetterIncoming {
  crypto::Uuid ID;
  std::string LetterNumber;
  std::optional<std::string> ReferenceNumber;
  std::string Subject;
  std::optional<std::string> Description;
  std::optional<crypto::Uuid> PriorityID;
  std::optional<crypto::Uuid> SenderInstitutionID;
  util::Time ReceivedDate;  // the zero time when none was given
  std::optional<util::Time> DueDate;
  std::string Status{LetterIncomingStatus::New};
  crypto::Uuid CreatedBy;
  util::Time CreatedAt;
  util::Time UpdatedAt;
};

// A row of `letter_incoming_attachments`.
struct LetterIncomingAttachment {
  crypto::Uuid ID;
  crypto::Uuid LetterID;
  std::string FileURL;
  std::string FileName;
  std::string FileType;
  std::optional<crypto::Uuid> UploadedBy;
  util::Time UploadedAt;
};

// A row of `letter_incoming_recipients` (without `is_archived`, which only the per-user archive
// and the list filter touch).
struct LetterIncomingRecipient {
  crypto::Uuid ID;
  crypto::Uuid LetterID;
  std::optional<crypto::Uuid> RecipientUserID;
  std::optional<crypto::Uuid> RecipientDepartmentID;
  std::string Status{LetterIncomingRecipientStatus::New};
  std::optional<util::Time> ReadAt;
  std::optional<util::Time> CompletedAt;
  util::Time CreatedAt;
};

// A row of `letter_incoming_activity_logs`.
struct LetterIncomingActivityLog {
  crypto::Uuid ID;
  crypto::Uuid LetterID;
  std::string ActionType;
  std::optional<crypto::Uuid> ActorUserID;
  std::optional<crypto::Uuid> ActorDepartmentID;
  std::optional<std::string> TargetType;
  std::optional<crypto::Uuid> TargetID;
  std::optional<std::string> FromStatus;
  std::optional<std::string> ToStatus;
  JSONB Context;  // an object; {} when the entry has no context values
  util::Time OccurredAt;
};

// A row of `letter_incoming_dispositions`: one act of passing a letter on.
struct LetterIncomingDisposition {
  crypto::Uuid ID;
  crypto::Uuid LetterID;
  std::optional<crypto::Uuid> DepartmentID;  // the passing department
  std::optional<std::string> Notes;
  std::optional<util::Time> ReadAt;
  util::Time CreatedAt;
  crypto::Uuid CreatedBy;
  util::Time UpdatedAt;
};

// A row of `letter_incoming_dispositions_department`: one department a disposition reaches,
// with that department's progress on the letter.
struct LetterIncomingDispositionDepartment {
  crypto::Uuid ID;
  crypto::Uuid LetterIncomingDispositionID;
  crypto::Uuid LetterIncomingID;
  crypto::Uuid DepartmentID;
  std::string Status{LetterIncomingDispositionDepartmentStatus::Pending};
  std::optional<std::string> Notes;
  std::optional<util::Time> ReadAt;
  std::optional<util::Time> CompletedAt;
  util::Time CreatedAt;
  util::Time UpdatedAt;
};

// A row of `letter_disposition_actions`: an action chosen on a disposition, with the action when
// it was read along.
struct LetterDispositionActionSelection {
  crypto::Uuid ID;
  crypto::Uuid DispositionID;
  crypto::Uuid ActionID;
  std::optional<std::string> Note;
  crypto::Uuid CreatedBy;
  util::Time CreatedAt;
  std::optional<DispositionAction> Action;
};

// A row of `disposition_notes`, with its author when the note names an existing user.
struct DispositionNote {
  crypto::Uuid ID;
  crypto::Uuid DispositionID;
  std::optional<crypto::Uuid> UserID;
  std::string Note;
  util::Time CreatedAt;
  std::optional<User> Author;
};

// A department row with what its answers show: its department, its letter (the row alone, deleted
// or not) and the disposition that created it with that disposition's department. Each is absent
// when it does not exist.
struct DispositionDepartmentDetails {
  LetterIncomingDispositionDepartment Row;
  std::optional<Department> ToDepartment;
  std::optional<LetterIncoming> Letter;
  std::optional<LetterIncomingDisposition> Disposition;
  std::optional<Department> FromDepartment;
};

// A disposition with everything its view shows.
struct DispositionWithDetails {
  LetterIncomingDisposition Disposition;
  std::optional<Department> Source;
  std::vector<std::pair<LetterIncomingDispositionDepartment, std::optional<Department>>> Departments;
  std::vector<LetterDispositionActionSelection> Actions;
  std::vector<DispositionNote> Notes;
};

// What the incoming list filters on. DepartmentID and UserID are always set (the caller's; the nil
// department lists nothing); every optional condition applies only when present.
struct ListIncomingLettersFilter {
  std::optional<std::string> Status;
  std::optional<std::string> Query;
  crypto::Uuid DepartmentID;
  crypto::Uuid UserID;
  std::optional<bool> IsRead;
  std::vector<crypto::Uuid> PriorityIDs;  // empty: no priority condition
  std::optional<bool> IsDispositioned;
  std::optional<bool> IsArchived;
};

}  // namespace entities
