/*
 * Reads the active memberships of a set of departments as (user, department) pairs in one query
 * over the whole id list, on the executor DBFromContext picks between the context and the pool.
 * Rows come sorted by user, then department.
 */
#include "repository/user_department_repository.hpp"

#include "repository/tx_manager.hpp"

namespace repository {

std::vector<entities::UserDepartmentRow> UserDepartmentRepository::ListActiveByDepartmentIDs(
    const appctx::Context& ctx, const std::vector<crypto::Uuid>& departmentIDs) {
  std::vector<entities::UserDepartmentRow> out;
  if (departmentIDs.empty()) return out;
  pg::Executor& db = DBFromContext(ctx, *db_);
  pg::Result r = db.Query(
      "SELECT user_id, department_id FROM user_department "
      "WHERE department_id = ANY($1::uuid[]) AND removed_at IS NULL ORDER BY user_id, department_id",
      departmentIDs);
  out.reserve(r.Size());
  for (auto row : r) out.push_back({row.Uuid("user_id"), row.Uuid("department_id")});
  return out;
}

std::shared_ptr<UserDepartmentRepository> NewUserDepartmentRepository(std::shared_ptr<pg::Pool> db) {
  return std::make_shared<UserDepartmentRepository>(std::move(db));
}

}  // namespace repository
