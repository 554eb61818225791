#include "handler/admin_approval_flow_handler.hpp"

#include <boost/json.hpp>
#include <charconv>
#include <cstdint>
#include <limits>
#include <string>

#include "contract/response.hpp"
#include "platform/json/json.hpp"
#include "util/response.hpp"

namespace handler {

namespace {

constexpr const char* kInvalidID = "invalid id";
constexpr const char* kInvalidDepartmentID = "invalid department_id";
constexpr const char* kInvalidBody = "invalid body";

// Binds a body with `binder`; on failure answers 400 "invalid body" and returns nullopt.
template <class F>
auto BindBody(http::Ctx& c, F&& binder) -> std::optional<decltype(binder(std::declval<const json::Body&>()))> {
  try {
    return binder(json::Body::Parse(c.req.body));
  } catch (const json::BindError&) {
    util::WriteError(c, 400, kInvalidBody);
  }
  return std::nullopt;
}

// The step rules of create and update: at least one step, and each step naming exactly one of
// approver role and approver user. Returns the failure text, empty when the steps pass.
std::string CheckSteps(const std::vector<contract::ApprovalFlowStepRequest>& steps) {
  if (steps.empty()) return "at least one approval step is required";
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const auto& s = steps[i];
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

// A query integer: `fallback` when the key is absent, 0 when the value is not a base-10 integer;
// a value beyond the 64-bit range saturates.
std::int64_t QueryInt(const http::Ctx& c, std::string_view key, std::string_view fallback) {
  auto v = c.QueryValue(key);
  std::string_view s = v ? std::string_view(*v) : fallback;
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty() || s.front() < '0' || s.front() > '9') return 0;
  std::uint64_t magnitude = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude);
  if (p != s.data() + s.size()) return 0;
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  if (ec == std::errc::result_out_of_range) return negative ? kMin : kMax;
  if (ec != std::errc()) return 0;
  if (negative) return magnitude > static_cast<std::uint64_t>(kMax) ? kMin : -static_cast<std::int64_t>(magnitude);
  return magnitude > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<std::int64_t>(magnitude);
}

std::int64_t SaturatingOffset(std::int64_t limit, std::int64_t page) {
  std::int64_t pages = 0;
  if (__builtin_sub_overflow(page, 1, &pages)) pages = std::numeric_limits<std::int64_t>::min();
  std::int64_t offset = 0;
  if (__builtin_mul_overflow(limit, pages, &offset)) {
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
  for (const auto& s : flow.Steps) {
    req.Steps.push_back(contract::ApprovalFlowStepRequest{s.StepOrder, s.ParallelGroup, s.ApproverRoleID,
                                                          s.ApproverUserID, s.Required});
  }
  return req;
}

}  // namespace

void AdminApprovalFlowHandlerImpl::CreateApprovalFlow(http::Ctx& c) {
  auto req = BindBody(c, contract::BindApprovalFlowRequest);
  if (!req) return;
  if (auto failure = CheckSteps(req->Steps); !failure.empty()) return util::WriteError(c, 400, failure);
  try {
    util::WriteSuccess(c, 201, contract::ToJson(service_->CreateApprovalFlow(c.context, *req)));
  } catch (const std::exception& e) {
    util::WriteError(c, 500, e.what());
  }
}

void AdminApprovalFlowHandlerImpl::ListApprovalFlows(http::Ctx& c) {
  std::int64_t page = QueryInt(c, "page", "1");
  contract::ListApprovalFlowsRequest req;
  req.Limit = QueryInt(c, "limit", "10");
  req.Offset = SaturatingOffset(req.Limit, page);
  if (auto dept = c.QueryValue("department_id")) req.DepartmentID = crypto::Uuid::Parse(*dept);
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
  auto id = crypto::Uuid::Parse(c.Param("id"));
  if (!id) return util::WriteError(c, 400, kInvalidID);
  try {
    util::WriteSuccess(c, 200, contract::ToJson(service_->GetApprovalFlow(c.context, *id)));
  } catch (const std::exception& e) {
    util::WriteError(c, 500, e.what());
  }
}

void AdminApprovalFlowHandlerImpl::GetApprovalFlowByDepartment(http::Ctx& c) {
  auto id = crypto::Uuid::Parse(c.Param("department_id"));
  if (!id) return util::WriteError(c, 400, kInvalidDepartmentID);
  try {
    util::WriteSuccess(c, 200, contract::ToJson(service_->GetApprovalFlowByDepartment(c.context, *id)));
  } catch (const std::exception& e) {
    util::WriteError(c, 500, e.what());
  }
}

void AdminApprovalFlowHandlerImpl::UpdateApprovalFlow(http::Ctx& c) {
  auto id = crypto::Uuid::Parse(c.Param("id"));
  if (!id) return util::WriteError(c, 400, kInvalidID);
  auto req = BindBody(c, contract::BindApprovalFlowRequest);
  if (!req) return;
  if (auto failure = CheckSteps(req->Steps); !failure.empty()) return util::WriteError(c, 400, failure);
  try {
    util::WriteSuccess(c, 200, contract::ToJson(service_->UpdateApprovalFlow(c.context, *id, *req)));
  } catch (const std::exception& e) {
    util::WriteError(c, 500, e.what());
  }
}

void AdminApprovalFlowHandlerImpl::DeleteApprovalFlow(http::Ctx& c) {
  auto id = crypto::Uuid::Parse(c.Param("id"));
  if (!id) return util::WriteError(c, 400, kInvalidID);
  try {
    service_->DeleteApprovalFlow(c.context, *id);
    contract::SuccessResponse r;
    r.message = "approval flow deleted";
    util::WriteJSON(c, 200, contract::ToJson(r));
  } catch (const std::exception& e) {
    util::WriteError(c, 500, e.what());
  }
}

void AdminApprovalFlowHandlerImpl::SetActive(http::Ctx& c, bool active) {
  auto id = crypto::Uuid::Parse(c.Param("id"));
  if (!id) return util::WriteError(c, 400, kInvalidID);
  try {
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
  auto id = crypto::Uuid::Parse(c.Param("id"));
  if (!id) return util::WriteError(c, 400, kInvalidID);
  auto body = BindBody(c, contract::BindCloneApprovalFlowRequest);
  if (!body) return;
  try {
    auto source = service_->GetApprovalFlow(c.context, *id);
    auto req = RequestFromFlow(source, body->DepartmentID, body->Name, false);
    util::WriteSuccess(c, 201, contract::ToJson(service_->CreateApprovalFlow(c.context, req)));
  } catch (const std::exception& e) {
    util::WriteError(c, 500, e.what());
  }
}

std::shared_ptr<router::AdminApprovalFlowHandler> NewAdminApprovalFlowHandler(
    std::shared_ptr<ApprovalFlowService> service) {
  return std::make_shared<AdminApprovalFlowHandlerImpl>(std::move(service));
}

}  // namespace handler
