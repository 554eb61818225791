#pragma once
// How a user is shown (UserResponse, UserProfileResponse) and the requests the user store takes.
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <optional>
#include <string>
#include <vector>

#include "contract/department.hpp"
#include "contract/rbac.hpp"
#include "platform/crypto/uuid.hpp"
#include "util/time.hpp"

namespace contract {

// Keys in order: "user_id", "full_name", "display_name", "phone", "avatar_url", "job_title",
// "employee_no", "bio" (these six left out when null), "timezone", "locale", "preferences",
// "notification_prefs", "last_seen_at" (left out when null), "created_at", "updated_at",
// "roles" (null unless filled).
struct UserProfileResponse {
  crypto::Uuid UserID;
  std::string FullName;
  std::optional<std::string> DisplayName;
  std::optional<std::string> Phone;
  std::optional<std::string> AvatarURL;
  std::optional<std::string> JobTitle;
  std::optional<std::string> EmployeeNo;
  std::optional<std::string> Bio;
  std::string Timezone;
  std::string Locale;
  boost::json::value Preferences;        // an object (keys in byte order) or null
  boost::json::value NotificationPrefs;  // an object (keys in byte order) or null
  std::optional<util::Time> LastSeenAt;
  util::Time CreatedAt;
  util::Time UpdatedAt;
  std::optional<std::vector<RoleResponse>> Roles;
};

// Keys in order: "id", "name", "email", "is_active", "created_at", "updated_at", "roles" (left out
// when empty), "department_response" (null when unset), "profile" (left out when absent).
// A partial user (only id, name and e-mail filled) keeps the empty values of the other fields:
// is_active false, zero times, "department_response" null, no roles, no profile.
struct UserResponse {
  crypto::Uuid ID;
  std::string Name;
  std::string Email;
  bool IsActive = false;
  util::Time CreatedAt;
  util::Time UpdatedAt;
  std::vector<RoleResponse> Roles;
  std::optional<std::vector<DepartmentResponse>> Departments;  // "department_response"
  std::optional<UserProfileResponse> Profile;
};

// Body of POST /users: "name", "email", "password", "role_id" (optional), "department_ids" (optional).
struct CreateUserRequest {
  std::string Name;
  std::string Email;
  std::string Password;
  std::optional<crypto::Uuid> RoleID;
  std::vector<crypto::Uuid> DepartmentIDs;
};

// Body of PUT /users/:id/password: "current_password", "new_password".
struct ChangePasswordRequest {
  std::string CurrentPassword;
  std::string NewPassword;
};

// Every field optional; a given field (the empty text included) replaces the stored value.
struct UpdateUserProfileRequest {
  std::optional<std::string> FullName;
  std::optional<std::string> DisplayName;
  std::optional<std::string> Phone;
  std::optional<std::string> AvatarURL;
  std::optional<std::string> JobTitle;
  std::optional<std::string> EmployeeNo;
  std::optional<std::string> Bio;
  std::optional<std::string> Timezone;
  std::optional<std::string> Locale;
  std::optional<boost::json::object> Preferences;
  std::optional<boost::json::object> NotificationPrefs;
};

boost::json::value ToJson(const UserProfileResponse& r);
boost::json::value ToJson(const UserResponse& r);
// A list of users; an absent list is null.
boost::json::value ToJson(const std::optional<std::vector<UserResponse>>& list);
boost::json::value ToJson(const std::vector<UserResponse>& list);

}  // namespace contract
