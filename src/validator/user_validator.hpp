#pragma once
// The request checks of the /users routes. Stateless.
#include <memory>

#include "handler/user_handler.hpp"

namespace validator {

class UserValidatorImpl : public handler::UserValidator {
 public:
  handler::ValidationResult ValidateCreateUserRequest(const contract::CreateUserRequest& req) const override;
  handler::ValidationResult ValidateListUsersRequest(const contract::ListUsersRequest& req) const override;
  handler::ValidationResult ValidateChangePasswordRequest(const contract::ChangePasswordRequest& req) const override;
  handler::ValidationResult ValidateUserID(const crypto::Uuid& id) const override;
};

std::shared_ptr<UserValidatorImpl> NewUserValidator();

// True when the whole text matches ^[a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\.[a-zA-Z]{2,}$.
bool IsValidEmail(std::string_view email);

}  // namespace validator
