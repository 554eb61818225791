#pragma once
// `letter_outgoing_approvals`: one row per flow step per approval cycle. Runs on the transaction
// the context carries, else on the pool.
#include <memory>
#include <optional>
#include <vector>

#include "appcontext/context.hpp"
#include "entities/letter_outgoing.hpp"
#include "platform/pg/pg.hpp"

namespace repository {

class LetterOutgoingApprovalRepository {
 public:
  explicit LetterOutgoingApprovalRepository(std::shared_ptr<pg::Pool> db) : db_(std::move(db)) {}

  // Inserts all rows in one statement, in the given order, as one cycle: every row gets the same
  // created_at, the start time of the current transaction. A parallel group of 0 is stored as 1.
  // Fills ID, ParallelGroup and CreatedAt. An empty list runs nothing.
  void CreateBulk(const appctx::Context& ctx, std::vector<entities::LetterOutgoingApproval>& rows);
  // Writes the row's status (unless empty), approver (when set), remarks (when set, the empty text
  // included) and time of action (when set).
  void Update(const appctx::Context& ctx, const entities::LetterOutgoingApproval& row);
  // Every row of the letter, every cycle, "created_at ASC" (then step order, parallel group, id),
  // each with its step (and the step's approver role and user) and its approver.
  std::vector<entities::LetterOutgoingApproval> ListByLetter(const appctx::Context& ctx, const crypto::Uuid& letterID);
  // The rows of the letter's latest cycle (those sharing the greatest created_at), "step_order,
  // parallel_group, id", without relations.
  std::vector<entities::LetterOutgoingApproval> ListLatestCycle(const appctx::Context& ctx,
                                                                const crypto::Uuid& letterID);
  // The user's open rows of the latest cycle, at any step order: "pending" rows whose approver is
  // the user, then rows without an approver whose role (recorded on the row, else named by its
  // step) the user actively holds; each group in "step_order, parallel_group, id". Without
  // relations.
  std::vector<entities::LetterOutgoingApproval> ListOpenForApprover(const appctx::Context& ctx,
                                                                    const crypto::Uuid& letterID,
                                                                    const crypto::Uuid& userID);

 private:
  std::shared_ptr<pg::Pool> db_;
};

std::shared_ptr<LetterOutgoingApprovalRepository> NewLetterOutgoingApprovalRepository(std::shared_ptr<pg::Pool> db);

// The rows of the letters (without relations), "created_at ASC, step_order, parallel_group, id".
std::vector<entities::LetterOutgoingApproval> QueryOutgoingApprovals(pg::Executor& db,
                                                                     const std::vector<crypto::Uuid>& letterIDs);

}  // namespace repository
