#pragma once
// Conversions between the user store's rows and how users and profiles are shown.
#include <vector>

#include "contract/user.hpp"
#include "entities/user.hpp"

namespace transformer {

// id, e-mail, active flag and times copied; the name is the loaded profile's full name when not
// empty, else users.name; the loaded profile converted (roles null); the loaded departments as
// {id, name, code, path} in load order when there is at least one (else null); roles left unset.
contract::UserResponse EntityToContract(const entities::User& user);
// Same for a list, keeping its length and order.
std::vector<contract::UserResponse> EntitiesToContracts(const std::vector<entities::User>& users);
// A profile field by field ("roles" null).
contract::UserProfileResponse ProfileToContract(const entities::UserProfile& profile);
// The profile to store: a copy of `existing` (or, when null, an empty profile of userID) with each
// field that the request carries replaced.
entities::UserProfile ProfileUpdateToEntity(const contract::UpdateUserProfileRequest& req,
                                            const entities::UserProfile* existing, const crypto::Uuid& userID);

}  // namespace transformer
