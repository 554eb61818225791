/*
 * Maps approval-flow requests onto flow and step rows, and maps stored flows back into response
 * records through one converter. Create and Update do all their writes through the transaction
 * context handed to the lambda. Only after tx_->WithTransaction returns do they read the flow
 * again with the caller's context. The plain reads, the list and the delete go straight to
 * flowRepo_. Steps are never edited one by one: each write inserts the whole request list, and an
 * update first deletes every step of the flow.
 */
#include "service/approval_flow_service.hpp"

#include "util/error.hpp"

namespace service {

namespace {

contract::ApprovalFlowResponse transformApprovalFlowToResponse(const entities::ApprovalFlow& flow) {
  return contract::ApprovalFlowToContract(flow);
}

}  // namespace

void ApprovalFlowServiceImpl::createSteps(const appctx::Context& txctx, const crypto::Uuid& flowID,
                                          const std::vector<contract::ApprovalFlowStepRequest>& steps) {
  std::vector<entities::ApprovalFlowStep> rows;
  rows.reserve(steps.size());
  for (const auto& s : steps) {
    // Checked while the rows are still only being collected, so if any step names no approver,
    // CreateBulk is never called. For three steps with the second empty, none is inserted and the
    // exception leaves the enclosing transaction call.
    if (!s.ApproverRoleID && !s.ApproverUserID) throw util::UnsupportedData();
    entities::ApprovalFlowStep row;
    row.FlowID = flowID;
    row.StepOrder = s.StepOrder;
    row.ParallelGroup = s.ParallelGroup;
    row.ApproverRoleID = s.ApproverRoleID;
    row.ApproverUserID = s.ApproverUserID;
    row.Required = s.Required;
    rows.push_back(row);
  }
  stepRepo_->CreateBulk(txctx, rows);
}

contract::ApprovalFlowResponse ApprovalFlowServiceImpl::CreateApprovalFlow(const appctx::Context& ctx,
                                                                           const contract::ApprovalFlowRequest& req) {
  entities::ApprovalFlow flow;
  flow.DepartmentID = req.DepartmentID;
  flow.Name = req.Name;
  flow.Description = req.Description;
  flow.IsActive = req.IsActive;
  tx_->WithTransaction(ctx, [&](const appctx::Context& txctx) {
    flowRepo_->Create(txctx, flow);
    // Runs after Create because each step row takes flow.ID as it stands once Create has returned.
    createSteps(txctx, flow.ID, req.Steps);
  });
  // Read with the outer context, after the transaction call has returned, rather than with txctx.
  return transformApprovalFlowToResponse(flowRepo_->Get(ctx, flow.ID));
}

contract::ApprovalFlowResponse ApprovalFlowServiceImpl::GetApprovalFlow(const appctx::Context& ctx,
                                                                        const crypto::Uuid& id) {
  return transformApprovalFlowToResponse(flowRepo_->Get(ctx, id));
}

contract::ApprovalFlowResponse ApprovalFlowServiceImpl::GetApprovalFlowByDepartment(const appctx::Context& ctx,
                                                                                    const crypto::Uuid& departmentID) {
  return transformApprovalFlowToResponse(flowRepo_->GetByDepartment(ctx, departmentID));
}

contract::ApprovalFlowResponse ApprovalFlowServiceImpl::UpdateApprovalFlow(const appctx::Context& ctx,
                                                                           const crypto::Uuid& id,
                                                                           const contract::ApprovalFlowRequest& req) {
  // Loaded before the transaction, so fields of the stored flow that the request does not set keep
  // their values in the Update call.
  entities::ApprovalFlow flow = flowRepo_->Get(ctx, id);
  flow.DepartmentID = req.DepartmentID;
  flow.Name = req.Name;
  flow.Description = req.Description;
  flow.IsActive = req.IsActive;
  tx_->WithTransaction(ctx, [&](const appctx::Context& txctx) {
    flowRepo_->Update(txctx, flow);
    // Deleting before inserting replaces the step list outright; an empty request list leaves the
    // flow with no steps.
    stepRepo_->DeleteByFlow(txctx, flow.ID);
    createSteps(txctx, flow.ID, req.Steps);
  });
  return transformApprovalFlowToResponse(flowRepo_->Get(ctx, id));
}

void ApprovalFlowServiceImpl::DeleteApprovalFlow(const appctx::Context& ctx, const crypto::Uuid& id) {
  flowRepo_->Delete(ctx, id);
}

contract::ListApprovalFlowsResponse ApprovalFlowServiceImpl::ListApprovalFlows(
    const appctx::Context& ctx, const contract::ListApprovalFlowsRequest& req) {
  auto [flows, total] = flowRepo_->List(ctx, req.DepartmentID, req.IsActive, req.Limit, req.Offset);
  contract::ListApprovalFlowsResponse res;
  res.Items.reserve(flows.size());
  for (const auto& f : flows) res.Items.push_back(transformApprovalFlowToResponse(f));
  res.Total = total;
  return res;
}

std::shared_ptr<handler::ApprovalFlowService> NewApprovalFlowService(
    std::shared_ptr<repository::ApprovalFlowRepository> flowRepo,
    std::shared_ptr<repository::ApprovalFlowStepRepository> stepRepo, std::shared_ptr<repository::TxManager> tx) {
  return std::make_shared<ApprovalFlowServiceImpl>(std::move(flowRepo), std::move(stepRepo), std::move(tx));
}

}  // namespace service
