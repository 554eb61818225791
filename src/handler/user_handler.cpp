/*
 * Turns the /users requests into calls on UserService after checking them with UserValidator.
 * Failed request checks answer through WriteCheckFailure, whose status is looked up in
 * constant::HttpErrorMap by the check's code. Service exceptions go to ServiceError, a missing
 * caller answers 401, and a caller changing someone else's password answers 403. Routes on a path
 * id go through PathUserID, which first parses the id and then runs ValidateUserID. Most routes
 * log through a context logger, and some log the full encoded result on success.
 */
#include "handler/user_handler.hpp"

#include <boost/json.hpp>

#include "constant/constant.hpp"
#include "contract/response.hpp"
#include "handler/helpers.hpp"
#include "logger/logger.hpp"
#include "platform/json/json.hpp"
#include "util/error.hpp"
#include "util/response.hpp"

namespace handler {

namespace {

constexpr const char* kInvalidBody = "Invalid request body";
constexpr const char* kInvalidUserID = "Invalid user ID";
// These codes are looked up in constant::HttpErrorMap. kRequiredCode answers body-binding
// failures, and kInvalidCode answers a path id that does not parse.
constexpr const char* kRequiredCode = "303";
constexpr const char* kInvalidCode = "310";
constexpr std::int64_t kMentionDefaultLimit = 50;
constexpr std::int64_t kMentionMaxLimit = 100;

// A failure with the text in "error" and "message" empty.
void WriteFailure(http::Ctx& c, int status, std::string error) { util::WriteError(c, status, std::move(error)); }

// A failed request check: status from the code, details naming the validator and the code.
void WriteCheckFailure(http::Ctx& c, const std::string& error, const std::string& code) {
  // A code missing from the map falls back to 400. The chosen status is also copied into the
  // body's code field, so the two always agree.
  auto it = constant::HttpErrorMap.find(code);
  int status = it != constant::HttpErrorMap.end() ? it->second : 400;
  contract::ErrorResponse r;
  r.error = error;
  r.details = boost::json::object{{"entity", "user_validator"}, {"error_code", code}};
  r.code = status;
  util::WriteJSON(c, status, contract::ToJson(r));
}

void WriteUnauthorized(http::Ctx& c) { WriteFailure(c, 401, "Unauthorized"); }

// An empty value counts as absent, so "?role=" gives nullopt just as having no role parameter
// does.
std::optional<std::string> NonEmptyQuery(http::Ctx& c, std::string_view key) {
  auto v = c.QueryValue(key);
  if (!v || v->empty()) return std::nullopt;
  return v;
}

// Missing strings become "" and missing department ids an empty list, which leaves presence checks
// to ValidateCreateUserRequest. role_id stays optional.
contract::CreateUserRequest BindCreateUser(const json::Body& b) {
  contract::CreateUserRequest req;
  req.Name = b.Str("name").value_or("");
  req.Email = b.Str("email").value_or("");
  req.Password = b.Str("password").value_or("");
  req.RoleID = b.Uuid("role_id");
  req.DepartmentIDs = b.UuidList("department_ids").value_or(std::vector<crypto::Uuid>{});
  return req;
}

contract::ChangePasswordRequest BindChangePassword(const json::Body& b) {
  return contract::ChangePasswordRequest{b.Str("current_password").value_or(""), b.Str("new_password").value_or("")};
}

// Every field stays optional, so a field left out remains distinguishable from one sent empty.
contract::UpdateUserProfileRequest BindUpdateProfile(const json::Body& b) {
  contract::UpdateUserProfileRequest req;
  req.FullName = b.Str("full_name");
  req.DisplayName = b.Str("display_name");
  req.Phone = b.Str("phone");
  req.AvatarURL = b.Str("avatar_url");
  req.JobTitle = b.Str("job_title");
  req.EmployeeNo = b.Str("employee_no");
  req.Bio = b.Str("bio");
  req.Timezone = b.Str("timezone");
  req.Locale = b.Str("locale");
  req.Preferences = b.Map("preferences");
  req.NotificationPrefs = b.Map("notification_prefs");
  return req;
}

// The path "id" checked as a user id; answers the failure and returns nullopt when it is not one.
std::optional<crypto::Uuid> PathUserID(http::Ctx& c, const UserValidator& validator,
                                       const logger::ContextLogger& log, const std::string& op) {
  // First check: the text must parse as a UUID. Otherwise this logs and answers kInvalidUserID
  // with kInvalidCode.
  auto id = PathUUID(c, "id", [&] {
    util::Error err(kInvalidUserID);
    log.Errorf(&err, "UserHandler::" + op + " -> Invalid user ID");
    WriteCheckFailure(c, kInvalidUserID, kInvalidCode);
  });
  if (!id) return std::nullopt;
  // Second check: a parsed id can still be refused by the validator, which supplies both the text
  // and the code of the answer.
  if (auto v = validator.ValidateUserID(*id); v.Failed()) {
    util::Error err(v.Error);
    log.Errorf(&err, "UserHandler::" + op + " -> user ID validation failed");
    WriteCheckFailure(c, v.Error, v.Code);
    return std::nullopt;
  }
  return id;
}

}  // namespace

void UserHandlerImpl::CreateUser(http::Ctx& c) {
  auto log = logger::NewContextLogger(c.context, "UserHandler::CreateUser");
  // Any binding error answers the fixed kInvalidBody text with kRequiredCode. The binder's own
  // message reaches only the log.
  auto bound = BindJSON(c, BindCreateUser, [&](const json::BindError& e) {
    log.Errorf(&e, "UserHandler::CreateUser -> request binding failed");
    WriteCheckFailure(c, kInvalidBody, kRequiredCode);
  });
  if (!bound) return;
  const contract::CreateUserRequest& req = *bound;
  // Validation runs on the bound request before the service, so a refused request never reaches
  // CreateUser.
  if (auto v = validator_->ValidateCreateUserRequest(req); v.Failed()) {
    util::Error err(v.Error);
    log.Errorf(&err, "UserHandler::CreateUser -> request validation failed");
    return WriteCheckFailure(c, v.Error, v.Code);
  }
  contract::UserResponse user;
  try {
    user = service_->CreateUser(c.context, req);
  } catch (const std::exception& e) {
    return ServiceError(c, e, "UserHandler::CreateUser", "Failed to create user from service");
  }
  boost::json::value data = contract::ToJson(user);
  log.Infof("UserHandler::CreateUser -> Successfully created user = " + json::Encode(data));
  util::WriteSuccess(c, 200, data);
}

void UserHandlerImpl::ListUsers(http::Ctx& c) {
  auto log = logger::NewContextLogger(c.context, "UserHandler::ListUsers");
  contract::ListUsersRequest req;  // page 1, limit 10
  // Absent or not an integer: the default stays.
  req.Page = *QueryInt(c, "page", {.absent = req.Page, .invalid = req.Page});
  req.Limit = *QueryInt(c, "limit", {.absent = req.Limit, .invalid = req.Limit});
  req.Role = NonEmptyQuery(c, "role");
  req.RoleCode = NonEmptyQuery(c, "role_code");
  // role is a fallback for role_code. For example, ?role=admin alone sets both to "admin", while a
  // given role_code is kept over role.
  if (!req.RoleCode && req.Role) req.RoleCode = req.Role;
  req.Search = NonEmptyQuery(c, "search");
  // IsActive stays unset when is_active is absent or empty. Otherwise it takes whatever ParseBool
  // returns for the text.
  if (auto v = NonEmptyQuery(c, "is_active")) req.IsActive = ParseBool(*v);

  if (auto v = validator_->ValidateListUsersRequest(req); v.Failed()) {
    util::Error err(v.Error);
    log.Errorf(&err, "UserHandler::ListUsers -> request validation failed");
    return WriteCheckFailure(c, v.Error, v.Code);
  }
  contract::ListUsersResponse res;
  try {
    res = service_->ListUsers(c.context, req);
  } catch (const std::exception& e) {
    return ServiceError(c, e, "UserHandler::ListUsers", "Failed to list users from service");
  }
  boost::json::value data = contract::ToJson(res);
  log.Infof("UserHandler::ListUsers -> Successfully listed users = " + json::Encode(data));
  util::WriteSuccess(c, 200, data);
}

void UserHandlerImpl::GetProfile(http::Ctx& c) {
  // The caller comes only from the request context, with no path id or validator involved. A nil
  // id answers 401.
  crypto::Uuid caller = appctx::FromRequestContext(c.context).UserID;
  if (caller.IsNil()) return WriteUnauthorized(c);
  contract::UserProfileResponse profile;
  try {
    profile = service_->GetProfile(c.context, caller);
  } catch (const std::exception& e) {
    return ServiceError(c, e, "UserHandler::GetProfile", "Failed to get profile");
  }
  util::WriteSuccess(c, 200, contract::ToJson(profile));
}

void UserHandlerImpl::GetUserProfile(http::Ctx& c) {
  auto log = logger::NewContextLogger(c.context, "UserHandler::GetUserProfile");
  // Unlike GetProfile, the id comes from the path and passes ValidateUserID before the service is
  // called.
  auto id = PathUserID(c, *validator_, log, "GetUserProfile");
  if (!id) return;
  contract::UserProfileResponse profile;
  try {
    profile = service_->GetProfile(c.context, *id);
  } catch (const std::exception& e) {
    return ServiceError(c, e, "UserHandler::GetUserProfile", "Failed to get user profile from service");
  }
  log.Infof("UserHandler::GetUserProfile -> Successfully retrieved user profile for user ID = " + id->String());
  util::WriteSuccess(c, 200, contract::ToJson(profile));
}

void UserHandlerImpl::UpdateProfile(http::Ctx& c) {
  crypto::Uuid caller = appctx::FromRequestContext(c.context).UserID;
  if (caller.IsNil()) return WriteUnauthorized(c);
  // The caller's id, not a path id, picks the profile to update. A bad body answers kInvalidBody
  // with kRequiredCode, as in the other binding routes.
  auto req = BindJSON(c, BindUpdateProfile,
                      [&](const json::BindError&) { WriteCheckFailure(c, kInvalidBody, kRequiredCode); });
  if (!req) return;
  contract::UserProfileResponse profile;
  try {
    profile = service_->UpdateProfile(c.context, caller, *req);
  } catch (const std::exception& e) {
    return ServiceError(c, e, "UserHandler::UpdateProfile", "Failed to update profile");
  }
  util::WriteSuccess(c, 200, contract::ToJson(profile));
}

void UserHandlerImpl::ChangePassword(http::Ctx& c) {
  auto log = logger::NewContextLogger(c.context, "UserHandler::ChangePassword");
  // The order is path id, then caller, then ownership, and the body is bound only after those. So
  // caller A on B's id answers 403 before the body is even read.
  auto id = PathUserID(c, *validator_, log, "ChangePassword");
  if (!id) return;
  // A password can only be changed by its own user.
  crypto::Uuid caller = appctx::FromRequestContext(c.context).UserID;
  if (caller.IsNil()) return WriteUnauthorized(c);
  if (caller != *id) {
    log.Errorf(nullptr, "UserHandler::ChangePassword -> caller is not the user");
    return WriteFailure(c, 403, "Forbidden");
  }
  auto bound = BindJSON(c, BindChangePassword, [&](const json::BindError& e) {
    log.Errorf(&e, "UserHandler::ChangePassword -> request binding failed");
    WriteCheckFailure(c, kInvalidBody, kRequiredCode);
  });
  if (!bound) return;
  const contract::ChangePasswordRequest& req = *bound;
  if (auto v = validator_->ValidateChangePasswordRequest(req); v.Failed()) {
    util::Error err(v.Error);
    log.Errorf(&err, "UserHandler::ChangePassword -> request validation failed");
    return WriteCheckFailure(c, v.Error, v.Code);
  }
  try {
    // The path id is passed here, and the check above has made it equal to the caller.
    service_->ChangePassword(c.context, *id, req);
  } catch (const std::exception& e) {
    return ServiceError(c, e, "UserHandler::ChangePassword", "Failed to change password from service");
  }
  log.Infof("UserHandler::ChangePassword -> Successfully changed password");
  WriteMessage(c, "Password changed successfully");
}

void UserHandlerImpl::ListTitles(http::Ctx& c) {
  auto log = logger::NewContextLogger(c.context, "UserHandler::ListTitles");
  contract::ListTitlesResponse res;
  try {
    res = service_->ListTitles(c.context);
  } catch (const std::exception& e) {
    return ServiceError(c, e, "UserHandler::ListTitles", "Failed to get titles from service");
  }
  boost::json::value data = contract::ToJson(res);
  log.Infof("UserHandler::ListTitles -> Successfully retrieved titles = " + json::Encode(data));
  // The titles are written bare through WriteJSON rather than through WriteSuccess.
  util::WriteJSON(c, 200, data);
}

void UserHandlerImpl::GetActiveUsersForMention(http::Ctx& c) {
  auto log = logger::NewContextLogger(c.context, "UserHandler::GetActiveUsersForMention");
  // An absent search is passed on as "" rather than left out.
  std::string search = c.QueryValue("search").value_or("");
  // Absent, not an integer or not positive: the default; above the maximum: the maximum.
  std::int64_t limit = *QueryInt(c, "limit", {.absent = kMentionDefaultLimit, .invalid = kMentionDefaultLimit});
  // Examples: limit=0 or limit=-5 gives 50, limit=abc gives 50, limit=500 gives 100, and limit=30
  // stays 30.
  if (limit <= 0) limit = kMentionDefaultLimit;
  if (limit > kMentionMaxLimit) limit = kMentionMaxLimit;
  contract::MentionUsersResponse res;
  try {
    res.Users = service_->GetActiveUsersForMention(c.context, search, limit);
  } catch (const std::exception& e) {
    return ServiceError(c, e, "UserHandler::GetActiveUsersForMention", "Failed to get active users from service");
  }
  // Count is the size of the list the service returned, not a total from the service.
  res.Count = static_cast<std::int64_t>(res.Users.size());
  log.Infof("UserHandler::GetActiveUsersForMention -> Successfully retrieved " + std::to_string(res.Count) +
            " active users");
  util::WriteJSON(c, 200, contract::ToJson(res));
}

std::shared_ptr<router::UserHandler> NewUserHandler(std::shared_ptr<UserService> service,
                                                    std::shared_ptr<UserValidator> validator) {
  return std::make_shared<UserHandlerImpl>(std::move(service), std::move(validator));
}

}  // namespace handler
