#pragma once
// The /users routes: creation and listing of users, the caller's own profile, another user's
// profile, password changes, the job titles and the users that can be mentioned.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "appcontext/context.hpp"
#include "contract/title.hpp"
#include "contract/user.hpp"
#include "contract/user_list.hpp"
#include "router/router.hpp"

namespace handler {

// What the handler needs of the service. Failures are thrown.
class UserService {
 public:
  virtual ~UserService() = default;
  virtual contract::UserResponse CreateUser(const appctx::Context& ctx, const contract::CreateUserRequest& req) = 0;
  virtual contract::ListUsersResponse ListUsers(const appctx::Context& ctx, const contract::ListUsersRequest& req) = 0;
  virtual contract::UserProfileResponse GetProfile(const appctx::Context& ctx, const crypto::Uuid& userID) = 0;
  virtual contract::UserProfileResponse UpdateProfile(const appctx::Context& ctx, const crypto::Uuid& userID,
                                                      const contract::UpdateUserProfileRequest& req) = 0;
  virtual void ChangePassword(const appctx::Context& ctx, const crypto::Uuid& userID,
                              const contract::ChangePasswordRequest& req) = 0;
  virtual contract::ListTitlesResponse ListTitles(const appctx::Context& ctx) = 0;
  virtual std::vector<contract::UserResponse> GetActiveUsersForMention(const appctx::Context& ctx,
                                                                       const std::string& search,
                                                                       std::int64_t limit) = 0;
};

// The outcome of a request check: both texts empty when the input passes.
struct ValidationResult {
  std::string Error;
  std::string Code;
  bool Failed() const { return !Error.empty(); }
};

// The request checks the handler runs before calling the service.
class UserValidator {
 public:
  virtual ~UserValidator() = default;
  virtual ValidationResult ValidateCreateUserRequest(const contract::CreateUserRequest& req) const = 0;
  virtual ValidationResult ValidateListUsersRequest(const contract::ListUsersRequest& req) const = 0;
  virtual ValidationResult ValidateChangePasswordRequest(const contract::ChangePasswordRequest& req) const = 0;
  virtual ValidationResult ValidateUserID(const crypto::Uuid& id) const = 0;
};

class UserHandlerImpl : public router::UserHandler {
 public:
  UserHandlerImpl(std::shared_ptr<UserService> service, std::shared_ptr<UserValidator> validator)
      : service_(std::move(service)), validator_(std::move(validator)) {}

  void CreateUser(http::Ctx& c) override;
  void ListUsers(http::Ctx& c) override;
  void GetProfile(http::Ctx& c) override;
  void GetUserProfile(http::Ctx& c) override;
  void UpdateProfile(http::Ctx& c) override;
  // Only on the caller's own id (403 otherwise).
  void ChangePassword(http::Ctx& c) override;
  void ListTitles(http::Ctx& c) override;
  void GetActiveUsersForMention(http::Ctx& c) override;

 private:
  std::shared_ptr<UserService> service_;
  std::shared_ptr<UserValidator> validator_;
};

std::shared_ptr<router::UserHandler> NewUserHandler(std::shared_ptr<UserService> service,
                                                    std::shared_ptr<UserValidator> validator);

}  // namespace handler
