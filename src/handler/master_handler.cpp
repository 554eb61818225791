/*
 * Turns /master HTTP requests into MasterService calls and writes JSON answers. The catalogue
 * routes (labels, priorities, institutions, disposition actions) go through four templates. Each
 * template reads the path id and/or the body, calls a lambda that forwards to service_, and passes
 * any thrown exception to ServiceError with the route's name. The department routes are written
 * out by hand because they add checks. IsTreePath guards codes and root paths before the service
 * sees them. The by-id reads and the update turn util::NotFound into 404 "department not found".
 */
#include "handler/master_handler.hpp"

#include <boost/json.hpp>

#include "handler/helpers.hpp"
#include "platform/json/json.hpp"
#include "util/response.hpp"

namespace handler {

namespace {

// Shared 400 texts, so the department routes and the catalogue templates word a bad body or id the
// same way.
constexpr const char* kInvalidBody = "invalid body";
constexpr const char* kInvalidID = "invalid id";
constexpr const char* kDepartmentNotFound = "department not found";
constexpr const char* kInvalidCode = "invalid code";
constexpr const char* kInvalidRootPath = "invalid root_path";

// A department path as the tree column takes it: labels of 1 to 255 letters, digits or "_",
// joined by dots. Anything else would only come back as a database error.
bool IsTreePath(std::string_view p) {
  // Counts the characters of the current label. Trace "dept_1.hr": 6 characters, the dot resets to
  // 0, 2 more characters, and the loop ends at 2, so the result is true.
  std::size_t label = 0;
  for (char ch : p) {
    if (ch == '.') {
      // An empty label before a dot catches a leading dot (".a") and two dots in a row ("a..b").
      if (label == 0) return false;
      label = 0;
      continue;
    }
    bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_';
    // Any character outside the set (a space, "-") ends the check at once, and so does the 256th
    // character of one label.
    if (!ok || ++label > 255) return false;
  }
  // Rejects the empty string and a trailing dot ("a.").
  return label > 0;
}

// The four operations every catalogue shares.
template <class ListFn>
void ListOp(http::Ctx& c, const char* method, ListFn list) {
  // The list lambda runs inside the try, so a service exception becomes the error answer instead
  // of leaving the route.
  try {
    util::WriteSuccess(c, 200, contract::ToJson(list()));
  } catch (const std::exception& e) {
    ServiceError(c, e, method);
  }
}

template <class BindFn, class CreateFn>
void CreateOp(http::Ctx& c, const char* method, BindFn bind, CreateFn create) {
  // The binder is given the 400 "invalid body" text, so an empty result means the client has
  // already been answered and nothing more may be written.
  auto req = BindJSON(c, bind, kInvalidBody);
  if (!req) return;
  try {
    // A successful create answers 201 with the created record passed through its ToJson overload.
    util::WriteSuccess(c, 201, contract::ToJson(create(*req)));
  } catch (const std::exception& e) {
    ServiceError(c, e, method);
  }
}

template <class BindFn, class UpdateFn>
void UpdateOp(http::Ctx& c, const char* method, BindFn bind, UpdateFn update) {
  // The id is read before the body, so a request with both a bad id and a bad body is answered
  // "invalid id".
  auto id = PathUUID(c, "id", kInvalidID);
  if (!id) return;
  auto req = BindJSON(c, bind, kInvalidBody);
  if (!req) return;
  try {
    util::WriteSuccess(c, 200, contract::ToJson(update(*id, *req)));
  } catch (const std::exception& e) {
    ServiceError(c, e, method);
  }
}

template <class DeleteFn>
void DeleteOp(http::Ctx& c, const char* method, DeleteFn del) {
  auto id = PathUUID(c, "id", kInvalidID);
  if (!id) return;
  try {
    // The delete returns nothing, so success is a fixed "deleted" message rather than the removed
    // record.
    del(*id);
    WriteMessage(c, "deleted");
  } catch (const std::exception& e) {
    ServiceError(c, e, method);
  }
}

}  // namespace

// ---- labels ----

void MasterHandlerImpl::ListLabels(http::Ctx& c) {
  // The lambdas capture c by reference, and the templates call them before the route returns, so
  // the captured context is still live.
  ListOp(c, "MasterHandler::ListLabels", [&] { return service_->ListLabels(c.context); });
}
void MasterHandlerImpl::CreateLabel(http::Ctx& c) {
  CreateOp(c, "MasterHandler::CreateLabel", contract::BindCreateLabelRequest,
           [&](const auto& req) { return service_->CreateLabel(c.context, req); });
}
void MasterHandlerImpl::UpdateLabel(http::Ctx& c) {
  UpdateOp(c, "MasterHandler::UpdateLabel", contract::BindUpdateLabelRequest,
           [&](const crypto::Uuid& id, const auto& req) { return service_->UpdateLabel(c.context, id, req); });
}
void MasterHandlerImpl::DeleteLabel(http::Ctx& c) {
  DeleteOp(c, "MasterHandler::DeleteLabel", [&](const crypto::Uuid& id) { service_->DeleteLabel(c.context, id); });
}

// ---- priorities ----

void MasterHandlerImpl::ListPriorities(http::Ctx& c) {
  ListOp(c, "MasterHandler::ListPriorities", [&] { return service_->ListPriorities(c.context); });
}
void MasterHandlerImpl::CreatePriority(http::Ctx& c) {
  CreateOp(c, "MasterHandler::CreatePriority", contract::BindCreatePriorityRequest,
           [&](const auto& req) { return service_->CreatePriority(c.context, req); });
}
void MasterHandlerImpl::UpdatePriority(http::Ctx& c) {
  UpdateOp(c, "MasterHandler::UpdatePriority", contract::BindUpdatePriorityRequest,
           [&](const crypto::Uuid& id, const auto& req) { return service_->UpdatePriority(c.context, id, req); });
}
void MasterHandlerImpl::DeletePriority(http::Ctx& c) {
  DeleteOp(c, "MasterHandler::DeletePriority",
           [&](const crypto::Uuid& id) { service_->DeletePriority(c.context, id); });
}

// ---- institutions ----

void MasterHandlerImpl::ListInstitutions(http::Ctx& c) {
  contract::ListInstitutionsRequest req;
  // The query value is kept as read, so an absent search is passed on as absent rather than turned
  // into empty text as in ListDepartments.
  req.Search = c.QueryValue("search");
  ListOp(c, "MasterHandler::ListInstitutions", [&] { return service_->ListInstitutions(c.context, req); });
}
void MasterHandlerImpl::CreateInstitution(http::Ctx& c) {
  CreateOp(c, "MasterHandler::CreateInstitution", contract::BindCreateInstitutionRequest,
           [&](const auto& req) { return service_->CreateInstitution(c.context, req); });
}
void MasterHandlerImpl::UpdateInstitution(http::Ctx& c) {
  UpdateOp(c, "MasterHandler::UpdateInstitution", contract::BindUpdateInstitutionRequest,
           [&](const crypto::Uuid& id, const auto& req) { return service_->UpdateInstitution(c.context, id, req); });
}
void MasterHandlerImpl::DeleteInstitution(http::Ctx& c) {
  DeleteOp(c, "MasterHandler::DeleteInstitution",
           [&](const crypto::Uuid& id) { service_->DeleteInstitution(c.context, id); });
}

// ---- disposition actions ----

void MasterHandlerImpl::ListDispositionActions(http::Ctx& c) {
  ListOp(c, "MasterHandler::ListDispositionActions", [&] { return service_->ListDispositionActions(c.context); });
}
void MasterHandlerImpl::CreateDispositionAction(http::Ctx& c) {
  CreateOp(c, "MasterHandler::CreateDispositionAction", contract::BindCreateDispositionActionRequest,
           [&](const auto& req) { return service_->CreateDispositionAction(c.context, req); });
}
void MasterHandlerImpl::UpdateDispositionAction(http::Ctx& c) {
  UpdateOp(c, "MasterHandler::UpdateDispositionAction", contract::BindUpdateDispositionActionRequest,
           [&](const crypto::Uuid& id, const auto& req) {
             return service_->UpdateDispositionAction(c.context, id, req);
           });
}
void MasterHandlerImpl::DeleteDispositionAction(http::Ctx& c) {
  DeleteOp(c, "MasterHandler::DeleteDispositionAction",
           [&](const crypto::Uuid& id) { service_->DeleteDispositionAction(c.context, id); });
}

// ---- departments ----

void MasterHandlerImpl::CreateDepartment(http::Ctx& c) {
  auto req = BindJSON(c, contract::BindCreateDepartmentRequest, kInvalidBody);
  if (!req) return;
  // Only the code is checked here. A code such as "a-b" answers 400 "invalid code" without a
  // service call.
  if (!IsTreePath(req->Code)) return util::WriteError(c, 400, kInvalidCode);
  try {
    util::WriteSuccess(c, 201, contract::ToJson(service_->CreateDepartment(c.context, *req)));
  } catch (const std::exception& e) {
    ServiceError(c, e, "MasterHandler::CreateDepartment");
  }
}

void MasterHandlerImpl::ListDepartments(http::Ctx& c) {
  contract::ListDepartmentsRequest req;
  req.Search = c.QueryValue("search").value_or("");
  // Absent or empty: 0 (the service's default); anything but an integer is refused.
  constexpr QueryIntRule kRule{.emptyIsAbsent = true};
  auto page = QueryInt(c, "page", kRule);
  auto limit = QueryInt(c, "limit", kRule);
  // One message covers either bad value, so "?page=x" answers 400 even when limit is fine.
  if (!page || !limit) return util::WriteError(c, 400, "invalid query parameters");
  req.Page = *page;
  req.Limit = *limit;
  try {
    util::WriteSuccess(c, 200, contract::ToJson(service_->ListDepartments(c.context, req)));
  } catch (const std::exception& e) {
    ServiceError(c, e, "MasterHandler::ListDepartments");
  }
}

void MasterHandlerImpl::GetOrganizationalChart(http::Ctx& c) {
  std::string root = c.QueryValue("root_path").value_or("");
  // An empty root goes to the service as is, and only a non-empty root must be a tree path. For
  // example, "?root_path=a..b" answers 400 "invalid root_path".
  if (!root.empty() && !IsTreePath(root)) return util::WriteError(c, 400, kInvalidRootPath);
  try {
    auto chart = service_->GetOrganizationalChart(c.context, root);
    util::WriteSuccess(c, 200, contract::ToJson(chart));
  } catch (const std::exception& e) {
    ServiceError(c, e, "MasterHandler::GetOrganizationalChart");
  }
}

void MasterHandlerImpl::GetDepartment(http::Ctx& c) {
  auto id = PathUUID(c, "id", kInvalidID);
  if (!id) return;
  try {
    util::WriteSuccess(c, 200, contract::ToJson(service_->GetDepartment(c.context, *id)));
  } catch (const std::exception& e) {
    // A missing department is told apart from other failures, so the client gets 404 and not
    // whatever ServiceError writes.
    if (util::IsNotFound(e)) {
      util::WriteError(c, 404, kDepartmentNotFound);
      return;
    }
    ServiceError(c, e, "MasterHandler::GetDepartment");
  }
}

void MasterHandlerImpl::GetOrganizationalChartByID(http::Ctx& c) {
  // Same flow as GetDepartment, with its own text for a bad id.
  auto id = PathUUID(c, "id", "invalid department id");
  if (!id) return;
  try {
    util::WriteSuccess(c, 200, contract::ToJson(service_->GetOrganizationalChartByID(c.context, *id)));
  } catch (const std::exception& e) {
    if (util::IsNotFound(e)) {
      util::WriteError(c, 404, kDepartmentNotFound);
      return;
    }
    ServiceError(c, e, "MasterHandler::GetOrganizationalChartByID");
  }
}

void MasterHandlerImpl::UpdateDepartment(http::Ctx& c) {
  auto id = PathUUID(c, "id", kInvalidID);
  if (!id) return;
  auto req = BindJSON(c, contract::BindUpdateDepartmentRequest, kInvalidBody);
  if (!req) return;
  // Code is optional in an update and is checked only when the body carries one.
  if (req->Code && !IsTreePath(*req->Code)) return util::WriteError(c, 400, kInvalidCode);
  try {
    util::WriteSuccess(c, 200, contract::ToJson(service_->UpdateDepartment(c.context, *id, *req)));
  } catch (const InvalidParentError& e) {
    util::WriteError(c, 400, e.what());
  } catch (const std::exception& e) {
    if (util::IsNotFound(e)) {
      util::WriteError(c, 404, kDepartmentNotFound);
      return;
    }
    ServiceError(c, e, "MasterHandler::UpdateDepartment");
  }
}

void MasterHandlerImpl::DeleteDepartment(http::Ctx& c) {
  auto id = PathUUID(c, "id", kInvalidID);
  if (!id) return;
  try {
    // Unlike GetDepartment, a missing department is not mapped to 404 here; every failure goes
    // through ServiceError.
    service_->DeleteDepartment(c.context, *id);
    WriteMessage(c, "department deleted successfully");
  } catch (const std::exception& e) {
    ServiceError(c, e, "MasterHandler::DeleteDepartment");
  }
}

std::shared_ptr<MasterHandlerImpl> NewMasterHandler(std::shared_ptr<MasterService> service) {
  return std::make_shared<MasterHandlerImpl>(std::move(service));
}

}  // namespace handler
