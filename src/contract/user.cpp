/*
 * Encodes users and their profiles as JSON. A UserResponse nests its profile through the profile
 * overload, and writes its roles and departments as inline arrays. Absent and empty values are
 * handled differently per field: profile roles become null when unset, user roles are left out
 * when empty, and departments become null when unset.
 */
#include "contract/user.hpp"

#include <boost/json.hpp>

#include "platform/json/json.hpp"

namespace contract {

namespace {

// Writes the same three keys as the RoleResponse overload in rbac.cpp, but inline, so a change to
// one does not reach the other.
boost::json::value RolesJson(const std::vector<RoleResponse>& roles) {
  boost::json::array a;
  a.reserve(roles.size());
  for (const auto& r : roles) {
    boost::json::object o;
    o["id"] = json::FromUuid(r.ID);
    o["name"] = r.Name;
    o["code"] = r.Code;
    a.push_back(std::move(o));
  }
  return a;
}

void PutOpt(boost::json::object& o, const char* key, const std::optional<std::string>& v) {
  if (v) o[key] = *v;
}

}  // namespace

boost::json::value ToJson(const UserProfileResponse& r) {
  boost::json::object o;
  o["user_id"] = json::FromUuid(r.UserID);
  o["full_name"] = r.FullName;
  PutOpt(o, "display_name", r.DisplayName);
  PutOpt(o, "phone", r.Phone);
  PutOpt(o, "avatar_url", r.AvatarURL);
  PutOpt(o, "job_title", r.JobTitle);
  PutOpt(o, "employee_no", r.EmployeeNo);
  PutOpt(o, "bio", r.Bio);
  o["timezone"] = r.Timezone;
  o["locale"] = r.Locale;
  // Preferences are written as stored, so a null value writes null under the key.
  o["preferences"] = r.Preferences;
  o["notification_prefs"] = r.NotificationPrefs;
  if (r.LastSeenAt) o["last_seen_at"] = json::FromTime(*r.LastSeenAt);
  o["created_at"] = json::FromTime(r.CreatedAt);
  o["updated_at"] = json::FromTime(r.UpdatedAt);
  o["roles"] = r.Roles ? RolesJson(*r.Roles) : boost::json::value(nullptr);
  return o;
}

boost::json::value ToJson(const UserResponse& r) {
  boost::json::object o;
  o["id"] = json::FromUuid(r.ID);
  o["name"] = r.Name;
  o["email"] = r.Email;
  o["is_active"] = r.IsActive;
  o["created_at"] = json::FromTime(r.CreatedAt);
  o["updated_at"] = json::FromTime(r.UpdatedAt);
  if (!r.Roles.empty()) o["roles"] = RolesJson(r.Roles);
  if (r.Departments) {
    boost::json::array a;
    a.reserve(r.Departments->size());
    for (const auto& d : *r.Departments) {
      boost::json::object dj;
      dj["id"] = json::FromUuid(d.ID);
      dj["name"] = d.Name;
      dj["code"] = d.Code;
      dj["path"] = d.Path;
      a.push_back(std::move(dj));
    }
    // The key is "department_response", and each entry adds "path" to id, name and code.
    o["department_response"] = std::move(a);
  } else {
    o["department_response"] = nullptr;
  }
  if (r.Profile) o["profile"] = ToJson(*r.Profile);
  return o;
}

boost::json::value ToJson(const std::vector<UserResponse>& list) {
  boost::json::array a;
  a.reserve(list.size());
  for (const auto& u : list) a.push_back(ToJson(u));
  return a;
}

boost::json::value ToJson(const std::optional<std::vector<UserResponse>>& list) {
  if (!list) return nullptr;
  return ToJson(*list);
}

}  // namespace contract
