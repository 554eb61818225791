#pragma once
// `approval_flow_steps`: runs on the transaction the context carries, else on the pool.
#include <memory>
#include <vector>

#include "appcontext/context.hpp"
#include "entities/approval_flow.hpp"
#include "platform/pg/pg.hpp"

namespace repository {

class ApprovalFlowStepRepository {
 public:
  explicit ApprovalFlowStepRepository(std::shared_ptr<pg::Pool> db) : db_(std::move(db)) {}

  // Inserts all steps in one statement, in the given order (a parallel group of 0 is stored as
  // 1; created_at and updated_at the current time). Fills ID, ParallelGroup and the times of each
  // step. An empty list runs nothing.
  void CreateBulk(const appctx::Context& ctx, std::vector<entities::ApprovalFlowStep>& steps);
  // Deletes every step of the flow.
  void DeleteByFlow(const appctx::Context& ctx, const crypto::Uuid& flowID);

 private:
  std::shared_ptr<pg::Pool> db_;
};

std::shared_ptr<ApprovalFlowStepRepository> NewApprovalFlowStepRepository(std::shared_ptr<pg::Pool> db);

}  // namespace repository
