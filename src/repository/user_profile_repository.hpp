#pragma once
// The `user_profiles` table. Reads run on the pool; writes on the transaction the caller's
// context carries, if any (user creation inserts the profile inside its transaction).
#include <memory>
#include <string_view>

#include "appcontext/context.hpp"
#include "entities/user.hpp"
#include "platform/pg/pg.hpp"
#include "processor/user_processor.hpp"

namespace repository {

// A user_profiles row whose columns carry `prefix` before their names ("p_full_name" for "p_").
entities::UserProfile ScanProfile(const pg::Row& row, std::string_view prefix = "");

class UserProfileRepository : public processor::UserProfileRepository {
 public:
  explicit UserProfileRepository(std::shared_ptr<pg::Pool> db) : db_(std::move(db)) {}

  // util::NotFound when the user has no profile.
  entities::UserProfile GetByUserID(const appctx::Context& ctx, const crypto::Uuid& userID) override;
  bool Create(const appctx::Context& ctx, entities::UserProfile& profile) override;
  void Update(const appctx::Context& ctx, entities::UserProfile& profile) override;

 private:
  std::shared_ptr<pg::Pool> db_;
};

std::shared_ptr<UserProfileRepository> NewUserProfileRepository(std::shared_ptr<pg::Pool> db);

}  // namespace repository
