/*
 * Turns approval-flow bodies into request structs, turns flow and step records into response
 * structs, and encodes those responses as JSON. Requests take one path: the Bind functions read a
 * JSON body into structs for the handlers. Responses take another: records go through the
 * ToContract functions and then through ToJson. A flow's encoding nests the encoding of each of
 * its steps, and the list encoding nests the encoding of each flow.
 */
#include "contract/approval_flow.hpp"

#include <boost/json.hpp>

#include "platform/json/json.hpp"

namespace contract {

boost::json::value ToJson(const ApprovalFlowStepResponse& r) {
  boost::json::object o;
  o["id"] = json::FromUuid(r.ID);
  o["step_order"] = r.StepOrder;
  o["parallel_group"] = r.ParallelGroup;
  // Each id key is written apart from its loaded object, so "approver_role_id" can appear without
  // "approver_role". The nested encodings come from the rbac and user contract overloads of
  // ToJson.
  if (r.ApproverRoleID) o["approver_role_id"] = json::FromUuid(*r.ApproverRoleID);
  if (r.ApproverRole) o["approver_role"] = ToJson(*r.ApproverRole);
  if (r.ApproverUserID) o["approver_user_id"] = json::FromUuid(*r.ApproverUserID);
  if (r.ApproverUser) o["approver_user"] = ToJson(*r.ApproverUser);
  o["required"] = r.Required;
  o["created_at"] = json::FromTime(r.CreatedAt);
  o["updated_at"] = json::FromTime(r.UpdatedAt);
  return o;
}

boost::json::value ToJson(const ApprovalFlowResponse& r) {
  boost::json::object o;
  o["id"] = json::FromUuid(r.ID);
  o["department_id"] = json::FromUuid(r.DepartmentID);
  if (r.Department) o["department"] = ToJson(*r.Department);
  o["name"] = r.Name;
  if (r.Description) o["description"] = *r.Description;
  o["is_active"] = r.IsActive;
  // A flow with no steps and a flow whose steps were not loaded encode the same way.
  if (!r.Steps.empty()) {
    boost::json::array steps;
    steps.reserve(r.Steps.size());
    for (const auto& s : r.Steps) steps.push_back(ToJson(s));
    o["steps"] = std::move(steps);
  }
  o["created_at"] = json::FromTime(r.CreatedAt);
  o["updated_at"] = json::FromTime(r.UpdatedAt);
  return o;
}

// Total is written as given and is not counted from Items, so it can be larger than the page.
boost::json::value ToJson(const ListApprovalFlowsResponse& r) {
  boost::json::array items;
  items.reserve(r.Items.size());
  for (const auto& f : r.Items) items.push_back(ToJson(f));
  boost::json::object o;
  o["items"] = std::move(items);
  o["total"] = r.Total;
  return o;
}

ApprovalFlowRequest BindApprovalFlowRequest(const json::Body& b) {
  ApprovalFlowRequest r;
  // A missing department_id becomes the nil UUID and a missing name becomes an empty string, so a
  // handler that needs them must test for these values.
  r.DepartmentID = b.Uuid("department_id").value_or(crypto::Uuid::Nil());
  r.Name = b.Str("name").value_or("");
  r.Description = b.Str("description");
  r.IsActive = b.Bool("is_active").value_or(false);
  // Without "steps" the list stays empty. Each element is read as an object of its own.
  if (auto steps = b.ObjectList("steps")) {
    r.Steps.reserve(steps->size());
    for (const auto& s : *steps) {
      ApprovalFlowStepRequest step;
      // Each missing order or group becomes 0. For example, two steps sent without "step_order"
      // both get order 0.
      step.StepOrder = s.Int32("step_order").value_or(0);
      step.ParallelGroup = s.Int32("parallel_group").value_or(0);
      // The two approver ids are read independently, so a step may carry both, either or neither.
      step.ApproverRoleID = s.Uuid("approver_role_id");
      step.ApproverUserID = s.Uuid("approver_user_id");
      step.Required = s.Bool("required").value_or(false);
      r.Steps.push_back(step);
    }
  }
  return r;
}

CloneApprovalFlowRequest BindCloneApprovalFlowRequest(const json::Body& b) {
  CloneApprovalFlowRequest r;
  r.DepartmentID = b.Uuid("department_id").value_or(crypto::Uuid::Nil());
  r.Name = b.Str("name").value_or("");
  return r;
}

ApprovalFlowStepResponse ApprovalFlowStepToContract(const entities::ApprovalFlowStep& s) {
  ApprovalFlowStepResponse r;
  r.ID = s.ID;
  r.StepOrder = s.StepOrder;
  r.ParallelGroup = s.ParallelGroup;
  r.ApproverRoleID = s.ApproverRoleID;
  // Only the id and name of the role are copied. The third member of RoleResponse is left as an
  // empty string.
  if (s.ApproverRole) r.ApproverRole = RoleResponse{s.ApproverRole->ID, s.ApproverRole->Name, ""};
  r.ApproverUserID = s.ApproverUserID;
  if (s.ApproverUser) {
    UserResponse u;  // a partial user: the other keys keep their empty values
    u.ID = s.ApproverUser->ID;
    u.Name = s.ApproverUser->Name;
    u.Email = s.ApproverUser->Email;
    r.ApproverUser = std::move(u);
  }
  r.Required = s.Required;
  r.CreatedAt = s.CreatedAt;
  r.UpdatedAt = s.UpdatedAt;
  return r;
}

ApprovalFlowResponse ApprovalFlowToContract(const entities::ApprovalFlow& f) {
  ApprovalFlowResponse r;
  r.ID = f.ID;
  r.DepartmentID = f.DepartmentID;
  // Code and path are left empty, and the DepartmentResponse encoding still writes them, as
  // "code": "" and "path": "".
  if (f.Department) r.Department = DepartmentResponse{f.Department->ID, f.Department->Name, "", ""};
  r.Name = f.Name;
  r.Description = f.Description;
  r.IsActive = f.IsActive;
  // Steps keep the record order and are not sorted here by StepOrder.
  r.Steps.reserve(f.Steps.size());
  for (const auto& s : f.Steps) r.Steps.push_back(ApprovalFlowStepToContract(s));
  r.CreatedAt = f.CreatedAt;
  r.UpdatedAt = f.UpdatedAt;
  return r;
}

}  // namespace contract
