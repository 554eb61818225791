#pragma once
// The `users` table with the profile and department relations, and the role and permission reads
// of a user. Reads run on the pool; the writes made while creating a user (Create,
// UpdateDepartments) run on the transaction the caller's context carries, if any.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "appcontext/context.hpp"
#include "entities/rbac.hpp"
#include "entities/user.hpp"
#include "platform/pg/pg.hpp"
#include "processor/user_processor.hpp"

namespace repository {

class UserRepositoryImpl : public processor::UserRepository {
 public:
  explicit UserRepositoryImpl(std::shared_ptr<pg::Pool> db) : db_(std::move(db)) {}

  bool Create(const appctx::Context& ctx, entities::User& user) override;
  // First by primary key; util::NotFound when none. Profile and departments loaded.
  entities::User GetByID(const appctx::Context& ctx, const crypto::Uuid& id) override;
  entities::User GetByIDWithDepartments(const appctx::Context& ctx, const crypto::Uuid& id) override;
  // Exact comparison; util::NotFound when none.
  entities::User GetByEmail(const appctx::Context& ctx, const std::string& email) override;
  std::string GetPasswordHash(const appctx::Context& ctx, const crypto::Uuid& id) override;
  void UpdatePassword(const appctx::Context& ctx, const crypto::Uuid& id, const std::string& passwordHash) override;
  // Roles of the user's active assignments.
  std::vector<entities::Role> GetRolesByUserID(const appctx::Context& ctx, const crypto::Uuid& userID) override;
  // Permissions reachable through the user's active assignments of existing roles, each once.
  std::vector<entities::Permission> GetPermissionsByUserID(const appctx::Context& ctx,
                                                            const crypto::Uuid& userID) override;
  std::unordered_map<crypto::Uuid, std::vector<entities::Role>> GetRolesByUserIDs(
      const appctx::Context& ctx, const std::vector<crypto::Uuid>& userIDs) override;
  // search: name or e-mail ILIKE %search%; roleCode: holds an active assignment of that role;
  // isActive: is_active equals it. Ordered by created_at, then id. A negative limit means none.
  Page ListWithFilters(const appctx::Context& ctx, const std::string& search, const std::string& roleCode,
                       std::optional<bool> isActive, std::int64_t limit, std::int64_t offset) override;
  // Refuses ids that name no department (util::NotFound) before writing; then deletes every
  // membership row of the user and inserts one per listed department; touches users.updated_at.
  void UpdateDepartments(const appctx::Context& ctx, const crypto::Uuid& userID,
                         const std::vector<entities::Department>& departments) override;

 private:
  std::shared_ptr<pg::Pool> db_;
};

std::shared_ptr<UserRepositoryImpl> NewUserRepository(std::shared_ptr<pg::Pool> db);

// The users with these ids, with their profiles and departments, each once, ordered by id; runs on
// `db` (a pool or a transaction). An empty list gives none without a query.
std::vector<entities::User> GetUsersWithProfilesByIDs(pg::Executor& db, const std::vector<crypto::Uuid>& ids);

}  // namespace repository
