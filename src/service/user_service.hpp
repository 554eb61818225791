#pragma once
// The use cases of the /users routes: most forward to the user processor; the list adds the
// page arithmetic, the profile read adds the roles, and the job titles come from their catalogue.
#include <memory>

#include "handler/user_handler.hpp"
#include "processor/user_processor.hpp"
#include "repository/title_repository.hpp"

namespace service {

class UserServiceImpl : public handler::UserService {
 public:
  UserServiceImpl(std::shared_ptr<processor::UserProcessor> userProcessor,
                  std::shared_ptr<repository::TitleRepository> titleRepo)
      : userProcessor_(std::move(userProcessor)), titleRepo_(std::move(titleRepo)) {}

  contract::UserResponse CreateUser(const appctx::Context& ctx, const contract::CreateUserRequest& req) override;
  // offset = (page - 1) x limit, saturating (a page past the end is an empty page).
  contract::ListUsersResponse ListUsers(const appctx::Context& ctx, const contract::ListUsersRequest& req) override;
  // The profile with the user's roles ([] when none); roles stay null when their read fails.
  contract::UserProfileResponse GetProfile(const appctx::Context& ctx, const crypto::Uuid& userID) override;
  contract::UserProfileResponse UpdateProfile(const appctx::Context& ctx, const crypto::Uuid& userID,
                                              const contract::UpdateUserProfileRequest& req) override;
  void ChangePassword(const appctx::Context& ctx, const crypto::Uuid& userID,
                      const contract::ChangePasswordRequest& req) override;
  contract::ListTitlesResponse ListTitles(const appctx::Context& ctx) override;
  std::vector<contract::UserResponse> GetActiveUsersForMention(const appctx::Context& ctx, const std::string& search,
                                                               std::int64_t limit) override;

  contract::UserResponse GetUserByID(const appctx::Context& ctx, const crypto::Uuid& id);
  contract::UserResponse GetUserByEmail(const appctx::Context& ctx, const std::string& email);

 private:
  std::shared_ptr<processor::UserProcessor> userProcessor_;
  std::shared_ptr<repository::TitleRepository> titleRepo_;
};

std::shared_ptr<UserServiceImpl> NewUserService(std::shared_ptr<processor::UserProcessor> userProcessor,
                                                std::shared_ptr<repository::TitleRepository> titleRepo);

}  // namespace service
