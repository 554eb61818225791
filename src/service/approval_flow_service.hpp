#pragma once
// Approval flows of departments: a flow and its steps are written together in one transaction
// and read back after the commit.
#include <memory>

#include "handler/admin_approval_flow_handler.hpp"
#include "repository/approval_flow_repository.hpp"
#include "repository/approval_flow_step_repository.hpp"
#include "repository/tx_manager.hpp"

namespace service {

class ApprovalFlowServiceImpl : public handler::ApprovalFlowService {
 public:
  ApprovalFlowServiceImpl(std::shared_ptr<repository::ApprovalFlowRepository> flowRepo,
                          std::shared_ptr<repository::ApprovalFlowStepRepository> stepRepo,
                          std::shared_ptr<repository::TxManager> tx)
      : flowRepo_(std::move(flowRepo)), stepRepo_(std::move(stepRepo)), tx_(std::move(tx)) {}

  contract::ApprovalFlowResponse CreateApprovalFlow(const appctx::Context& ctx,
                                                    const contract::ApprovalFlowRequest& req) override;
  contract::ApprovalFlowResponse GetApprovalFlow(const appctx::Context& ctx, const crypto::Uuid& id) override;
  contract::ApprovalFlowResponse GetApprovalFlowByDepartment(const appctx::Context& ctx,
                                                             const crypto::Uuid& departmentID) override;
  contract::ApprovalFlowResponse UpdateApprovalFlow(const appctx::Context& ctx, const crypto::Uuid& id,
                                                    const contract::ApprovalFlowRequest& req) override;
  void DeleteApprovalFlow(const appctx::Context& ctx, const crypto::Uuid& id) override;
  contract::ListApprovalFlowsResponse ListApprovalFlows(const appctx::Context& ctx,
                                                        const contract::ListApprovalFlowsRequest& req) override;

 private:
  // Inserts one step per request step, in request order, for the flow (inside the caller's
  // transaction). A step naming neither approver throws "unsupported data".
  void createSteps(const appctx::Context& txctx, const crypto::Uuid& flowID,
                   const std::vector<contract::ApprovalFlowStepRequest>& steps);

  std::shared_ptr<repository::ApprovalFlowRepository> flowRepo_;
  std::shared_ptr<repository::ApprovalFlowStepRepository> stepRepo_;
  std::shared_ptr<repository::TxManager> tx_;
};

std::shared_ptr<handler::ApprovalFlowService> NewApprovalFlowService(
    std::shared_ptr<repository::ApprovalFlowRepository> flowRepo,
    std::shared_ptr<repository::ApprovalFlowStepRepository> stepRepo, std::shared_ptr<repository::TxManager> tx);

}  // namespace service
