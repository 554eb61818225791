/*
 * Encodes department answers, the organisation chart and the department record as JSON, converts
 * records into the shared DepartmentResponse view, and binds the create and update bodies. The
 * chart encoding recurses through each node's children. The list encoding reuses the
 * DepartmentResponse encoding for every row.
 */
#include "contract/department.hpp"

#include <boost/json.hpp>

#include "platform/json/json.hpp"

namespace contract {

boost::json::value ToJson(const DepartmentResponse& r) {
  boost::json::object o;
  o["id"] = json::FromUuid(r.ID);
  o["name"] = r.Name;
  // Code and path are always written, even when empty. The record encoding below leaves out an
  // empty code.
  o["code"] = r.Code;
  o["path"] = r.Path;
  return o;
}

boost::json::value ToJson(const std::optional<std::vector<DepartmentResponse>>& list) {
  if (!list) return nullptr;
  boost::json::array a;
  a.reserve(list->size());
  for (const auto& d : *list) a.push_back(ToJson(d));
  return a;
}

boost::json::value ToJson(const GetDepartmentResponse& r) {
  boost::json::object o;
  o["id"] = json::FromUuid(r.ID);
  o["name"] = r.Name;
  o["code"] = r.Code;
  o["path"] = r.Path;
  if (r.ParentID) o["parent_id"] = json::FromUuid(*r.ParentID);
  if (r.ParentName) o["parent_name"] = *r.ParentName;
  o["created_at"] = json::FromTime(r.CreatedAt);
  o["updated_at"] = json::FromTime(r.UpdatedAt);
  return o;
}

// Here "departments" is always an array, [] when empty. The optional-list overload gives null for
// an absent list instead.
boost::json::value ToJson(const ListDepartmentsResponse& r) {
  boost::json::object o;
  boost::json::array a;
  a.reserve(r.Departments.size());
  for (const auto& d : r.Departments) a.push_back(ToJson(d));
  o["departments"] = std::move(a);
  o["total"] = r.Total;
  o["page"] = r.Page;
  o["limit"] = r.Limit;
  return o;
}

boost::json::value ToJson(const DepartmentNode& n) {
  boost::json::object o;
  o["id"] = json::FromUuid(n.ID);
  o["name"] = n.Name;
  o["code"] = n.Code;
  o["path"] = n.Path;
  o["level"] = n.Level;
  // The recursion goes as deep as the tree. Level is copied as stored and is not worked out from
  // that depth.
  if (!n.Children.empty()) {
    boost::json::array a;
    a.reserve(n.Children.size());
    for (const auto& c : n.Children) a.push_back(ToJson(c));
    o["children"] = std::move(a);
  }
  return o;
}

boost::json::value ToJson(const OrganizationalChartResponse& r) {
  boost::json::object o;
  boost::json::array a;
  a.reserve(r.Chart.size());
  for (const auto& n : r.Chart) a.push_back(ToJson(n));
  o["chart"] = std::move(a);
  // TotalNodes is written as given and is not counted from Chart.
  o["total_nodes"] = r.TotalNodes;
  return o;
}

boost::json::value ToJson(const entities::Department& d) {
  boost::json::object o;
  o["id"] = json::FromUuid(d.ID);
  o["name"] = d.Name;
  if (!d.Code.empty()) o["code"] = d.Code;
  o["path"] = d.Path;
  o["created_at"] = json::FromTime(d.CreatedAt);
  o["updated_at"] = json::FromTime(d.UpdatedAt);
  return o;
}

DepartmentResponse DepartmentToContract(const entities::Department& d) {
  // The aggregate follows the member order ID, Name, Code, Path, so reordering those members would
  // silently swap values.
  return DepartmentResponse{d.ID, d.Name, d.Code, d.Path};
}

std::vector<DepartmentResponse> DepartmentsToContract(const std::vector<entities::Department>& list) {
  std::vector<DepartmentResponse> out;
  out.reserve(list.size());
  for (const auto& d : list) out.push_back(DepartmentToContract(d));
  return out;
}

std::optional<std::vector<DepartmentResponse>> DepartmentsToContract(
    const std::optional<std::vector<entities::Department>>& list) {
  // Absence passes through, so the ToJson of the result gives null rather than [].
  if (!list) return std::nullopt;
  return DepartmentsToContract(*list);
}

CreateDepartmentRequest BindCreateDepartmentRequest(const json::Body& b) {
  CreateDepartmentRequest r;
  // A missing name or code becomes an empty string and is not rejected here.
  r.Name = b.Str("name").value_or("");
  r.Code = b.Str("code").value_or("");
  r.ParentID = b.Uuid("parent_id");
  return r;
}

UpdateDepartmentRequest BindUpdateDepartmentRequest(const json::Body& b) {
  UpdateDepartmentRequest r;
  // No defaults are applied. An empty string that is sent is kept as a value to set, while an
  // absent key stays empty.
  r.Name = b.Str("name");
  r.Code = b.Str("code");
  r.ParentID = b.Uuid("parent_id");
  return r;
}

}  // namespace contract
