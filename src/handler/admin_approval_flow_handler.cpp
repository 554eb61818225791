/*
 * Turns the approval-flow HTTP routes into calls on the shared ApprovalFlowService. Each route
 * binds its path id or JSON body and answers 400 itself when that fails; otherwise it writes the
 * service's result as JSON. Create and update first run the step rules in CheckSteps. Activate,
 * deactivate and clone call the service twice: they read the stored flow, then write a request
 * built from it by RequestFromFlow. Any exception from the service is answered 500 with its text.
 */
#include "handler/admin_approval_flow_handler.hpp"

#include <boost/json.hpp>
#include <cstdint>
#include <limits>
#include <string>

#include "handler/helpers.hpp"
#include "platform/json/json.hpp"
#include "util/response.hpp"

namespace handler {

namespace {

constexpr const char* kInvalidID = "invalid id";
constexpr const char* kInvalidDepartmentID = "invalid department_id";
constexpr const char* kInvalidBody = "invalid body";

// The step rules of create and update: at least one step, and each step naming exactly one of
// approver role and approver user. Returns the failure text, empty when the steps pass.
std::string CheckSteps(const std::vector<contract::ApprovalFlowStepRequest>& steps) {
  if (steps.empty()) return "at least one approval step is required";
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const auto& s = steps[i];
    // Steps are counted from 1 in messages, so a failure in steps[0] names "step 1"; only the
    // first failing step is reported.
    std::string n = std::to_string(i + 1);
    if (!s.ApproverRoleID && !s.ApproverUserID) {
      return "step " + n + " must have either approver_role_id or approver_user_id";
    }
    if (s.ApproverRoleID && s.ApproverUserID) {
      return "step " + n + " cannot have both approver_role_id and approver_user_id";
    }
  }
  return "";
}

// Offset of a page as limit times (page - 1), clamped to the int64 range instead of overflowing.
// Example: limit 10 and page 3 give 20, page 1 gives 0, and page 0 gives -10.
std::int64_t SaturatingOffset(std::int64_t limit, std::int64_t page) {
  std::int64_t pages = 0;
  // A page at the int64 minimum cannot step down by one, so the page count is pinned to the
  // minimum and the multiply below then clamps.
  if (__builtin_sub_overflow(page, 1, &pages)) pages = std::numeric_limits<std::int64_t>::min();
  std::int64_t offset = 0;
  if (__builtin_mul_overflow(limit, pages, &offset)) {
    // The exact product is positive when both factors have the same sign. With limit 10 and pages
    // at the minimum the signs differ, so offset becomes the int64 minimum.
    bool positive = (limit > 0) == (pages > 0);
    offset = positive ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return offset;
}

// A request that writes the flow back as answered, with the given department, name and active
// flag, and copies of its steps.
contract::ApprovalFlowRequest RequestFromFlow(const contract::ApprovalFlowResponse& flow, const crypto::Uuid& departmentID,
                                              const std::string& name, bool active) {
  contract::ApprovalFlowRequest req;
  req.DepartmentID = departmentID;
  req.Name = name;
  req.Description = flow.Description;
  req.IsActive = active;
  req.Steps.reserve(flow.Steps.size());
  // Step fields are copied as they stand, so the stored order, groups, approvers and required
  // flags are written back unchanged.
  for (const auto& s : flow.Steps) {
    req.Steps.push_back(contract::ApprovalFlowStepRequest{s.StepOrder, s.ParallelGroup, s.ApproverRoleID,
                                                          s.ApproverUserID, s.Required});
  }
  return req;
}

}  // namespace

void AdminApprovalFlowHandlerImpl::CreateApprovalFlow(http::Ctx& c) {
  auto req = BindJSON(c, contract::BindApprovalFlowRequest, kInvalidBody);
  if (!req) return;
  // A step failure answers 400 with CheckSteps' text before the service is called.
  if (auto failure = CheckSteps(req->Steps); !failure.empty()) return util::WriteError(c, 400, failure);
  try {
    util::WriteSuccess(c, 201, contract::ToJson(service_->CreateApprovalFlow(c.context, *req)));
  } catch (const std::exception& e) {
    util::WriteError(c, 500, e.what());
  }
}

void AdminApprovalFlowHandlerImpl::ListApprovalFlows(http::Ctx& c) {
  // Absent: the first page of ten; not an integer: 0; beyond 64 bits: the nearest bound.
  std::int64_t page = *QueryInt(c, "page", {.absent = 1, .invalid = 0, .saturate = true});
  contract::ListApprovalFlowsRequest req;
  req.Limit = *QueryInt(c, "limit", {.absent = 10, .invalid = 0, .saturate = true});
  // The offset depends on the limit, so the limit must be read first; for example, page 2 with
  // limit 25 gives offset 25.
  req.Offset = SaturatingOffset(req.Limit, page);
  if (auto dept = c.QueryValue("department_id")) req.DepartmentID = crypto::Uuid::Parse(*dept);
  // Only the exact texts "true" and "false" set the active filter; any other value leaves it
  // unset, as if is_active were absent.
  if (auto active = c.QueryValue("is_active")) {
    if (*active == "true") req.IsActive = true;
    if (*active == "false") req.IsActive = false;
  }
  try {
    util::WriteSuccess(c, 200, contract::ToJson(service_->ListApprovalFlows(c.context, req)));
  } catch (const std::exception& e) {
    util::WriteError(c, 500, e.what());
  }
}

void AdminApprovalFlowHandlerImpl::GetApprovalFlow(http::Ctx& c) {
  auto id = PathUUID(c, "id", kInvalidID);
  if (!id) return;
  try {
    util::WriteSuccess(c, 200, contract::ToJson(service_->GetApprovalFlow(c.context, *id)));
  } catch (const std::exception& e) {
    util::WriteError(c, 500, e.what());
  }
}

void AdminApprovalFlowHandlerImpl::GetApprovalFlowByDepartment(http::Ctx& c) {
  auto id = PathUUID(c, "department_id", kInvalidDepartmentID);
  if (!id) return;
  try {
    util::WriteSuccess(c, 200, contract::ToJson(service_->GetApprovalFlowByDepartment(c.context, *id)));
  } catch (const std::exception& e) {
    util::WriteError(c, 500, e.what());
  }
}

void AdminApprovalFlowHandlerImpl::UpdateApprovalFlow(http::Ctx& c) {
  auto id = PathUUID(c, "id", kInvalidID);
  if (!id) return;
  auto req = BindJSON(c, contract::BindApprovalFlowRequest, kInvalidBody);
  if (!req) return;
  if (auto failure = CheckSteps(req->Steps); !failure.empty()) return util::WriteError(c, 400, failure);
  try {
    util::WriteSuccess(c, 200, contract::ToJson(service_->UpdateApprovalFlow(c.context, *id, *req)));
  } catch (const std::exception& e) {
    util::WriteError(c, 500, e.what());
  }
}

void AdminApprovalFlowHandlerImpl::DeleteApprovalFlow(http::Ctx& c) {
  auto id = PathUUID(c, "id", kInvalidID);
  if (!id) return;
  try {
    // Delete returns nothing, so success is answered with a fixed message instead of the flow.
    service_->DeleteApprovalFlow(c.context, *id);
    WriteMessage(c, "approval flow deleted");
  } catch (const std::exception& e) {
    util::WriteError(c, 500, e.what());
  }
}

void AdminApprovalFlowHandlerImpl::SetActive(http::Ctx& c, bool active) {
  auto id = PathUUID(c, "id", kInvalidID);
  if (!id) return;
  try {
    // The stored flow is read first so that its department, name, description and steps go back
    // unchanged and only the active flag differs. CheckSteps is not run here, since the steps come
    // from the stored flow.
    auto flow = service_->GetApprovalFlow(c.context, *id);
    auto req = RequestFromFlow(flow, flow.DepartmentID, flow.Name, active);
    util::WriteSuccess(c, 200, contract::ToJson(service_->UpdateApprovalFlow(c.context, *id, req)));
  } catch (const std::exception& e) {
    util::WriteError(c, 500, e.what());
  }
}

void AdminApprovalFlowHandlerImpl::ActivateApprovalFlow(http::Ctx& c) { SetActive(c, true); }

void AdminApprovalFlowHandlerImpl::DeactivateApprovalFlow(http::Ctx& c) { SetActive(c, false); }

void AdminApprovalFlowHandlerImpl::CloneApprovalFlow(http::Ctx& c) {
  auto id = PathUUID(c, "id", kInvalidID);
  if (!id) return;
  auto body = BindJSON(c, contract::BindCloneApprovalFlowRequest, kInvalidBody);
  if (!body) return;
  try {
    auto source = service_->GetApprovalFlow(c.context, *id);
    // The copy takes its department and name from the body and is always created inactive;
    // description and steps come from the source flow.
    auto req = RequestFromFlow(source, body->DepartmentID, body->Name, false);
    util::WriteSuccess(c, 201, contract::ToJson(service_->CreateApprovalFlow(c.context, req)));
  } catch (const std::exception& e) {
    util::WriteError(c, 500, e.what());
  }
}

// Returns the handler as the router's interface, sharing ownership of the given service.
std::shared_ptr<router::AdminApprovalFlowHandler> NewAdminApprovalFlowHandler(
    std::shared_ptr<ApprovalFlowService> service) {
  return std::make_shared<AdminApprovalFlowHandlerImpl>(std::move(service));
}

}  // namespace handler
