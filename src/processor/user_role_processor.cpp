/*
 * Gives users roles through user_role rows: an active row for the pair is looked up first, and a
 * new row is inserted only when none is found.
 */
#include "processor/user_role_processor.hpp"

#include "repository/tx_manager.hpp"

namespace processor {

void UserRoleProcessorImpl::AssignRoleToUser(const appctx::Context& ctx, const crypto::Uuid& userID,
                                             const crypto::Uuid& roleID) {
  pg::Executor& db = repository::DBFromContext(ctx, *db_);
  pg::Result existing = db.Query(
      "SELECT id FROM user_role WHERE user_id = $1 AND role_id = $2 AND removed_at IS NULL ORDER BY id LIMIT 1",
      userID, roleID);
  // A removed assignment (removed_at set) is not matched, so a role once taken away can be
  // assigned again with a fresh row.
  if (!existing.Empty()) return;
  db.Query("INSERT INTO user_role (user_id, role_id, assigned_at) VALUES ($1, $2, $3)", userID, roleID,
           util::Time::Now());
}

std::shared_ptr<UserRoleProcessorImpl> NewUserRoleProcessor(std::shared_ptr<pg::Pool> db) {
  return std::make_shared<UserRoleProcessorImpl>(std::move(db));
}

}  // namespace processor
