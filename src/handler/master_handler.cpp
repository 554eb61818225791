#include "handler/master_handler.hpp"

#include <boost/json.hpp>
#include <charconv>

#include "contract/response.hpp"
#include "logger/logger.hpp"
#include "platform/json/json.hpp"
#include "util/response.hpp"

namespace handler {

namespace {

constexpr const char* kInvalidBody = "invalid body";
constexpr const char* kInvalidID = "invalid id";
constexpr const char* kDepartmentNotFound = "department not found";
constexpr const char* kInvalidCode = "invalid code";
constexpr const char* kInvalidRootPath = "invalid root_path";

// A department path as the tree column takes it: labels of 1 to 255 letters, digits or "_",
// joined by dots. Anything else would only come back as a database error.
bool IsTreePath(std::string_view p) {
  std::size_t label = 0;
  for (char ch : p) {
    if (ch == '.') {
      if (label == 0) return false;
      label = 0;
      continue;
    }
    bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_';
    if (!ok || ++label > 255) return false;
  }
  return label > 0;
}

// The path id as a UUID; answers 400 with `error` and gives nullopt when it is not one.
std::optional<crypto::Uuid> PathID(http::Ctx& c, const char* error = kInvalidID) {
  auto id = crypto::Uuid::Parse(c.Param("id"));
  if (!id) util::WriteError(c, 400, error);
  return id;
}

// The body bound by `bind`; answers 400 "invalid body" and gives nullopt when it does not bind.
template <class F>
auto BindBody(http::Ctx& c, F bind) -> std::optional<decltype(bind(std::declval<const json::Body&>()))> {
  try {
    json::Body b = json::Body::Parse(c.req.body);
    return bind(b);
  } catch (const json::BindError&) {
    util::WriteError(c, 400, kInvalidBody);
    return std::nullopt;
  }
}

// A failure of the layers below: logged, then answered 500 with its text.
void Fail(http::Ctx& c, const char* method, const std::exception& e) {
  logger::NewContextLogger(c.context, std::string("MasterHandler::") + method)
      .Errorf(&e, std::string("MasterHandler::") + method + " -> failed");
  util::WriteError(c, 500, e.what());
}

void Deleted(http::Ctx& c, std::string message) {
  contract::SuccessResponse r;
  r.message = std::move(message);
  util::WriteJSON(c, 200, contract::ToJson(r));
}

// A query integer: absent or empty gives 0; anything but a base-10 integer fails.
bool QueryInt(const http::Ctx& c, std::string_view key, std::int64_t& out) {
  out = 0;
  auto v = c.QueryValue(key);
  if (!v || v->empty()) return true;
  std::string_view s = *v;
  if (s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

// The four operations every catalogue shares.
template <class ListFn>
void ListOp(http::Ctx& c, const char* method, ListFn list) {
  try {
    util::WriteSuccess(c, 200, contract::ToJson(list()));
  } catch (const std::exception& e) {
    Fail(c, method, e);
  }
}

template <class BindFn, class CreateFn>
void CreateOp(http::Ctx& c, const char* method, BindFn bind, CreateFn create) {
  auto req = BindBody(c, bind);
  if (!req) return;
  try {
    util::WriteSuccess(c, 201, contract::ToJson(create(*req)));
  } catch (const std::exception& e) {
    Fail(c, method, e);
  }
}

template <class BindFn, class UpdateFn>
void UpdateOp(http::Ctx& c, const char* method, BindFn bind, UpdateFn update) {
  auto id = PathID(c);
  if (!id) return;
  auto req = BindBody(c, bind);
  if (!req) return;
  try {
    util::WriteSuccess(c, 200, contract::ToJson(update(*id, *req)));
  } catch (const std::exception& e) {
    Fail(c, method, e);
  }
}

template <class DeleteFn>
void DeleteOp(http::Ctx& c, const char* method, DeleteFn del) {
  auto id = PathID(c);
  if (!id) return;
  try {
    del(*id);
    Deleted(c, "deleted");
  } catch (const std::exception& e) {
    Fail(c, method, e);
  }
}

}  // namespace

// ---- labels ----

void MasterHandlerImpl::ListLabels(http::Ctx& c) {
  ListOp(c, "ListLabels", [&] { return service_->ListLabels(c.context); });
}
void MasterHandlerImpl::CreateLabel(http::Ctx& c) {
  CreateOp(c, "CreateLabel", contract::BindCreateLabelRequest,
           [&](const auto& req) { return service_->CreateLabel(c.context, req); });
}
void MasterHandlerImpl::UpdateLabel(http::Ctx& c) {
  UpdateOp(c, "UpdateLabel", contract::BindUpdateLabelRequest,
           [&](const crypto::Uuid& id, const auto& req) { return service_->UpdateLabel(c.context, id, req); });
}
void MasterHandlerImpl::DeleteLabel(http::Ctx& c) {
  DeleteOp(c, "DeleteLabel", [&](const crypto::Uuid& id) { service_->DeleteLabel(c.context, id); });
}

// ---- priorities ----

void MasterHandlerImpl::ListPriorities(http::Ctx& c) {
  ListOp(c, "ListPriorities", [&] { return service_->ListPriorities(c.context); });
}
void MasterHandlerImpl::CreatePriority(http::Ctx& c) {
  CreateOp(c, "CreatePriority", contract::BindCreatePriorityRequest,
           [&](const auto& req) { return service_->CreatePriority(c.context, req); });
}
void MasterHandlerImpl::UpdatePriority(http::Ctx& c) {
  UpdateOp(c, "UpdatePriority", contract::BindUpdatePriorityRequest,
           [&](const crypto::Uuid& id, const auto& req) { return service_->UpdatePriority(c.context, id, req); });
}
void MasterHandlerImpl::DeletePriority(http::Ctx& c) {
  DeleteOp(c, "DeletePriority", [&](const crypto::Uuid& id) { service_->DeletePriority(c.context, id); });
}

// ---- institutions ----

void MasterHandlerImpl::ListInstitutions(http::Ctx& c) {
  contract::ListInstitutionsRequest req;
  req.Search = c.QueryValue("search");
  ListOp(c, "ListInstitutions",
                                             [&] { return service_->ListInstitutions(c.context, req); });
}
void MasterHandlerImpl::CreateInstitution(http::Ctx& c) {
  CreateOp(c, "CreateInstitution", contract::BindCreateInstitutionRequest,
           [&](const auto& req) { return service_->CreateInstitution(c.context, req); });
}
void MasterHandlerImpl::UpdateInstitution(http::Ctx& c) {
  UpdateOp(c, "UpdateInstitution", contract::BindUpdateInstitutionRequest,
           [&](const crypto::Uuid& id, const auto& req) { return service_->UpdateInstitution(c.context, id, req); });
}
void MasterHandlerImpl::DeleteInstitution(http::Ctx& c) {
  DeleteOp(c, "DeleteInstitution", [&](const crypto::Uuid& id) { service_->DeleteInstitution(c.context, id); });
}

// ---- disposition actions ----

void MasterHandlerImpl::ListDispositionActions(http::Ctx& c) {
  ListOp(c, "ListDispositionActions",
                                                   [&] { return service_->ListDispositionActions(c.context); });
}
void MasterHandlerImpl::CreateDispositionAction(http::Ctx& c) {
  CreateOp(c, "CreateDispositionAction", contract::BindCreateDispositionActionRequest,
           [&](const auto& req) { return service_->CreateDispositionAction(c.context, req); });
}
void MasterHandlerImpl::UpdateDispositionAction(http::Ctx& c) {
  UpdateOp(c, "UpdateDispositionAction", contract::BindUpdateDispositionActionRequest,
           [&](const crypto::Uuid& id, const auto& req) {
             return service_->UpdateDispositionAction(c.context, id, req);
           });
}
void MasterHandlerImpl::DeleteDispositionAction(http::Ctx& c) {
  DeleteOp(c, "DeleteDispositionAction",
           [&](const crypto::Uuid& id) { service_->DeleteDispositionAction(c.context, id); });
}

// ---- departments ----

void MasterHandlerImpl::CreateDepartment(http::Ctx& c) {
  auto req = BindBody(c, contract::BindCreateDepartmentRequest);
  if (!req) return;
  if (!IsTreePath(req->Code)) return util::WriteError(c, 400, kInvalidCode);
  try {
    util::WriteSuccess(c, 201, contract::ToJson(service_->CreateDepartment(c.context, *req)));
  } catch (const std::exception& e) {
    Fail(c, "CreateDepartment", e);
  }
}

void MasterHandlerImpl::ListDepartments(http::Ctx& c) {
  contract::ListDepartmentsRequest req;
  req.Search = c.QueryValue("search").value_or("");
  if (!QueryInt(c, "page", req.Page) || !QueryInt(c, "limit", req.Limit)) {
    util::WriteError(c, 400, "invalid query parameters");
    return;
  }
  try {
    util::WriteSuccess(c, 200, contract::ToJson(service_->ListDepartments(c.context, req)));
  } catch (const std::exception& e) {
    Fail(c, "ListDepartments", e);
  }
}

void MasterHandlerImpl::GetOrganizationalChart(http::Ctx& c) {
  std::string root = c.QueryValue("root_path").value_or("");
  if (!root.empty() && !IsTreePath(root)) return util::WriteError(c, 400, kInvalidRootPath);
  try {
    auto chart = service_->GetOrganizationalChart(c.context, root);
    util::WriteSuccess(c, 200, contract::ToJson(chart));
  } catch (const std::exception& e) {
    Fail(c, "GetOrganizationalChart", e);
  }
}

void MasterHandlerImpl::GetDepartment(http::Ctx& c) {
  auto id = PathID(c);
  if (!id) return;
  try {
    util::WriteSuccess(c, 200, contract::ToJson(service_->GetDepartment(c.context, *id)));
  } catch (const std::exception& e) {
    if (util::IsNotFound(e)) {
      util::WriteError(c, 404, kDepartmentNotFound);
      return;
    }
    Fail(c, "GetDepartment", e);
  }
}

void MasterHandlerImpl::GetOrganizationalChartByID(http::Ctx& c) {
  auto id = PathID(c, "invalid department id");
  if (!id) return;
  try {
    util::WriteSuccess(c, 200, contract::ToJson(service_->GetOrganizationalChartByID(c.context, *id)));
  } catch (const std::exception& e) {
    if (util::IsNotFound(e)) {
      util::WriteError(c, 404, kDepartmentNotFound);
      return;
    }
    Fail(c, "GetOrganizationalChartByID", e);
  }
}

void MasterHandlerImpl::UpdateDepartment(http::Ctx& c) {
  auto id = PathID(c);
  if (!id) return;
  auto req = BindBody(c, contract::BindUpdateDepartmentRequest);
  if (!req) return;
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
    Fail(c, "UpdateDepartment", e);
  }
}

void MasterHandlerImpl::DeleteDepartment(http::Ctx& c) {
  auto id = PathID(c);
  if (!id) return;
  try {
    service_->DeleteDepartment(c.context, *id);
    Deleted(c, "department deleted successfully");
  } catch (const std::exception& e) {
    Fail(c, "DeleteDepartment", e);
  }
}

std::shared_ptr<MasterHandlerImpl> NewMasterHandler(std::shared_ptr<MasterService> service) {
  return std::make_shared<MasterHandlerImpl>(std::move(service));
}

}  // namespace handler
