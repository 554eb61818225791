#pragma once
// Answers of the read-only views of outgoing letters: the caller's call-to-action block, the
// approval rows with the current step, the approval timeline, and the caller's paged list.
#include <boost/json/fwd.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "contract/letter_discussion.hpp"
#include "contract/letter_outgoing.hpp"
#include "contract/user.hpp"
#include "platform/crypto/uuid.hpp"
#include "util/time.hpp"

namespace contract {

// ---- call-to-action ----

// "type", "href", "method".
struct ApprovalAction {
  std::string Type;
  std::string Href;
  std::string Method;
};

// "is_approver_on_active_step", "decision_status", "can_approve", "actions" (null when none),
// "notes_visibility".
struct LetterApprovalInfoResponse {
  bool IsApproverOnActiveStep = false;
  std::string DecisionStatus;
  bool CanApprove = false;
  std::vector<ApprovalAction> Actions;
  std::string NotesVisibility;
};

// ---- approval rows ----

// "letter_id", "letter_number", "letter_status", "total_steps", "current_step", "approvals"
// (always a list).
struct GetLetterApprovalsResponse {
  crypto::Uuid LetterID;
  std::string LetterNumber;
  std::string LetterStatus;
  std::int64_t TotalSteps = 0;
  std::int64_t CurrentStep = 0;
  std::vector<EnhancedOutgoingLetterApprovalResponse> Approvals;
};

// ---- timeline ----

// "id", "type", "timestamp", "actor"?, "action", "description", "status"? (left out when empty),
// "step_order"? (left out when 0), "message"? (left out when empty), "data"? (left out when null).
struct TimelineEvent {
  std::string ID;
  std::string Type;
  util::Time Timestamp;
  std::optional<UserResponse> Actor;
  std::string Action;
  std::string Description;
  std::string Status;
  std::int64_t StepOrder = 0;
  std::string Message;
  boost::json::value Data;  // the record the event was made from, or null
};

// "total_steps", "completed_steps", "pending_steps", "current_step", "total_duration",
// "average_step_time" ("" when no step counts as completed), "status".
struct TimelineSummary {
  std::int64_t TotalSteps = 0;
  std::int64_t CompletedSteps = 0;
  std::int64_t PendingSteps = 0;
  std::int64_t CurrentStep = 0;
  std::string TotalDuration;
  std::string AverageStepTime;
  std::string Status;
};

// "letter_id", "letter_number", "subject", "status", "created_at", "timeline", "summary".
struct ApprovalTimelineResponse {
  crypto::Uuid LetterID;
  std::string LetterNumber;
  std::string Subject;
  std::string Status;
  util::Time CreatedAt;
  std::vector<TimelineEvent> Timeline;
  TimelineSummary Summary;
};

// ---- list ----

// The query of GET /letters/outgoing. Integers and flags that do not parse and ids that are not
// UUIDs refuse the request; empty texts count as absent.
struct ListOutgoingLettersRequest {
  std::int64_t Page = 1;
  std::int64_t Limit = 10;
  std::optional<std::string> Status;
  std::optional<std::string> Query;  // "q"
  std::optional<crypto::Uuid> CreatedBy;
  std::optional<crypto::Uuid> DepartmentID;
  std::optional<crypto::Uuid> ReceiverInstitutionID;
  std::optional<crypto::Uuid> PriorityID;
  std::optional<std::string> FromDate;  // "YYYY-MM-DD"; anything else is ignored
  std::optional<std::string> ToDate;
  std::optional<std::string> SortBy;
  std::optional<std::string> SortOrder;
  std::optional<bool> IsArchived;
};

// "items" (always a list), "total".
struct ListOutgoingLettersResponse {
  std::vector<OutgoingLetterResponse> Items;
  std::int64_t Total = 0;
};

// ---- encoding ----
boost::json::value ToJson(const ApprovalAction& r);
boost::json::value ToJson(const LetterApprovalInfoResponse& r);
boost::json::value ToJson(const GetLetterApprovalsResponse& r);
boost::json::value ToJson(const TimelineEvent& r);
boost::json::value ToJson(const TimelineSummary& r);
boost::json::value ToJson(const ApprovalTimelineResponse& r);
boost::json::value ToJson(const ListOutgoingLettersResponse& r);

}  // namespace contract
