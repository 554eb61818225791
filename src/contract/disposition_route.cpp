/*
 * Encodes disposition-route answers as JSON and converts route records into them. Each record goes
 * through DispositionRouteToContract, which reduces each joined department to a DepartmentInfo.
 * The single, bulk and list answers then encode through the same ToJson of one route, and a shared
 * helper keeps the routes in order.
 */
#include "contract/disposition_route.hpp"

#include <boost/json.hpp>

#include "platform/json/json.hpp"

namespace contract {

namespace {

// Always returns an array, [] for no routes, so every answer built on it carries "routes".
boost::json::array RoutesToJson(const std::vector<DispositionRouteResponse>& routes) {
  boost::json::array a;
  a.reserve(routes.size());
  for (const auto& r : routes) a.push_back(ToJson(r));
  return a;
}

DepartmentInfo InfoOf(const std::optional<entities::Department>& d) {
  // A department that is missing, or whose id is the nil UUID, gives a default DepartmentInfo. It
  // encodes as the nil UUID, an empty name and no "code" key.
  if (!d || d->ID.IsNil()) return DepartmentInfo{};
  return DepartmentInfo{d->ID, d->Name, d->Code};
}

}  // namespace

boost::json::value ToJson(const DepartmentInfo& d) {
  boost::json::object o;
  o["id"] = json::FromUuid(d.ID);
  o["name"] = d.Name;
  if (!d.Code.empty()) o["code"] = d.Code;
  return o;
}

boost::json::value ToJson(const DispositionRouteResponse& r) {
  boost::json::object o;
  o["id"] = json::FromUuid(r.ID);
  o["from_department_id"] = json::FromUuid(r.FromDepartmentID);
  o["to_department_id"] = json::FromUuid(r.ToDepartmentID);
  o["is_active"] = r.IsActive;
  // The null test of map comes first because map is then dereferenced.
  if (r.AllowedActions.map && !r.AllowedActions.map->empty()) o["allowed_actions"] = r.AllowedActions.ToJson();
  o["created_at"] = json::FromTime(r.CreatedAt);
  o["updated_at"] = json::FromTime(r.UpdatedAt);
  // Both departments are always written, even when they are the default DepartmentInfo.
  o["from_department"] = ToJson(r.FromDepartment);
  o["to_department"] = ToJson(r.ToDepartment);
  return o;
}

boost::json::value ToJson(const BulkCreateDispositionRouteResponse& r) {
  boost::json::object o;
  // Created and Updated are copied as given and are not counted from Routes.
  o["created"] = r.Created;
  o["updated"] = r.Updated;
  o["routes"] = RoutesToJson(r.Routes);
  return o;
}

boost::json::value ToJson(const ListDispositionRoutesResponse& r) {
  boost::json::object o;
  o["routes"] = RoutesToJson(r.Routes);
  return o;
}

boost::json::value ToJson(const ListDispositionRoutesDetailedResponse& r) {
  boost::json::object o;
  o["routes"] = RoutesToJson(r.Routes);
  o["total"] = r.Total;
  return o;
}

boost::json::value ToJson(const DepartmentMapping& d) {
  boost::json::object o;
  o["id"] = json::FromUuid(d.ID);
  o["name"] = d.Name;
  return o;
}

boost::json::value ToJson(const DispositionRouteGroupedItem& g) {
  boost::json::object o;
  o["from_department"] = ToJson(g.FromDepartment);
  boost::json::array to;
  to.reserve(g.ToDepartments.size());
  for (const auto& d : g.ToDepartments) to.push_back(ToJson(d));
  o["to_departments"] = std::move(to);
  return o;
}

boost::json::value ToJson(const ListDispositionRoutesGroupedResponse& r) {
  boost::json::object o;
  if (r.Dispositions) {
    boost::json::array a;
    a.reserve(r.Dispositions->size());
    for (const auto& g : *r.Dispositions) a.push_back(ToJson(g));
    o["dispositions"] = std::move(a);
  } else {
    // A list that is present but empty gives [], and only an absent one gives null.
    o["dispositions"] = nullptr;
  }
  return o;
}

DispositionRouteResponse DispositionRouteToContract(const entities::DispositionRoute& r) {
  // The aggregate follows the member order of DispositionRouteResponse, so reordering its members
  // would misplace these values.
  return DispositionRouteResponse{r.ID,        r.FromDepartmentID, r.ToDepartmentID,        r.IsActive,
                                  r.AllowedActions, r.CreatedAt,   r.UpdatedAt,            InfoOf(r.FromDepartment),
                                  InfoOf(r.ToDepartment)};
}

std::vector<DispositionRouteResponse> DispositionRoutesToContract(const std::vector<entities::DispositionRoute>& routes) {
  std::vector<DispositionRouteResponse> out;
  out.reserve(routes.size());
  for (const auto& r : routes) out.push_back(DispositionRouteToContract(r));
  return out;
}

}  // namespace contract
