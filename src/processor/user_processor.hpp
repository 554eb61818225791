#pragma once
// The user processor: creation of accounts (with profile, role and memberships), reads of users
// with their roles and permissions, password changes and profile updates.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "appcontext/context.hpp"
#include "contract/rbac.hpp"
#include "contract/user.hpp"
#include "entities/rbac.hpp"
#include "entities/user.hpp"
#include "platform/crypto/uuid.hpp"

namespace repository {
class TxManager;
}

namespace processor {

// ---- what the processor consumes ----

// Accounts (filled by repository::UserRepositoryImpl).
class UserRepository {
 public:
  virtual ~UserRepository() = default;
  // Inserts the users row (a nil ID gets a new random one; zero times become now, written back
  // into the record); runs on the transaction the context carries, if any. False, with nothing
  // written, when a user has the e-mail (also one that a concurrent creation has just stored).
  virtual bool Create(const appctx::Context& ctx, entities::User& user) = 0;
  // The user with profile and departments, without the password hash; throws util::NotFound when
  // absent.
  virtual entities::User GetByID(const appctx::Context& ctx, const crypto::Uuid& id) = 0;
  virtual entities::User GetByIDWithDepartments(const appctx::Context& ctx, const crypto::Uuid& id) = 0;
  // The user with profile, departments and password hash (for the login); throws util::NotFound.
  virtual entities::User GetByEmail(const appctx::Context& ctx, const std::string& email) = 0;
  // The user's password hash; throws util::NotFound when there is no such user.
  virtual std::string GetPasswordHash(const appctx::Context& ctx, const crypto::Uuid& id) = 0;
  virtual void UpdatePassword(const appctx::Context& ctx, const crypto::Uuid& id, const std::string& passwordHash) = 0;
  virtual std::vector<entities::Role> GetRolesByUserID(const appctx::Context& ctx, const crypto::Uuid& userID) = 0;
  virtual std::vector<entities::Permission> GetPermissionsByUserID(const appctx::Context& ctx,
                                                                    const crypto::Uuid& userID) = 0;
  // Roles (only ID, Name, Code filled) per user, in query order; empty input gives an empty map.
  virtual std::unordered_map<crypto::Uuid, std::vector<entities::Role>> GetRolesByUserIDs(
      const appctx::Context& ctx, const std::vector<crypto::Uuid>& userIDs) = 0;
  // One page of users (with profile and departments) and the total count of matching rows.
  // search and roleCode: empty means no filter. Order: created_at, then id.
  struct Page {
    std::vector<entities::User> Users;
    std::int64_t Total = 0;
  };
  virtual Page ListWithFilters(const appctx::Context& ctx, const std::string& search, const std::string& roleCode,
                               std::optional<bool> isActive, std::int64_t limit, std::int64_t offset) = 0;
  // Replaces the user's memberships; departments must exist (else util::NotFound). Runs on the
  // transaction the context carries, if any.
  virtual void UpdateDepartments(const appctx::Context& ctx, const crypto::Uuid& userID,
                                 const std::vector<entities::Department>& departments) = 0;
};

// Profiles (filled by repository::UserProfileRepositoryImpl).
class UserProfileRepository {
 public:
  virtual ~UserProfileRepository() = default;
  virtual entities::UserProfile GetByUserID(const appctx::Context& ctx, const crypto::Uuid& userID) = 0;
  // Inserts the profile; an empty time zone or locale and an unset preference object get the table
  // defaults, and the stored values and times are written back into the record. Runs on the
  // transaction the context carries, if any. False, with nothing written, when the user already
  // has a profile (also one that a concurrent call has just stored).
  virtual bool Create(const appctx::Context& ctx, entities::UserProfile& profile) = 0;
  // Writes every field of the row with profile.UserID (the empty text included) and updated_at
  // (written back into the record). last_seen_at and created_at are never written.
  virtual void Update(const appctx::Context& ctx, entities::UserProfile& profile) = 0;
};

// Role assignment (filled by processor::UserRoleProcessorImpl).
class UserRoleProcessor {
 public:
  virtual ~UserRoleProcessor() = default;
  virtual void AssignRoleToUser(const appctx::Context& ctx, const crypto::Uuid& userID, const crypto::Uuid& roleID) = 0;
};

// The notification-subscriber hook of user creation (filled by the notification processor).
// Optional: absent until the notification client is wired. Throws on failure; the user store
// ignores the outcome.
class NovuProcessor {
 public:
  virtual ~NovuProcessor() = default;
  virtual void CreateSubscriber(const appctx::Context& ctx, const entities::User& user) = 0;
};

// ---- what the processor offers ----

// The notification service's view: only GetUserByID.
class UserProcessorForNotification {
 public:
  virtual ~UserProcessorForNotification() = default;
  virtual contract::UserResponse GetUserByID(const appctx::Context& ctx, const crypto::Uuid& id) = 0;
};

// The view of the login, user and upload services.
class UserProcessor : public UserProcessorForNotification {
 public:
  struct UserList {
    std::vector<contract::UserResponse> Users;
    std::int64_t Total = 0;
  };

  virtual contract::UserResponse CreateUser(const appctx::Context& ctx, const contract::CreateUserRequest& req) = 0;
  virtual contract::UserResponse GetUserByEmail(const appctx::Context& ctx, const std::string& email) = 0;
  virtual entities::User GetUserEntityByEmail(const appctx::Context& ctx, const std::string& email) = 0;
  virtual UserList ListUsersWithFilters(const appctx::Context& ctx, const std::string& search,
                                        const std::string& roleCode, std::optional<bool> isActive,
                                        std::int64_t limit, std::int64_t offset) = 0;
  virtual std::vector<contract::UserResponse> GetActiveUsersForMention(const appctx::Context& ctx,
                                                                       const std::string& search,
                                                                       std::int64_t limit) = 0;
  virtual void ChangePassword(const appctx::Context& ctx, const crypto::Uuid& userID,
                              const contract::ChangePasswordRequest& req) = 0;
  virtual std::vector<contract::RoleResponse> GetUserRoles(const appctx::Context& ctx, const crypto::Uuid& userID) = 0;
  virtual std::vector<std::string> GetUserPermissionCodes(const appctx::Context& ctx, const crypto::Uuid& userID) = 0;
  virtual contract::UserProfileResponse GetUserProfile(const appctx::Context& ctx, const crypto::Uuid& userID) = 0;
  virtual contract::UserProfileResponse UpdateUserProfile(const appctx::Context& ctx, const crypto::Uuid& userID,
                                                          const contract::UpdateUserProfileRequest& req) = 0;
};

class UserProcessorImpl : public UserProcessor {
 public:
  // novu may be null (no subscriber hook wired).
  UserProcessorImpl(std::shared_ptr<UserRepository> userRepo, std::shared_ptr<UserProfileRepository> profileRepo,
                    std::shared_ptr<UserRoleProcessor> roleProcessor, std::shared_ptr<repository::TxManager> tx,
                    std::shared_ptr<NovuProcessor> novu);

  // Fails with "user with email %s already exists", "failed to hash password: %w",
  // "failed to create user: %w", "failed to assign role to user: %w",
  // "failed to assign departments: %w". Steps after the e-mail check run in one transaction.
  contract::UserResponse CreateUser(const appctx::Context& ctx, const contract::CreateUserRequest& req) override;
  // With profile, departments and active roles. "user not found: %w".
  contract::UserResponse GetUserByID(const appctx::Context& ctx, const crypto::Uuid& id) override;
  // With profile and departments, no roles. "user not found: %w".
  contract::UserResponse GetUserByEmail(const appctx::Context& ctx, const std::string& email) override;
  // The record itself (with PasswordHash, profile and departments). "user not found: %w".
  entities::User GetUserEntityByEmail(const appctx::Context& ctx, const std::string& email) override;
  // "failed to get users: %w"; roles left out when their read fails.
  UserList ListUsersWithFilters(const appctx::Context& ctx, const std::string& search, const std::string& roleCode,
                                std::optional<bool> isActive, std::int64_t limit, std::int64_t offset) override;
  // Active users, first page, with roles. "failed to get active users: %w".
  std::vector<contract::UserResponse> GetActiveUsersForMention(const appctx::Context& ctx, const std::string& search,
                                                               std::int64_t limit) override;
  // "user not found: %w", "current password is incorrect", "failed to hash new password: %w",
  // "failed to update password: %w".
  void ChangePassword(const appctx::Context& ctx, const crypto::Uuid& userID,
                      const contract::ChangePasswordRequest& req) override;
  std::vector<contract::RoleResponse> GetUserRoles(const appctx::Context& ctx, const crypto::Uuid& userID) override;
  std::vector<std::string> GetUserPermissionCodes(const appctx::Context& ctx, const crypto::Uuid& userID) override;
  // Roles null. The repository's error unwrapped (util::NotFound when absent).
  contract::UserProfileResponse GetUserProfile(const appctx::Context& ctx, const crypto::Uuid& userID) override;
  // Merges the given fields into the stored profile (or a new one) and writes it; the answer is the
  // merged record (roles null).
  contract::UserProfileResponse UpdateUserProfile(const appctx::Context& ctx, const crypto::Uuid& userID,
                                                  const contract::UpdateUserProfileRequest& req) override;

 private:
  void FillRoles(const appctx::Context& ctx, std::vector<contract::UserResponse>& users);

  std::shared_ptr<UserRepository> userRepo_;
  std::shared_ptr<UserProfileRepository> profileRepo_;
  std::shared_ptr<UserRoleProcessor> roleProcessor_;
  std::shared_ptr<repository::TxManager> tx_;
  std::shared_ptr<NovuProcessor> novu_;
};

std::shared_ptr<UserProcessorImpl> NewUserProcessor(std::shared_ptr<UserRepository> userRepo,
                                                    std::shared_ptr<UserProfileRepository> profileRepo,
                                                    std::shared_ptr<UserRoleProcessor> roleProcessor,
                                                    std::shared_ptr<repository::TxManager> tx,
                                                    std::shared_ptr<NovuProcessor> novu = nullptr);

}  // namespace processor
