/*
 * Declares the /master handler and the service it calls. MasterHandlerImpl holds one MasterService
 * through a shared pointer and forwards each route to it. The service's util::NotFound and
 * InvalidParentError are what the handler turns into 404 and 400 answers. Of the catalogue lists,
 * only institutions takes a request beyond the context.
 */
#pragma once
// The /master routes: the department tree with its organisation chart and the reference
// catalogues (labels, priorities, institutions, disposition actions).
#include <memory>
#include <string>

#include "appcontext/context.hpp"
#include "contract/department.hpp"
#include "contract/reference.hpp"
#include "router/router.hpp"
#include "util/error.hpp"

namespace handler {

// Thrown by UpdateDepartment when the new parent is the department itself or one of its
// descendants (answered 400 "invalid parent_id").
class InvalidParentError : public util::Error {
 public:
  // The message is fixed, and the handler writes e.what() back to the client, so changing this
  // text changes the 400 body.
  InvalidParentError() : util::Error("invalid parent_id") {}
};

// What the handler needs of the service. Errors are exceptions; a missing row is util::NotFound.
class MasterService {
 public:
  // Virtual, so an implementation is destroyed fully when it is deleted through a MasterService
  // pointer.
  virtual ~MasterService() = default;

  // Departments.
  virtual contract::GetDepartmentResponse CreateDepartment(const appctx::Context& ctx,
                                                           const contract::CreateDepartmentRequest& req) = 0;
  // Besides util::NotFound, this may throw InvalidParentError. Any code in req has already passed
  // the handler's tree-path check.
  virtual contract::GetDepartmentResponse UpdateDepartment(const appctx::Context& ctx, const crypto::Uuid& id,
                                                           const contract::UpdateDepartmentRequest& req) = 0;
  // A util::NotFound thrown here is answered 404 "department not found".
  virtual contract::GetDepartmentResponse GetDepartment(const appctx::Context& ctx, const crypto::Uuid& id) = 0;
  // Any failure, a missing row included, reaches the client through the generic service-error
  // path, not as a 404.
  virtual void DeleteDepartment(const appctx::Context& ctx, const crypto::Uuid& id) = 0;
  virtual contract::ListDepartmentsResponse ListDepartments(const appctx::Context& ctx,
                                                            const contract::ListDepartmentsRequest& req) = 0;
  // rootPath is either empty or a dot-separated path of letters, digits and underscores; the
  // handler rejects anything else first.
  virtual contract::OrganizationalChartResponse GetOrganizationalChart(const appctx::Context& ctx,
                                                                       const std::string& rootPath) = 0;
  virtual contract::OrganizationalChartResponse GetOrganizationalChartByID(const appctx::Context& ctx,
                                                                           const crypto::Uuid& id) = 0;

  // Labels.
  virtual contract::LabelResponse CreateLabel(const appctx::Context& ctx, const contract::CreateLabelRequest& req) = 0;
  virtual contract::LabelResponse UpdateLabel(const appctx::Context& ctx, const crypto::Uuid& id,
                                              const contract::UpdateLabelRequest& req) = 0;
  virtual void DeleteLabel(const appctx::Context& ctx, const crypto::Uuid& id) = 0;
  // Takes no filter, unlike ListInstitutions, which takes a search term.
  virtual contract::ListLabelsResponse ListLabels(const appctx::Context& ctx) = 0;

  // Priorities.
  virtual contract::PriorityResponse CreatePriority(const appctx::Context& ctx,
                                                    const contract::CreatePriorityRequest& req) = 0;
  virtual contract::PriorityResponse UpdatePriority(const appctx::Context& ctx, const crypto::Uuid& id,
                                                    const contract::UpdatePriorityRequest& req) = 0;
  virtual void DeletePriority(const appctx::Context& ctx, const crypto::Uuid& id) = 0;
  virtual contract::ListPrioritiesResponse ListPriorities(const appctx::Context& ctx) = 0;

  // Institutions.
  virtual contract::InstitutionResponse CreateInstitution(const appctx::Context& ctx,
                                                          const contract::CreateInstitutionRequest& req) = 0;
  virtual contract::InstitutionResponse UpdateInstitution(const appctx::Context& ctx, const crypto::Uuid& id,
                                                          const contract::UpdateInstitutionRequest& req) = 0;
  virtual void DeleteInstitution(const appctx::Context& ctx, const crypto::Uuid& id) = 0;
  virtual contract::ListInstitutionsResponse ListInstitutions(const appctx::Context& ctx,
                                                              const contract::ListInstitutionsRequest& req) = 0;

  // Disposition actions.
  virtual contract::DispositionActionResponse CreateDispositionAction(
      const appctx::Context& ctx, const contract::CreateDispositionActionRequest& req) = 0;
  virtual contract::DispositionActionResponse UpdateDispositionAction(
      const appctx::Context& ctx, const crypto::Uuid& id, const contract::UpdateDispositionActionRequest& req) = 0;
  virtual void DeleteDispositionAction(const appctx::Context& ctx, const crypto::Uuid& id) = 0;
  virtual contract::ListDispositionActionsResponse ListDispositionActions(const appctx::Context& ctx) = 0;
};

// The route methods keep no state of their own; every one forwards its work to service_.
class MasterHandlerImpl : public router::MasterHandler {
 public:
  explicit MasterHandlerImpl(std::shared_ptr<MasterService> service) : service_(std::move(service)) {}

  void ListLabels(http::Ctx& c) override;
  void CreateLabel(http::Ctx& c) override;
  void UpdateLabel(http::Ctx& c) override;
  void DeleteLabel(http::Ctx& c) override;
  void ListPriorities(http::Ctx& c) override;
  void CreatePriority(http::Ctx& c) override;
  void UpdatePriority(http::Ctx& c) override;
  void DeletePriority(http::Ctx& c) override;
  void ListInstitutions(http::Ctx& c) override;
  void CreateInstitution(http::Ctx& c) override;
  void UpdateInstitution(http::Ctx& c) override;
  void DeleteInstitution(http::Ctx& c) override;
  void ListDispositionActions(http::Ctx& c) override;
  void CreateDispositionAction(http::Ctx& c) override;
  void UpdateDispositionAction(http::Ctx& c) override;
  void DeleteDispositionAction(http::Ctx& c) override;
  void CreateDepartment(http::Ctx& c) override;
  void ListDepartments(http::Ctx& c) override;
  void GetOrganizationalChart(http::Ctx& c) override;
  void GetDepartment(http::Ctx& c) override;
  void GetOrganizationalChartByID(http::Ctx& c) override;
  void UpdateDepartment(http::Ctx& c) override;
  void DeleteDepartment(http::Ctx& c) override;

 private:
  // Must be non-null, because every route calls through it without a check.
  std::shared_ptr<MasterService> service_;
};

// The returned handler shares ownership of service.
std::shared_ptr<MasterHandlerImpl> NewMasterHandler(std::shared_ptr<MasterService> service);

}  // namespace handler
