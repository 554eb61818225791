/*
 * Implements the user service. Most methods forward to the user processor unchanged. ListUsers
 * turns page and limit into an offset and a pagination block, and GetProfile adds the user's roles
 * without letting their read fail the request. ListTitles maps the title repository's rows through
 * the title transformer.
 */
#include "service/user_service.hpp"

#include <limits>

#include "transformer/title_transformer.hpp"

namespace service {

namespace {

// (page - 1) x limit for page >= 1 and limit >= 1, the largest offset when it would overflow.
std::int64_t Offset(std::int64_t page, std::int64_t limit) {
  // Example: page 3 with limit 20 gives 40. The overflow test divides rather than multiplies
  // because signed overflow is undefined; with limit 2, any page above kMax / 2 + 1 returns kMax.
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  // Page 0 or 1, and any limit of zero or below, give offset 0. Returning here also keeps the
  // division below from dividing by zero.
  if (page <= 1 || limit <= 0) return 0;
  if (page - 1 > kMax / limit) return kMax;
  return (page - 1) * limit;
}

}  // namespace

contract::UserResponse UserServiceImpl::CreateUser(const appctx::Context& ctx, const contract::CreateUserRequest& req) {
  return userProcessor_->CreateUser(ctx, req);
}

contract::ListUsersResponse UserServiceImpl::ListUsers(const appctx::Context& ctx,
                                                       const contract::ListUsersRequest& req) {
  // Absent search and role code become empty strings, and the limit is passed on unchanged even
  // when it is not positive.
  auto list = userProcessor_->ListUsersWithFilters(ctx, req.Search.value_or(""), req.RoleCode.value_or(""),
                                                   req.IsActive, req.Limit, Offset(req.Page, req.Limit));
  contract::ListUsersResponse out;
  out.Users = std::move(list.Users);
  // Pagination uses the request's own page and limit and the processor's total, not the computed
  // offset.
  out.Pagination = contract::CreatePaginationResponse(list.Total, req.Page, req.Limit);
  return out;
}

contract::UserProfileResponse UserServiceImpl::GetProfile(const appctx::Context& ctx, const crypto::Uuid& userID) {
  // Only the roles read is guarded; a failure reading the profile itself propagates.
  contract::UserProfileResponse profile = userProcessor_->GetUserProfile(ctx, userID);
  try {
    profile.Roles = userProcessor_->GetUserRoles(ctx, userID);
  } catch (const std::exception&) {
    // The profile is answered with "roles" null.
  }
  return profile;
}

contract::UserProfileResponse UserServiceImpl::UpdateProfile(const appctx::Context& ctx, const crypto::Uuid& userID,
                                                             const contract::UpdateUserProfileRequest& req) {
  return userProcessor_->UpdateUserProfile(ctx, userID, req);
}

void UserServiceImpl::ChangePassword(const appctx::Context& ctx, const crypto::Uuid& userID,
                                     const contract::ChangePasswordRequest& req) {
  userProcessor_->ChangePassword(ctx, userID, req);
}

contract::ListTitlesResponse UserServiceImpl::ListTitles(const appctx::Context& ctx) {
  return contract::ListTitlesResponse{transformer::TitlesToContract(titleRepo_->ListAll(ctx))};
}

std::vector<contract::UserResponse> UserServiceImpl::GetActiveUsersForMention(const appctx::Context& ctx,
                                                                              const std::string& search,
                                                                              std::int64_t limit) {
  return userProcessor_->GetActiveUsersForMention(ctx, search, limit);
}

contract::UserResponse UserServiceImpl::GetUserByID(const appctx::Context& ctx, const crypto::Uuid& id) {
  return userProcessor_->GetUserByID(ctx, id);
}

contract::UserResponse UserServiceImpl::GetUserByEmail(const appctx::Context& ctx, const std::string& email) {
  return userProcessor_->GetUserByEmail(ctx, email);
}

std::shared_ptr<UserServiceImpl> NewUserService(std::shared_ptr<processor::UserProcessor> userProcessor,
                                                std::shared_ptr<repository::TitleRepository> titleRepo) {
  // Returns the concrete type, so GetUserByID and GetUserByEmail, which are not overrides, stay
  // callable.
  return std::make_shared<UserServiceImpl>(std::move(userProcessor), std::move(titleRepo));
}

}  // namespace service
