/*
 * Encodes the outgoing-letter view answers as JSON objects, each overload writing a record's
 * fields under fixed snake_case keys. Nested lists go through ListToJson, which calls the matching
 * ToJson overload for each element, so the element types need overloads visible here. Ids and
 * times are rendered through json::FromUuid and json::FromTime.
 */
#include "contract/letter_outgoing_views.hpp"

#include <boost/json.hpp>

#include "contract/list_json.hpp"
#include "platform/json/json.hpp"

namespace contract {

boost::json::value ToJson(const ApprovalAction& r) {
  return boost::json::object{{"type", r.Type}, {"href", r.Href}, {"method", r.Method}};
}

boost::json::value ToJson(const LetterApprovalInfoResponse& r) {
  boost::json::object o;
  o["is_approver_on_active_step"] = r.IsApproverOnActiveStep;
  o["decision_status"] = r.DecisionStatus;
  o["can_approve"] = r.CanApprove;
  // An empty action list is written as null rather than as an empty array, so a caller with
  // nothing to do sees "actions": null.
  if (r.Actions.empty()) {
    o["actions"] = nullptr;
  } else {
    o["actions"] = ListToJson(r.Actions);
  }
  o["notes_visibility"] = r.NotesVisibility;
  return o;
}

boost::json::value ToJson(const GetLetterApprovalsResponse& r) {
  boost::json::object o;
  o["letter_id"] = json::FromUuid(r.LetterID);
  o["letter_number"] = r.LetterNumber;
  o["letter_status"] = r.LetterStatus;
  o["total_steps"] = r.TotalSteps;
  o["current_step"] = r.CurrentStep;
  // Unlike "actions" above, an empty approval list still encodes as [].
  o["approvals"] = ListToJson(r.Approvals);
  return o;
}

boost::json::value ToJson(const TimelineEvent& r) {
  boost::json::object o;
  o["id"] = r.ID;
  o["type"] = r.Type;
  o["timestamp"] = json::FromTime(r.Timestamp);
  // Each optional member is left out when unset. A step order of 0 is therefore indistinguishable
  // from no step order, and an empty status or message from none.
  if (r.Actor) o["actor"] = ToJson(*r.Actor);
  o["action"] = r.Action;
  o["description"] = r.Description;
  if (!r.Status.empty()) o["status"] = r.Status;
  if (r.StepOrder != 0) o["step_order"] = r.StepOrder;
  if (!r.Message.empty()) o["message"] = r.Message;
  if (!r.Data.is_null()) o["data"] = r.Data;
  return o;
}

boost::json::value ToJson(const TimelineSummary& r) {
  boost::json::object o;
  o["total_steps"] = r.TotalSteps;
  o["completed_steps"] = r.CompletedSteps;
  o["pending_steps"] = r.PendingSteps;
  o["current_step"] = r.CurrentStep;
  o["total_duration"] = r.TotalDuration;
  o["average_step_time"] = r.AverageStepTime;
  o["status"] = r.Status;
  return o;
}

boost::json::value ToJson(const ApprovalTimelineResponse& r) {
  boost::json::object o;
  o["letter_id"] = json::FromUuid(r.LetterID);
  o["letter_number"] = r.LetterNumber;
  o["subject"] = r.Subject;
  o["status"] = r.Status;
  o["created_at"] = json::FromTime(r.CreatedAt);
  o["timeline"] = ListToJson(r.Timeline);
  // The summary is always nested as an object, even when all its counts are zero.
  o["summary"] = ToJson(r.Summary);
  return o;
}

boost::json::value ToJson(const ListOutgoingLettersResponse& r) {
  boost::json::object o;
  o["items"] = ListToJson(r.Items);
  o["total"] = r.Total;
  return o;
}

}  // namespace contract
