#pragma once
// Requests and answers of the incoming letters: registration, the letter as answered, and the
// dispositions.
#include <boost/json/array.hpp>
#include <boost/json/fwd.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "contract/department.hpp"
#include "contract/reference.hpp"
#include "contract/response.hpp"
#include "contract/user.hpp"
#include "platform/crypto/uuid.hpp"
#include "util/time.hpp"

namespace json { class Body; }

namespace contract {

// ---- registration ----

// One entry of "attachments": "file_url", "file_name", "file_type".
struct CreateIncomingLetterAttachment {
  std::string FileURL;
  std::string FileName;
  std::string FileType;
};

// Body of POST /letters/incoming. No key is required. LetterNumber has no JSON key: a
// "letter_number" in the body is ignored and the service fills the field.
struct CreateIncomingLetterRequest {
  std::string LetterNumber;
  std::optional<std::string> ReferenceNumber;
  std::string Subject;  // "" when absent
  std::optional<std::string> Description;
  std::optional<crypto::Uuid> PriorityID;
  std::optional<crypto::Uuid> SenderInstitutionID;
  util::Time ReceivedDate;  // the zero time when absent
  std::optional<util::Time> DueDate;
  std::vector<CreateIncomingLetterAttachment> Attachments;
};

// "id", "file_url", "file_name", "file_type", "uploaded_at".
struct IncomingLetterAttachmentResponse {
  crypto::Uuid ID;
  std::string FileURL;
  std::string FileName;
  std::string FileType;
  util::Time UploadedAt;
};

// "id", "letter_number", "reference_number"?, "subject", "description"?, "priority"?,
// "sender_institution"?, "received_date", "due_date"?, "status", "created_by", "created_at",
// "updated_at", "attachments" (always a list), "is_read" (? = left out when absent).
struct IncomingLetterResponse {
  crypto::Uuid ID;
  std::string LetterNumber;
  std::optional<std::string> ReferenceNumber;
  std::string Subject;
  std::optional<std::string> Description;
  std::optional<PriorityResponse> Priority;
  std::optional<InstitutionResponse> SenderInstitution;
  util::Time ReceivedDate;
  std::optional<util::Time> DueDate;
  std::string Status;
  crypto::Uuid CreatedBy;
  util::Time CreatedAt;
  util::Time UpdatedAt;
  std::vector<IncomingLetterAttachmentResponse> Attachments;
  bool IsRead = false;
};

// ---- access, read state and lists ----

// The query of GET /letters/incoming, as the handler reads it: Page and Limit already defaulted and
// clamped; an optional field is absent when its parameter is absent or empty.
struct ListIncomingLettersRequest {
  std::int64_t Page = 1;
  std::int64_t Limit = 10;
  std::optional<std::string> Status;
  std::optional<std::string> Query;
  std::optional<bool> IsRead;
  std::vector<crypto::Uuid> PriorityIDs;
  std::optional<bool> IsDispositioned;
  std::optional<bool> IsArchived;
};

// "letters" (always a list), "pagination", "total_unread".
struct ListIncomingLettersResponse {
  std::vector<IncomingLetterResponse> Letters;
  PaginationResponse Pagination;
  std::int64_t TotalUnread = 0;
};

// Body of PUT /letters/incoming/:id: every key optional; absent or null leaves the stored value.
struct UpdateIncomingLetterRequest {
  std::optional<std::string> ReferenceNumber;
  std::optional<std::string> Subject;
  std::optional<std::string> Description;
  std::optional<crypto::Uuid> PriorityID;
  std::optional<crypto::Uuid> SenderInstitutionID;
  std::optional<util::Time> ReceivedDate;
  std::optional<util::Time> DueDate;
  std::optional<std::string> Status;
};

// {"incoming_letter": {"unread": n}, "outgoing_letter": {"unread": n}}.
struct LetterUnreadCountResponse {
  std::int64_t IncomingUnread = 0;
  std::int64_t OutgoingUnread = 0;
};

// "success", "message".
struct MarkLetterReadResponse {
  bool Success = true;
  std::string Message;
};

inline constexpr const char* kLetterMarkedReadMessage = "Letter marked as read successfully";
inline constexpr const char* kLetterDeletedMessage = "Letter deleted successfully";

// ---- dispositions ----

// One entry of "selected_actions": "action_id", "note" (optional).
struct CreateDispositionActionSelection {
  crypto::Uuid ActionID;
  std::optional<std::string> Note;
};

// "from_department", "letter_id", "to_department_ids", "notes"?, "selected_actions"?,
// "created_by". The system's own disposition and user dispositions share it.
struct CreateLetterDispositionRequest {
  crypto::Uuid FromDepartment;
  crypto::Uuid LetterID;
  std::vector<crypto::Uuid> ToDepartmentIDs;
  std::optional<std::string> Notes;
  std::vector<CreateDispositionActionSelection> SelectedActions;
  crypto::Uuid CreatedBy;
};

// "id", "letter_id", "department_id"?, "notes"?, "read_at"?, "created_by", "created_at",
// "updated_at".
struct DispositionResponse {
  crypto::Uuid ID;
  crypto::Uuid LetterID;
  std::optional<crypto::Uuid> DepartmentID;
  std::optional<std::string> Notes;
  std::optional<util::Time> ReadAt;
  crypto::Uuid CreatedBy;
  util::Time CreatedAt;
  util::Time UpdatedAt;
};

// {"dispositions": [...]}.
struct ListDispositionsResponse {
  std::vector<DispositionResponse> Dispositions;
};

// ---- dispositions: views, department status and call-to-action ----

// Body of PUT /letters/dispositions/:letter_id/status: "letter_incoming_id" (replaced by the path's
// id), "status", "notes" (optional).
struct UpdateDispositionStatusRequest {
  crypto::Uuid LetterIncomingID;
  std::string Status;
  std::optional<std::string> Notes;
};

// The status texts a department may set.
namespace DispositionStatusRequest {
inline constexpr const char* Read = "read";
inline constexpr const char* Completed = "completed";
inline constexpr const char* Pending = "pending";
}  // namespace DispositionStatusRequest

// "id" (the department row), "department_id", "created_at", "department"?.
struct DispositionDepartmentResponse {
  crypto::Uuid ID;
  crypto::Uuid DepartmentID;
  util::Time CreatedAt;
  std::optional<DepartmentResponse> Department;
};

// "id", "action_id", "action"?, "note"?, "created_by", "created_at".
struct DispositionActionSelectionResponse {
  crypto::Uuid ID;
  crypto::Uuid ActionID;
  std::optional<DispositionActionResponse> Action;
  std::optional<std::string> Note;
  crypto::Uuid CreatedBy;
  util::Time CreatedAt;
};

// "id", "user_id"?, "note", "created_at", "user"?.
struct DispositionNoteResponse {
  crypto::Uuid ID;
  std::optional<crypto::Uuid> UserID;
  std::string Note;
  util::Time CreatedAt;
  std::optional<UserResponse> User;
};

// A disposition as its view shows it: the keys of DispositionResponse, then "department" (the
// source; nil id and empty texts when it is no department), "departments", "actions",
// "disposition_notes" (lists, [] when empty).
struct EnhancedDispositionResponse {
  DispositionResponse Disposition;
  DepartmentResponse Department;
  std::vector<DispositionDepartmentResponse> Departments;
  std::vector<DispositionActionSelectionResponse> Actions;
  std::vector<DispositionNoteResponse> Notes;
};

// "dispositions" ([] when none), "discussions" (the letter's thread as encoded, [] when none).
struct ListEnhancedDispositionsResponse {
  std::vector<EnhancedDispositionResponse> Dispositions;
  boost::json::array Discussions;
};

// One department row in the status answers: "id", "letter_id", "letter"?, "from_department_id"?,
// "from_department"?, "to_department_id", "to_department"?, "status", "notes"?, "read_at"?,
// "completed_at"?, "created_at", "updated_at".
struct DepartmentDispositionStatusResponse {
  crypto::Uuid ID;
  crypto::Uuid LetterID;
  std::optional<IncomingLetterResponse> Letter;
  std::optional<crypto::Uuid> FromDepartmentID;
  std::optional<DepartmentResponse> FromDepartment;
  crypto::Uuid ToDepartmentID;
  std::optional<DepartmentResponse> ToDepartment;
  std::string Status;
  std::optional<std::string> Notes;
  std::optional<util::Time> ReadAt;
  std::optional<util::Time> CompletedAt;
  util::Time CreatedAt;
  util::Time UpdatedAt;
};

// "dispositions" (null when the letter has no department row), "pagination".
struct ListDepartmentDispositionStatusResponse {
  std::optional<std::vector<DepartmentDispositionStatusResponse>> Dispositions;
  PaginationResponse Pagination;
};

// "type", "label", "path", "method", "description".
struct LetterCTAAction {
  std::string Type;
  std::string Label;
  std::string Path;
  std::string Method;
  std::string Description;
};

// "letter_incoming_id", "actions" ([] when none), "disposition_id"?, "current_status"?, "message".
struct LetterCTAResponse {
  crypto::Uuid LetterIncomingID;
  std::vector<LetterCTAAction> Actions;
  std::optional<crypto::Uuid> DispositionID;
  std::optional<std::string> CurrentStatus;
  std::string Message;
};

// ---- encoding ----
boost::json::value ToJson(const IncomingLetterAttachmentResponse& r);
boost::json::value ToJson(const IncomingLetterResponse& r);
boost::json::value ToJson(const DispositionResponse& r);
boost::json::value ToJson(const ListDispositionsResponse& r);
boost::json::value ToJson(const ListIncomingLettersResponse& r);
boost::json::value ToJson(const LetterUnreadCountResponse& r);
boost::json::value ToJson(const MarkLetterReadResponse& r);
boost::json::value ToJson(const ListEnhancedDispositionsResponse& r);
boost::json::value ToJson(const DepartmentDispositionStatusResponse& r);
boost::json::value ToJson(const ListDepartmentDispositionStatusResponse& r);
boost::json::value ToJson(const LetterCTAResponse& r);

// ---- binding (throws json::BindError on a value of the wrong type) ----
CreateIncomingLetterRequest BindCreateIncomingLetterRequest(const json::Body& b);
UpdateIncomingLetterRequest BindUpdateIncomingLetterRequest(const json::Body& b);
// "from_department" and "created_by" are left for the caller to fill.
CreateLetterDispositionRequest BindCreateLetterDispositionRequest(const json::Body& b);
UpdateDispositionStatusRequest BindUpdateDispositionStatusRequest(const json::Body& b);

}  // namespace contract
