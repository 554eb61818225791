/*
 * Converts stored users and profiles to response records and merges a profile update into the
 * profile to store. EntityToContract reuses ProfileToContract, and EntitiesToContracts repeats it
 * for each user.
 */
#include "transformer/user_transformer.hpp"

namespace transformer {

contract::UserProfileResponse ProfileToContract(const entities::UserProfile& p) {
  contract::UserProfileResponse r;
  r.UserID = p.UserID;
  r.FullName = p.FullName;
  r.DisplayName = p.DisplayName;
  r.Phone = p.Phone;
  r.AvatarURL = p.AvatarURL;
  r.JobTitle = p.JobTitle;
  r.EmployeeNo = p.EmployeeNo;
  r.Bio = p.Bio;
  r.Timezone = p.Timezone;
  r.Locale = p.Locale;
  r.Preferences = p.Preferences.ToJson();
  r.NotificationPrefs = p.NotificationPrefs.ToJson();
  r.LastSeenAt = p.LastSeenAt;
  r.CreatedAt = p.CreatedAt;
  r.UpdatedAt = p.UpdatedAt;
  return r;
}

contract::UserResponse EntityToContract(const entities::User& u) {
  contract::UserResponse r;
  r.ID = u.ID;
  // A profile whose full name is empty counts as absent here: user name "Ann" with an empty
  // profile full name gives "Ann".
  r.Name = (u.Profile && !u.Profile->FullName.empty()) ? u.Profile->FullName : u.Name;
  r.Email = u.Email;
  r.IsActive = u.IsActive;
  r.CreatedAt = u.CreatedAt;
  r.UpdatedAt = u.UpdatedAt;
  if (u.Profile) r.Profile = ProfileToContract(*u.Profile);
  // An empty department list leaves Departments unset rather than holding an empty list.
  if (!u.Departments.empty()) {
    std::vector<contract::DepartmentResponse> deps;
    deps.reserve(u.Departments.size());
    for (const auto& d : u.Departments) deps.push_back({d.ID, d.Name, d.Code, d.Path});
    r.Departments = std::move(deps);
  }
  return r;
}

std::vector<contract::UserResponse> EntitiesToContracts(const std::vector<entities::User>& users) {
  std::vector<contract::UserResponse> out;
  out.reserve(users.size());
  for (const auto& u : users) out.push_back(EntityToContract(u));
  return out;
}

entities::UserProfile ProfileUpdateToEntity(const contract::UpdateUserProfileRequest& req,
                                            const entities::UserProfile* existing, const crypto::Uuid& userID) {
  entities::UserProfile p;
  if (existing != nullptr) {
    // The whole stored profile is copied, its UserID included, so userID is only used when nothing
    // is stored.
    p = *existing;
  } else {
    p.UserID = userID;
  }
  // A present field overwrites even when empty; an absent one keeps the stored value.
  if (req.FullName) p.FullName = *req.FullName;
  if (req.DisplayName) p.DisplayName = *req.DisplayName;
  if (req.Phone) p.Phone = *req.Phone;
  if (req.AvatarURL) p.AvatarURL = *req.AvatarURL;
  if (req.JobTitle) p.JobTitle = *req.JobTitle;
  if (req.EmployeeNo) p.EmployeeNo = *req.EmployeeNo;
  if (req.Bio) p.Bio = *req.Bio;
  if (req.Timezone) p.Timezone = *req.Timezone;
  if (req.Locale) p.Locale = *req.Locale;
  // The request's map replaces the stored map whole, not key by key.
  if (req.Preferences) p.Preferences.map = *req.Preferences;
  if (req.NotificationPrefs) p.NotificationPrefs.map = *req.NotificationPrefs;
  return p;
}

}  // namespace transformer
