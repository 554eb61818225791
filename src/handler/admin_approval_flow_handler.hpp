/*
 * Declares the service interface that the approval-flow handler calls, and the handler class,
 * which keeps one shared service and forwards each route to it; NewAdminApprovalFlowHandler builds
 * the handler from a service.
 */
#pragma once
// The approval-flow administration routes under /setting/approval-flows: create, list, read (by
// id and by department), update, delete, activate, deactivate and clone.
#include <memory>

#include "appcontext/context.hpp"
#include "contract/approval_flow.hpp"
#include "router/router.hpp"

namespace handler {

// What the handler needs of the service. Failures are thrown; a missing flow is util::NotFound.
class ApprovalFlowService {
 public:
  virtual ~ApprovalFlowService() = default;
  virtual contract::ApprovalFlowResponse CreateApprovalFlow(const appctx::Context& ctx,
                                                            const contract::ApprovalFlowRequest& req) = 0;
  // Also used by activate, deactivate and clone to read the stored flow before writing a request
  // built from it.
  virtual contract::ApprovalFlowResponse GetApprovalFlow(const appctx::Context& ctx, const crypto::Uuid& id) = 0;
  virtual contract::ApprovalFlowResponse GetApprovalFlowByDepartment(const appctx::Context& ctx,
                                                                     const crypto::Uuid& departmentID) = 0;
  // Receives the whole flow, not a patch: activate and deactivate rebuild every field from the
  // stored flow before calling it.
  virtual contract::ApprovalFlowResponse UpdateApprovalFlow(const appctx::Context& ctx, const crypto::Uuid& id,
                                                            const contract::ApprovalFlowRequest& req) = 0;
  virtual void DeleteApprovalFlow(const appctx::Context& ctx, const crypto::Uuid& id) = 0;
  virtual contract::ListApprovalFlowsResponse ListApprovalFlows(const appctx::Context& ctx,
                                                                const contract::ListApprovalFlowsRequest& req) = 0;
};

class AdminApprovalFlowHandlerImpl : public router::AdminApprovalFlowHandler {
 public:
  explicit AdminApprovalFlowHandlerImpl(std::shared_ptr<ApprovalFlowService> service) : service_(std::move(service)) {}

  void CreateApprovalFlow(http::Ctx& c) override;
  void ListApprovalFlows(http::Ctx& c) override;
  void GetApprovalFlow(http::Ctx& c) override;
  void GetApprovalFlowByDepartment(http::Ctx& c) override;
  void UpdateApprovalFlow(http::Ctx& c) override;
  void DeleteApprovalFlow(http::Ctx& c) override;
  void ActivateApprovalFlow(http::Ctx& c) override;
  void DeactivateApprovalFlow(http::Ctx& c) override;
  void CloneApprovalFlow(http::Ctx& c) override;

 private:
  // Shared body of ActivateApprovalFlow and DeactivateApprovalFlow, which differ only in the flag
  // they pass.
  void SetActive(http::Ctx& c, bool active);
  // Shared with whoever built the handler; every route method calls through it.
  std::shared_ptr<ApprovalFlowService> service_;
};

std::shared_ptr<router::AdminApprovalFlowHandler> NewAdminApprovalFlowHandler(
    std::shared_ptr<ApprovalFlowService> service);

}  // namespace handler
