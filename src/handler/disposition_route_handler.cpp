/*
 * Serves the disposition-route endpoints by binding path ids and JSON bodies, calling the
 * DispositionRouteService and writing its result; service exceptions go to ServiceError with the
 * method's name. BindCreate serves both the create and bulk routes and rejects a body by throwing
 * json::BindError with the collected rule failures. Reads take no parameters except Get's id, and
 * ListByFromDept uses the caller's own department from the request context.
 */
#include "handler/disposition_route_handler.hpp"

#include "util/validation.hpp"

#include <boost/json.hpp>

#include "handler/helpers.hpp"
#include "platform/json/json.hpp"
#include "util/response.hpp"

namespace handler {

namespace {

constexpr const char* kInvalidID = "invalid id";
constexpr const char* kInvalidBody = "invalid body";

// The create and bulk body: "from_department_id" required and not nil, "to_department_ids"
// required with at least one entry.
contract::CreateDispositionRouteRequest BindCreate(const json::Body& b) {
  contract::CreateDispositionRouteRequest req;
  auto from = b.Uuid("from_department_id");
  auto to = b.UuidList("to_department_ids");
  req.IsActive = b.Bool("is_active");
  req.AllowedActions = b.Map("allowed_actions");

  // Failures are collected rather than returned at the first one, so a body missing both fields
  // reports both in one text.
  util::RuleFailures failures("CreateDispositionRouteRequest");
  // A nil UUID is refused as required, like an absent one.
  if (!from || from->IsNil()) failures.Add("FromDepartmentID", "required");
  if (!to) {
    failures.Add("ToDepartmentIDs", "required");
  } else if (to->empty()) {
    failures.Add("ToDepartmentIDs", "min");
  }
  if (!failures.Empty()) throw json::BindError(failures.Text());
  // Both optionals are known to hold values here, since either gap would have thrown above.
  req.FromDepartmentID = *from;
  req.ToDepartmentIDs = std::move(*to);
  return req;
}

// The update body: both fields optional.
contract::UpdateDispositionRouteRequest BindUpdate(const json::Body& b) {
  contract::UpdateDispositionRouteRequest req;
  // No rules are checked, so an empty object binds.
  req.IsActive = b.Bool("is_active");
  req.AllowedActions = b.Map("allowed_actions");
  return req;
}

}  // namespace

void DispositionRouteHandlerImpl::Create(http::Ctx& c) {
  auto req = BindJSON(c, BindCreate, kInvalidBody, Reason::kAppended);
  if (!req) return;
  try {
    // One target touches only that pair; several replace the source department's route set.
    if (req->ToDepartmentIDs.size() == 1) {
      util::WriteSuccess(c, 201, contract::ToJson(service_->Create(c.context, *req)));
    } else {
      util::WriteSuccess(c, 201, contract::ToJson(service_->CreateOrUpdate(c.context, *req)));
    }
  } catch (const std::exception& e) {
    ServiceError(c, e, "DispositionRouteHandler::Create");
  }
}

void DispositionRouteHandlerImpl::BulkCreateOrUpdate(http::Ctx& c) {
  auto req = BindJSON(c, BindCreate, kInvalidBody, Reason::kAppended);
  if (!req) return;
  try {
    // Unlike Create, this always uses CreateOrUpdate, even for a single target, and answers 200
    // rather than 201.
    util::WriteSuccess(c, 200, contract::ToJson(service_->CreateOrUpdate(c.context, *req)));
  } catch (const std::exception& e) {
    ServiceError(c, e, "DispositionRouteHandler::BulkCreateOrUpdate");
  }
}

void DispositionRouteHandlerImpl::ListAll(http::Ctx& c) {
  try {
    util::WriteSuccess(c, 200, contract::ToJson(service_->ListAll(c.context)));
  } catch (const std::exception& e) {
    ServiceError(c, e, "DispositionRouteHandler::ListAll");
  }
}

void DispositionRouteHandlerImpl::ListGrouped(http::Ctx& c) {
  try {
    util::WriteSuccess(c, 200, contract::ToJson(service_->ListGrouped(c.context)));
  } catch (const std::exception& e) {
    ServiceError(c, e, "DispositionRouteHandler::ListGrouped");
  }
}

void DispositionRouteHandlerImpl::ListByFromDept(http::Ctx& c) {
  try {
    // The source department is the caller's own, taken from the request context, not from the
    // query.
    crypto::Uuid department = appctx::FromRequestContext(c.context).DepartmentID;
    util::WriteSuccess(c, 200, contract::ToJson(service_->ListByFromDept(c.context, department)));
  } catch (const std::exception& e) {
    ServiceError(c, e, "DispositionRouteHandler::ListByFromDept");
  }
}

void DispositionRouteHandlerImpl::Get(http::Ctx& c) {
  auto id = PathUUID(c, "id", kInvalidID);
  if (!id) return;
  try {
    util::WriteSuccess(c, 200, contract::ToJson(service_->Get(c.context, *id)));
  } catch (const std::exception& e) {
    ServiceError(c, e, "DispositionRouteHandler::Get");
  }
}

void DispositionRouteHandlerImpl::Update(http::Ctx& c) {
  auto id = PathUUID(c, "id", kInvalidID);
  if (!id) return;
  auto req = BindJSON(c, BindUpdate, kInvalidBody);
  if (!req) return;
  try {
    util::WriteSuccess(c, 200, contract::ToJson(service_->Update(c.context, *id, *req)));
  } catch (const std::exception& e) {
    ServiceError(c, e, "DispositionRouteHandler::Update");
  }
}

void DispositionRouteHandlerImpl::SetActive(http::Ctx& c) {
  auto id = PathUUID(c, "id", kInvalidID);
  if (!id) return;
  // Only the exact text "false" switches a route off.
  bool active = c.QueryValue("active").value_or("") != "false";
  try {
    service_->SetActive(c.context, *id, active);
    // SetActive returns nothing, so success is a fixed "updated" message.
    WriteMessage(c, "updated");
  } catch (const std::exception& e) {
    ServiceError(c, e, "DispositionRouteHandler::SetActive");
  }
}

std::shared_ptr<router::DispositionRouteHandler> NewDispositionRouteHandler(
    std::shared_ptr<DispositionRouteService> service) {
  return std::make_shared<DispositionRouteHandlerImpl>(std::move(service));
}

}  // namespace handler
