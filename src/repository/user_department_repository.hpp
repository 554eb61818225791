#pragma once
// Department memberships as pairs. Runs on the transaction the caller's context carries, if any,
// else on the pool (incoming-letter registration reads it inside its transaction).
#include <memory>
#include <vector>

#include "appcontext/context.hpp"
#include "entities/user.hpp"
#include "platform/pg/pg.hpp"

namespace repository {

class UserDepartmentRepository {
 public:
  explicit UserDepartmentRepository(std::shared_ptr<pg::Pool> db) : db_(std::move(db)) {}
  virtual ~UserDepartmentRepository() = default;

  // The (user, department) pairs of the active memberships (removed_at null) of the listed
  // departments; a user in two listed departments appears twice. An empty list gives an empty
  // list without a query.
  virtual std::vector<entities::UserDepartmentRow> ListActiveByDepartmentIDs(
      const appctx::Context& ctx, const std::vector<crypto::Uuid>& departmentIDs);

 private:
  std::shared_ptr<pg::Pool> db_;
};

std::shared_ptr<UserDepartmentRepository> NewUserDepartmentRepository(std::shared_ptr<pg::Pool> db);

}  // namespace repository
