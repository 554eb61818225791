#pragma once
// Rows of the user store: accounts (`users`), their profiles (`user_profiles`), role assignments
// (`user_role`) and department memberships (`user_department`).
#include <optional>
#include <string>
#include <vector>

#include "entities/department.hpp"
#include "entities/jsonb.hpp"
#include "platform/crypto/uuid.hpp"
#include "util/time.hpp"

namespace entities {

// A row of `user_profiles` (one per user, keyed by the user).
struct UserProfile {
  crypto::Uuid UserID;
  std::string FullName;
  std::optional<std::string> DisplayName;
  std::optional<std::string> Phone;
  std::optional<std::string> AvatarURL;
  std::optional<std::string> JobTitle;
  std::optional<std::string> EmployeeNo;
  std::optional<std::string> Bio;
  std::string Timezone;  // "" stored as the table default "Asia/Jakarta" on insert
  std::string Locale;    // "" stored as the table default "id-ID" on insert
  JSONB Preferences;
  JSONB NotificationPrefs;
  std::optional<util::Time> LastSeenAt;  // read and shown, never written
  util::Time CreatedAt;
  util::Time UpdatedAt;
};

// A row of `users`. PasswordHash is a bcrypt hash and is never serialised or logged.
struct User {
  crypto::Uuid ID;
  std::string Name;
  std::string Username;
  std::string Email;
  std::string PasswordHash;
  bool IsActive = true;
  util::Time CreatedAt;
  util::Time UpdatedAt;
  // Relations: the profile (absent when not loaded or none), and the departments the user belongs
  // to (active memberships, ordered by the department's path, then id).
  std::optional<UserProfile> Profile;
  std::vector<Department> Departments;
};

// A row of `user_role`. Active while RemovedAt is null.
struct UserRoleEntry {
  crypto::Uuid ID;
  crypto::Uuid UserID;
  crypto::Uuid RoleID;
  util::Time AssignedAt;
  std::optional<util::Time> RemovedAt;
};

// A membership pair of `user_department`.
struct UserDepartmentRow {
  crypto::Uuid UserID;
  crypto::Uuid DepartmentID;
};

}  // namespace entities
