#include "handler/disposition_route_handler.hpp"

#include "util/validation.hpp"

#include <boost/json.hpp>

#include "contract/response.hpp"
#include "logger/logger.hpp"
#include "platform/json/json.hpp"
#include "util/response.hpp"

namespace handler {

namespace {

constexpr const char* kInvalidID = "invalid id";
constexpr const char* kInvalidBody = "invalid body";
constexpr const char* kCreateRecord = "CreateDispositionRouteRequest";

// A body that breaks a binding rule; `text` is the validator's report.
struct RuleFailure {
  std::string text;
};

std::string RuleText(const char* record, const char* field, const char* tag) {
  return util::FieldValidationError(record, field, tag);
}

// The create and bulk body: "from_department_id" required and not nil, "to_department_ids"
// required with at least one entry.
contract::CreateDispositionRouteRequest BindCreate(const std::string& body) {
  json::Body b = json::Body::Parse(body);
  contract::CreateDispositionRouteRequest req;
  auto from = b.Uuid("from_department_id");
  auto to = b.UuidList("to_department_ids");
  req.IsActive = b.Bool("is_active");
  req.AllowedActions = b.Map("allowed_actions");

  std::string failures;
  auto fail = [&](const char* field, const char* tag) {
    if (!failures.empty()) failures += "\n";
    failures += RuleText(kCreateRecord, field, tag);
  };
  if (!from || from->IsNil()) fail("FromDepartmentID", "required");
  if (!to) {
    fail("ToDepartmentIDs", "required");
  } else if (to->empty()) {
    fail("ToDepartmentIDs", "min");
  }
  if (!failures.empty()) throw RuleFailure{failures};
  req.FromDepartmentID = *from;
  req.ToDepartmentIDs = std::move(*to);
  return req;
}

// Binds the create body; on failure answers 400 "invalid body: <binding text>" and gives nullopt.
std::optional<contract::CreateDispositionRouteRequest> BindCreateBody(http::Ctx& c) {
  try {
    return BindCreate(c.req.body);
  } catch (const json::BindError& e) {
    util::WriteError(c, 400, std::string(kInvalidBody) + ": " + e.what());
  } catch (const RuleFailure& e) {
    util::WriteError(c, 400, std::string(kInvalidBody) + ": " + e.text);
  }
  return std::nullopt;
}

std::optional<crypto::Uuid> PathID(http::Ctx& c) {
  auto id = crypto::Uuid::Parse(c.Param("id"));
  if (!id) util::WriteError(c, 400, kInvalidID);
  return id;
}

// A failure of the layers below: logged, then answered 500 with its text.
void Fail(http::Ctx& c, const char* method, const std::exception& e) {
  std::string origin = std::string("DispositionRouteHandler::") + method;
  logger::NewContextLogger(c.context, origin).Errorf(&e, origin + " -> failed");
  util::WriteError(c, 500, e.what());
}

}  // namespace

void DispositionRouteHandlerImpl::Create(http::Ctx& c) {
  auto req = BindCreateBody(c);
  if (!req) return;
  try {
    // One target touches only that pair; several replace the source department's route set.
    if (req->ToDepartmentIDs.size() == 1) {
      util::WriteSuccess(c, 201, contract::ToJson(service_->Create(c.context, *req)));
    } else {
      util::WriteSuccess(c, 201, contract::ToJson(service_->CreateOrUpdate(c.context, *req)));
    }
  } catch (const std::exception& e) {
    Fail(c, "Create", e);
  }
}

void DispositionRouteHandlerImpl::BulkCreateOrUpdate(http::Ctx& c) {
  auto req = BindCreateBody(c);
  if (!req) return;
  try {
    util::WriteSuccess(c, 200, contract::ToJson(service_->CreateOrUpdate(c.context, *req)));
  } catch (const std::exception& e) {
    Fail(c, "BulkCreateOrUpdate", e);
  }
}

void DispositionRouteHandlerImpl::ListAll(http::Ctx& c) {
  try {
    util::WriteSuccess(c, 200, contract::ToJson(service_->ListAll(c.context)));
  } catch (const std::exception& e) {
    Fail(c, "ListAll", e);
  }
}

void DispositionRouteHandlerImpl::ListGrouped(http::Ctx& c) {
  try {
    util::WriteSuccess(c, 200, contract::ToJson(service_->ListGrouped(c.context)));
  } catch (const std::exception& e) {
    Fail(c, "ListGrouped", e);
  }
}

void DispositionRouteHandlerImpl::ListByFromDept(http::Ctx& c) {
  try {
    crypto::Uuid department = appctx::FromRequestContext(c.context).DepartmentID;
    util::WriteSuccess(c, 200, contract::ToJson(service_->ListByFromDept(c.context, department)));
  } catch (const std::exception& e) {
    Fail(c, "ListByFromDept", e);
  }
}

void DispositionRouteHandlerImpl::Get(http::Ctx& c) {
  auto id = PathID(c);
  if (!id) return;
  try {
    util::WriteSuccess(c, 200, contract::ToJson(service_->Get(c.context, *id)));
  } catch (const std::exception& e) {
    Fail(c, "Get", e);
  }
}

void DispositionRouteHandlerImpl::Update(http::Ctx& c) {
  auto id = PathID(c);
  if (!id) return;
  contract::UpdateDispositionRouteRequest req;
  try {
    json::Body b = json::Body::Parse(c.req.body);
    req.IsActive = b.Bool("is_active");
    req.AllowedActions = b.Map("allowed_actions");
  } catch (const json::BindError&) {
    return util::WriteError(c, 400, kInvalidBody);
  }
  try {
    util::WriteSuccess(c, 200, contract::ToJson(service_->Update(c.context, *id, req)));
  } catch (const std::exception& e) {
    Fail(c, "Update", e);
  }
}

void DispositionRouteHandlerImpl::SetActive(http::Ctx& c) {
  auto id = PathID(c);
  if (!id) return;
  // Only the exact text "false" switches a route off.
  bool active = c.QueryValue("active").value_or("") != "false";
  try {
    service_->SetActive(c.context, *id, active);
    contract::SuccessResponse r;
    r.message = "updated";
    util::WriteJSON(c, 200, contract::ToJson(r));
  } catch (const std::exception& e) {
    Fail(c, "SetActive", e);
  }
}

std::shared_ptr<router::DispositionRouteHandler> NewDispositionRouteHandler(
    std::shared_ptr<DispositionRouteService> service) {
  return std::make_shared<DispositionRouteHandlerImpl>(std::move(service));
}

}  // namespace handler
