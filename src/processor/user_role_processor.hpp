#pragma once
// Role assignment of users (`user_role`). Rows are only ever inserted; an active assignment of the
// same role is never duplicated.
#include <memory>

#include "appcontext/context.hpp"
#include "platform/pg/pg.hpp"
#include "processor/user_processor.hpp"

namespace processor {

class UserRoleProcessorImpl : public UserRoleProcessor {
 public:
  explicit UserRoleProcessorImpl(std::shared_ptr<pg::Pool> db) : db_(std::move(db)) {}

  // Does nothing when the user already holds the role actively; otherwise inserts an assignment
  // (assigned_at now). Runs on the transaction the caller's context carries, if any (user creation).
  void AssignRoleToUser(const appctx::Context& ctx, const crypto::Uuid& userID, const crypto::Uuid& roleID) override;

 private:
  std::shared_ptr<pg::Pool> db_;
};

std::shared_ptr<UserRoleProcessorImpl> NewUserRoleProcessor(std::shared_ptr<pg::Pool> db);

}  // namespace processor
