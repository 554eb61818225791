/*
 * Turns the role, permission and module answers into JSON objects, with one ToJson overload per
 * answer type and nested answers encoded by the overload of their own type. Two helpers build the
 * lists. ToArray always yields an array, while ToNullableArray yields null for an empty list.
 * Whether an empty list shows as [] or null therefore depends on which helper each field uses.
 */
#include "contract/rbac.hpp"

#include <boost/json.hpp>

#include "platform/json/json.hpp"

namespace contract {

namespace {

template <class T>
boost::json::array ToArray(const std::vector<T>& items) {
  boost::json::array a;
  a.reserve(items.size());
  // ToJson is chosen by the element type here, so each element type needs its own overload among
  // those declared in the header.
  for (const auto& it : items) a.push_back(ToJson(it));
  return a;
}

// A list that is null when it holds nothing.
template <class T>
boost::json::value ToNullableArray(const std::vector<T>& items) {
  // Example: a ListRolesResponse with no roles encodes as {"roles": null}, not {"roles": []}.
  if (items.empty()) return nullptr;
  return ToArray(items);
}

}  // namespace

boost::json::value ToJson(const RoleResponse& r) {
  boost::json::object o;
  o["id"] = json::FromUuid(r.ID);
  o["name"] = r.Name;
  o["code"] = r.Code;
  return o;
}

boost::json::value ToJson(const PermissionResponse& r) {
  boost::json::object o;
  o["id"] = json::FromUuid(r.ID);
  o["code"] = r.Code;
  // Only "action" is conditional; "description" is written even when it is empty.
  if (!r.Action.empty()) o["action"] = r.Action;
  o["description"] = r.Description;
  return o;
}

boost::json::value ToJson(const RoleWithPermissionsResponse& r) {
  boost::json::object o;
  o["id"] = json::FromUuid(r.ID);
  o["name"] = r.Name;
  o["code"] = r.Code;
  o["description"] = r.Description;
  o["permissions"] = ToArray(r.Permissions);
  o["created_at"] = json::FromTime(r.CreatedAt);
  o["updated_at"] = json::FromTime(r.UpdatedAt);
  return o;
}

boost::json::value ToJson(const ListPermissionsResponse& r) {
  boost::json::object o;
  o["permissions"] = ToNullableArray(r.Permissions);
  return o;
}

boost::json::value ToJson(const ListRolesResponse& r) {
  boost::json::object o;
  o["roles"] = ToNullableArray(r.Roles);
  return o;
}

boost::json::value ToJson(const ModuleResponse& r) {
  boost::json::object o;
  o["id"] = json::FromUuid(r.ID);
  o["name"] = r.Name;
  o["code"] = r.Code;
  return o;
}

boost::json::value ToJson(const ModuleWithPermissionsResponse& r) {
  boost::json::object o;
  o["module"] = ToJson(r.Module);
  // Unlike the grouped list that holds these entries, an empty permission list here stays [].
  o["permissions"] = ToArray(r.Permissions);
  return o;
}

boost::json::value ToJson(const PermissionsGroupedResponse& r) {
  boost::json::object o;
  o["data"] = ToNullableArray(r.Data);
  return o;
}

boost::json::value ToJson(const PermissionActionResponse& r) {
  boost::json::object o;
  o["id"] = json::FromUuid(r.ID);
  o["action"] = r.Action;
  o["code"] = r.Code;
  if (!r.Description.empty()) o["description"] = r.Description;
  return o;
}

boost::json::value ToJson(const RolePermissionModuleResponse& r) {
  boost::json::object o;
  o["module"] = ToJson(r.Module);
  // Empty actions encode as null, while RoleDetailResponse's own permission list encodes as []
  // when empty.
  o["actions"] = ToNullableArray(r.Actions);
  return o;
}

boost::json::value ToJson(const RoleDetailResponse& r) {
  boost::json::object o;
  o["id"] = json::FromUuid(r.ID);
  o["name"] = r.Name;
  o["code"] = r.Code;
  if (!r.Description.empty()) o["description"] = r.Description;
  o["created_at"] = json::FromTime(r.CreatedAt);
  o["updated_at"] = json::FromTime(r.UpdatedAt);
  o["permissions"] = ToArray(r.Permissions);
  return o;
}

}  // namespace contract
