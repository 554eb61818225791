#pragma once
// `approval_flows` with the relations the answers show (department, steps, each step's approver
// role and user). Runs on the transaction the context carries, else on the pool.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "appcontext/context.hpp"
#include "entities/approval_flow.hpp"
#include "platform/pg/pg.hpp"

namespace repository {

class ApprovalFlowRepository {
 public:
  explicit ApprovalFlowRepository(std::shared_ptr<pg::Pool> db) : db_(std::move(db)) {}

  // Inserts the flow (created_at and updated_at the current time); fills its generated id and times.
  void Create(const appctx::Context& ctx, entities::ApprovalFlow& flow);
  // The flow with its department, its steps ("step_order ASC, parallel_group ASC") and each step's
  // approver role and user. util::NotFound when no flow has the id.
  entities::ApprovalFlow Get(const appctx::Context& ctx, const crypto::Uuid& id);
  // As Get, for the department's active flow with the lowest id. util::NotFound when none.
  entities::ApprovalFlow GetByDepartment(const appctx::Context& ctx, const crypto::Uuid& departmentID);
  // Writes department_id unless nil, name unless empty, description unless null, is_active
  // always and updated_at the current time.
  void Update(const appctx::Context& ctx, const entities::ApprovalFlow& flow);
  // Deletes the flow row alone (its steps stay); no row is no error.
  void Delete(const appctx::Context& ctx, const crypto::Uuid& id);
  // The flows matching the filters, newest first, with their department and steps (not the
  // steps' role or user), and the count of every match. A negative limit lists every row; the
  // offset applies only when above 0.
  std::pair<std::vector<entities::ApprovalFlow>, std::int64_t> List(const appctx::Context& ctx,
                                                                    const std::optional<crypto::Uuid>& departmentID,
                                                                    const std::optional<bool>& isActive,
                                                                    std::int64_t limit, std::int64_t offset);

 private:
  entities::ApprovalFlow GetWhere(const appctx::Context& ctx, const char* where, const crypto::Uuid& arg);
  std::shared_ptr<pg::Pool> db_;
};

std::shared_ptr<ApprovalFlowRepository> NewApprovalFlowRepository(std::shared_ptr<pg::Pool> db);

}  // namespace repository
