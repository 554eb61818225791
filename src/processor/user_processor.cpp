/*
 * Carries the user-account operations between the request contracts and the user, profile and role
 * stores. CreateUser checks the e-mail and hashes the password, then writes account, profile, role
 * and departments in one transaction. After that it calls the optional subscriber hook and reads
 * the stored user back. Reads convert entities through the transformer and attach roles, and a
 * failed role read is tolerated. A password change verifies the current bcrypt hash before storing
 * a new one; a profile update merges the request into the existing profile or creates one,
 * recovering from a concurrent creation.
 */
#include "processor/user_processor.hpp"

#include "logger/logger.hpp"
#include "platform/crypto/bcrypt.hpp"
#include "repository/tx_manager.hpp"
#include "transformer/user_transformer.hpp"
#include "util/error.hpp"

namespace processor {

namespace {

// The bcrypt work factor shared by account creation and password change. Each step up doubles the
// hashing time, and existing hashes keep verifying because each hash stores its own cost.
constexpr int kBcryptCost = 10;

std::vector<contract::RoleResponse> RolesToContract(const std::vector<entities::Role>& roles) {
  std::vector<contract::RoleResponse> out;
  out.reserve(roles.size());
  // Aggregate initialisation fills RoleResponse's fields in declaration order, so this order must
  // follow it.
  for (const auto& r : roles) out.push_back({r.ID, r.Name, r.Code});
  return out;
}

}  // namespace

UserProcessorImpl::UserProcessorImpl(std::shared_ptr<UserRepository> userRepo,
                                     std::shared_ptr<UserProfileRepository> profileRepo,
                                     std::shared_ptr<UserRoleProcessor> roleProcessor,
                                     std::shared_ptr<repository::TxManager> tx, std::shared_ptr<NovuProcessor> novu)
    : userRepo_(std::move(userRepo)),
      profileRepo_(std::move(profileRepo)),
      roleProcessor_(std::move(roleProcessor)),
      tx_(std::move(tx)),
      novu_(std::move(novu)) {}

contract::UserResponse UserProcessorImpl::CreateUser(const appctx::Context& ctx,
                                                     const contract::CreateUserRequest& req) {
  // 1. An existing e-mail stops the creation; a failed lookup (none, or a database error) goes on.
  auto emailTaken = [&] { return util::Error("user with email " + req.Email + " already exists"); };
  bool exists = false;
  try {
    // Only a successful read counts as taken; the insert's result below catches an e-mail this
    // lookup missed.
    userRepo_->GetByEmail(ctx, req.Email);
    exists = true;
  } catch (const std::exception&) {
  }
  if (exists) throw emailTaken();

  // 2. Hash the password.
  std::string hash;
  try {
    // Hashing runs before the transaction, so the slow bcrypt work keeps no transaction open.
    hash = crypto::BcryptHash(req.Password, kBcryptCost);
  } catch (const std::exception& e) {
    throw util::Wrap("failed to hash password: ", e);
  }

  entities::User user;
  user.ID = crypto::Uuid::Random();
  user.Name = req.Name;
  user.Username = req.Email;
  user.Email = req.Email;
  user.PasswordHash = std::move(hash);
  user.IsActive = true;
  user.CreatedAt = util::Time::Now();
  user.UpdatedAt = user.CreatedAt;

  // 3-6. The account, its profile, role and memberships are written in one transaction, so that a
  // failure leaves nothing behind. The profile insert runs under a savepoint: its failure is ignored.
  bool inWork = false, workDone = false;
  try {
    tx_->WithTransaction(ctx, [&](const appctx::Context& txctx) {
      // inWork and workDone tell the outer handler where an exception came from. Example: a failed
      // role assignment leaves inWork true and workDone false and is rethrown with its own
      // wording. A failed begin (inWork false) or a failed commit (workDone true) gets the "failed
      // to create user" prefix.
      inWork = true;
      bool created = false;
      try {
        created = userRepo_->Create(txctx, user);
      } catch (const std::exception& e) {
        throw util::Wrap("failed to create user: ", e);
      }
      // A concurrent creation stored the e-mail after the lookup: answer as when it came first.
      if (!created) throw emailTaken();

      entities::UserProfile profile;
      profile.UserID = user.ID;
      profile.FullName = req.Name;
      profile.Timezone = "Asia/Jakarta";
      profile.Locale = "id-ID";
      profile.Preferences.map = boost::json::object();
      profile.NotificationPrefs.map = boost::json::object();
      try {
        // The savepoint confines a failed profile insert so the transaction can still commit the
        // account; the user is then created without a profile.
        repository::WithSavepoint(txctx, [&] { profileRepo_->Create(txctx, profile); });
      } catch (const std::exception& e) {
        logger::FromContext(ctx).WithError(e).Warn("UserProcessor::CreateUser -> failed to create user profile");
      }

      if (req.RoleID) {
        try {
          roleProcessor_->AssignRoleToUser(txctx, user.ID, *req.RoleID);
        } catch (const std::exception& e) {
          throw util::Wrap("failed to assign role to user: ", e);
        }
      }

      if (!req.DepartmentIDs.empty()) {
        std::vector<entities::Department> departments;
        departments.reserve(req.DepartmentIDs.size());
        for (const auto& id : req.DepartmentIDs) {
          // Only the ID is set: UpdateDepartments receives departments identified by id alone.
          entities::Department d;
          d.ID = id;
          departments.push_back(std::move(d));
        }
        try {
          userRepo_->UpdateDepartments(txctx, user.ID, departments);
        } catch (const std::exception& e) {
          throw util::Wrap("failed to assign departments: ", e);
        }
      }
      workDone = true;
    });
  } catch (const std::exception& e) {
    // Errors of the work are already worded; a failed begin or commit means the user was not created.
    if (inWork && !workDone) throw;
    throw util::Wrap("failed to create user: ", e);
  }

  // 7. The subscriber hook sees the account as inserted (never its password hash); its outcome is ignored.
  if (novu_) {
    // A copy, so clearing the hash leaves user intact for the fallback answer below.
    entities::User hooked = user;
    hooked.PasswordHash.clear();
    try {
      novu_->CreateSubscriber(ctx, hooked);
    } catch (const std::exception& e) {
      logger::FromContext(ctx).WithError(e).Warn("UserProcessor::CreateUser -> failed to create subscriber");
    }
  }

  // 8. Answer the stored user (profile and departments), or the inserted record when the read fails.
  try {
    // The account is already committed here, so a failed read-back still answers success, with the
    // inserted record, which lacks the stored profile and department details.
    return transformer::EntityToContract(userRepo_->GetByIDWithDepartments(ctx, user.ID));
  } catch (const std::exception&) {
    return transformer::EntityToContract(user);
  }
}

contract::UserResponse UserProcessorImpl::GetUserByID(const appctx::Context& ctx, const crypto::Uuid& id) {
  entities::User user;
  try {
    user = userRepo_->GetByID(ctx, id);
  } catch (const std::exception& e) {
    throw util::Wrap("user not found: ", e);
  }
  contract::UserResponse resp = transformer::EntityToContract(user);
  try {
    // On a failed role read the answer keeps whatever roles EntityToContract produced.
    resp.Roles = RolesToContract(userRepo_->GetRolesByUserID(ctx, id));
  } catch (const std::exception&) {
    // The user is answered without roles.
  }
  return resp;
}

contract::UserResponse UserProcessorImpl::GetUserByEmail(const appctx::Context& ctx, const std::string& email) {
  // Errors arrive wrapped with "user not found" by GetUserEntityByEmail.
  return transformer::EntityToContract(GetUserEntityByEmail(ctx, email));
}

entities::User UserProcessorImpl::GetUserEntityByEmail(const appctx::Context& ctx, const std::string& email) {
  try {
    return userRepo_->GetByEmail(ctx, email);
  } catch (const std::exception& e) {
    throw util::Wrap("user not found: ", e);
  }
}

void UserProcessorImpl::FillRoles(const appctx::Context& ctx, std::vector<contract::UserResponse>& users) {
  std::vector<crypto::Uuid> ids;
  ids.reserve(users.size());
  for (const auto& u : users) ids.push_back(u.ID);
  try {
    // One batched role read for the whole list; users absent from the returned map keep their
    // roles unchanged.
    auto roles = userRepo_->GetRolesByUserIDs(ctx, ids);
    for (auto& u : users) {
      auto it = roles.find(u.ID);
      if (it != roles.end()) u.Roles = RolesToContract(it->second);
    }
  } catch (const std::exception&) {
    // The list is answered without roles.
  }
}

UserProcessor::UserList UserProcessorImpl::ListUsersWithFilters(const appctx::Context& ctx, const std::string& search,
                                                                const std::string& roleCode,
                                                                std::optional<bool> isActive, std::int64_t limit,
                                                                std::int64_t offset) {
  UserRepository::Page page;
  try {
    page = userRepo_->ListWithFilters(ctx, search, roleCode, isActive, limit, offset);
  } catch (const std::exception& e) {
    throw util::Wrap("failed to get users: ", e);
  }
  UserList out;
  // Total comes from the repository page, not from the size of this page.
  out.Users = transformer::EntitiesToContracts(page.Users);
  out.Total = page.Total;
  FillRoles(ctx, out.Users);
  return out;
}

std::vector<contract::UserResponse> UserProcessorImpl::GetActiveUsersForMention(const appctx::Context& ctx,
                                                                                const std::string& search,
                                                                                std::int64_t limit) {
  UserRepository::Page page;
  try {
    // Active users only, from offset 0, with an empty role code passed as the role filter.
    page = userRepo_->ListWithFilters(ctx, search, "", true, limit, 0);
  } catch (const std::exception& e) {
    throw util::Wrap("failed to get active users: ", e);
  }
  std::vector<contract::UserResponse> users = transformer::EntitiesToContracts(page.Users);
  FillRoles(ctx, users);
  return users;
}

void UserProcessorImpl::ChangePassword(const appctx::Context& ctx, const crypto::Uuid& userID,
                                       const contract::ChangePasswordRequest& req) {
  std::string currentHash;
  try {
    currentHash = userRepo_->GetPasswordHash(ctx, userID);
  } catch (const std::exception& e) {
    throw util::Wrap("user not found: ", e);
  }
  // The new password is hashed and stored only after the current one verifies against the stored
  // hash.
  if (!crypto::BcryptVerify(req.CurrentPassword, currentHash)) {
    throw util::Error("current password is incorrect");
  }
  std::string hash;
  try {
    hash = crypto::BcryptHash(req.NewPassword, kBcryptCost);
  } catch (const std::exception& e) {
    throw util::Wrap("failed to hash new password: ", e);
  }
  try {
    userRepo_->UpdatePassword(ctx, userID, hash);
  } catch (const std::exception& e) {
    throw util::Wrap("failed to update password: ", e);
  }
}

std::vector<contract::RoleResponse> UserProcessorImpl::GetUserRoles(const appctx::Context& ctx,
                                                                    const crypto::Uuid& userID) {
  // Unlike GetUserByID, a failed role read propagates here, unwrapped.
  return RolesToContract(userRepo_->GetRolesByUserID(ctx, userID));
}

std::vector<std::string> UserProcessorImpl::GetUserPermissionCodes(const appctx::Context& ctx,
                                                                   const crypto::Uuid& userID) {
  // Only the permission codes are kept, in the repository's order; duplicates are not removed.
  auto perms = userRepo_->GetPermissionsByUserID(ctx, userID);
  std::vector<std::string> codes;
  codes.reserve(perms.size());
  for (const auto& p : perms) codes.push_back(p.Code);
  return codes;
}

contract::UserProfileResponse UserProcessorImpl::GetUserProfile(const appctx::Context& ctx,
                                                                const crypto::Uuid& userID) {
  return transformer::ProfileToContract(profileRepo_->GetByUserID(ctx, userID));
}

contract::UserProfileResponse UserProcessorImpl::UpdateUserProfile(const appctx::Context& ctx,
                                                                   const crypto::Uuid& userID,
                                                                   const contract::UpdateUserProfileRequest& req) {
  std::optional<entities::UserProfile> existing;
  try {
    // Any read failure, a database error included, counts as no profile and leads to the create
    // path.
    existing = profileRepo_->GetByUserID(ctx, userID);
  } catch (const std::exception&) {
    // A failed read counts as no profile.
  }
  // The merge is a lambda so it can be redone against the profile read after a lost creation race.
  auto merge = [&] { return transformer::ProfileUpdateToEntity(req, existing ? &*existing : nullptr, userID); };
  entities::UserProfile merged = merge();
  if (existing) {
    profileRepo_->Update(ctx, merged);
  } else if (!profileRepo_->Create(ctx, merged)) {
    // A concurrent call created the profile after the read: merge into it, as a later call does.
    existing = profileRepo_->GetByUserID(ctx, userID);
    merged = merge();
    profileRepo_->Update(ctx, merged);
  }
  // Answers the merged value that was written, not a fresh read.
  return transformer::ProfileToContract(merged);
}

std::shared_ptr<UserProcessorImpl> NewUserProcessor(std::shared_ptr<UserRepository> userRepo,
                                                    std::shared_ptr<UserProfileRepository> profileRepo,
                                                    std::shared_ptr<UserRoleProcessor> roleProcessor,
                                                    std::shared_ptr<repository::TxManager> tx,
                                                    std::shared_ptr<NovuProcessor> novu) {
  return std::make_shared<UserProcessorImpl>(std::move(userRepo), std::move(profileRepo), std::move(roleProcessor),
                                             std::move(tx), std::move(novu));
}

}  // namespace processor
