/*
 * Declares the service that serves departments and the label, priority, institution and
 * disposition-action catalogues through the repositories passed to its constructor. It is built
 * through NewMasterService or the constructor, which take shared ownership of one repository per
 * area, the transaction manager used for department writes, and a copy of the department config
 * whose ParentPath and ExcludedPaths scope the listing and the chart. Department responses carry
 * the parent's id and name, taken from the request or from the path.
 */
#pragma once
// The department tree, its organisation chart and the reference catalogues.
#include <memory>

#include "config/config.hpp"
#include "handler/master_handler.hpp"
#include "repository/department_repository.hpp"
#include "repository/disposition_action_repository.hpp"
#include "repository/institution_repository.hpp"
#include "repository/label_repository.hpp"
#include "repository/priority_repository.hpp"
#include "repository/tx_manager.hpp"

namespace service {

// Implements handler::MasterService. The department operations keep paths consistent across a
// subtree, while the catalogue operations are single repository calls.
class MasterServiceImpl : public handler::MasterService {
 public:
  // Takes shared ownership of each repository and the transaction manager, and keeps its own copy
  // of the department config.
  MasterServiceImpl(std::shared_ptr<repository::LabelRepositoryImpl> labelRepo,
                    std::shared_ptr<repository::PriorityRepositoryImpl> priorityRepo,
                    std::shared_ptr<repository::InstitutionRepositoryImpl> institutionRepo,
                    std::shared_ptr<repository::DispositionActionRepositoryImpl> dispositionActionRepo,
                    std::shared_ptr<repository::DepartmentRepositoryImpl> departmentRepo,
                    std::shared_ptr<repository::TxManager> txManager, config::DepartmentConfig departmentConfig);

  // Builds the path from the parent's path and the code while holding the tree lock, inside one
  // transaction.
  contract::GetDepartmentResponse CreateDepartment(const appctx::Context& ctx,
                                                   const contract::CreateDepartmentRequest& req) override;
  // Only the fields present in the request change. A code or parent change rewrites the subtree's
  // paths, and a move under the department itself or one of its descendants throws
  // handler::InvalidParentError.
  contract::GetDepartmentResponse UpdateDepartment(const appctx::Context& ctx, const crypto::Uuid& id,
                                                   const contract::UpdateDepartmentRequest& req) override;
  contract::GetDepartmentResponse GetDepartment(const appctx::Context& ctx, const crypto::Uuid& id) override;
  void DeleteDepartment(const appctx::Context& ctx, const crypto::Uuid& id) override;
  // Clamps the limit to 1..100, treats a page below 1 as page 1, and scopes rows with the
  // configured parent path and exclusions.
  contract::ListDepartmentsResponse ListDepartments(const appctx::Context& ctx,
                                                    const contract::ListDepartmentsRequest& req) override;
  // An empty rootPath charts the whole configured tree. A non-empty one charts that subtree,
  // dropping rows whose path contains any excluded entry.
  contract::OrganizationalChartResponse GetOrganizationalChart(const appctx::Context& ctx,
                                                               const std::string& rootPath) override;
  // Looks up the department and charts its subtree, as with an explicit root.
  contract::OrganizationalChartResponse GetOrganizationalChartByID(const appctx::Context& ctx,
                                                                   const crypto::Uuid& id) override;

  contract::LabelResponse CreateLabel(const appctx::Context& ctx, const contract::CreateLabelRequest& req) override;
  // Returns the label as stored after the update.
  contract::LabelResponse UpdateLabel(const appctx::Context& ctx, const crypto::Uuid& id,
                                      const contract::UpdateLabelRequest& req) override;
  void DeleteLabel(const appctx::Context& ctx, const crypto::Uuid& id) override;
  contract::ListLabelsResponse ListLabels(const appctx::Context& ctx) override;

  contract::PriorityResponse CreatePriority(const appctx::Context& ctx,
                                            const contract::CreatePriorityRequest& req) override;
  contract::PriorityResponse UpdatePriority(const appctx::Context& ctx, const crypto::Uuid& id,
                                            const contract::UpdatePriorityRequest& req) override;
  void DeletePriority(const appctx::Context& ctx, const crypto::Uuid& id) override;
  contract::ListPrioritiesResponse ListPriorities(const appctx::Context& ctx) override;

  contract::InstitutionResponse CreateInstitution(const appctx::Context& ctx,
                                                  const contract::CreateInstitutionRequest& req) override;
  contract::InstitutionResponse UpdateInstitution(const appctx::Context& ctx, const crypto::Uuid& id,
                                                  const contract::UpdateInstitutionRequest& req) override;
  void DeleteInstitution(const appctx::Context& ctx, const crypto::Uuid& id) override;
  contract::ListInstitutionsResponse ListInstitutions(const appctx::Context& ctx,
                                                      const contract::ListInstitutionsRequest& req) override;

  contract::DispositionActionResponse CreateDispositionAction(
      const appctx::Context& ctx, const contract::CreateDispositionActionRequest& req) override;
  contract::DispositionActionResponse UpdateDispositionAction(
      const appctx::Context& ctx, const crypto::Uuid& id, const contract::UpdateDispositionActionRequest& req) override;
  void DeleteDispositionAction(const appctx::Context& ctx, const crypto::Uuid& id) override;
  contract::ListDispositionActionsResponse ListDispositionActions(const appctx::Context& ctx) override;

 private:
  // The parent of a path (the first row whose path is the path less its last label); nullopt for
  // a top-level path or when no row matches.
  std::optional<entities::Department> ParentByPath(const appctx::Context& ctx, const std::string& path);

  std::shared_ptr<repository::LabelRepositoryImpl> labelRepo_;
  std::shared_ptr<repository::PriorityRepositoryImpl> priorityRepo_;
  std::shared_ptr<repository::InstitutionRepositoryImpl> institutionRepo_;
  std::shared_ptr<repository::DispositionActionRepositoryImpl> dispositionActionRepo_;
  std::shared_ptr<repository::DepartmentRepositoryImpl> departmentRepo_;
  // Runs department writes in one transaction; the catalogue operations do not use it.
  std::shared_ptr<repository::TxManager> tx_;
  // Copied at construction; only ParentPath and ExcludedPaths are read.
  config::DepartmentConfig departmentConfig_;
};

// Same dependencies and ownership as the constructor.
std::shared_ptr<MasterServiceImpl> NewMasterService(
    std::shared_ptr<repository::LabelRepositoryImpl> labelRepo,
    std::shared_ptr<repository::PriorityRepositoryImpl> priorityRepo,
    std::shared_ptr<repository::InstitutionRepositoryImpl> institutionRepo,
    std::shared_ptr<repository::DispositionActionRepositoryImpl> dispositionActionRepo,
    std::shared_ptr<repository::DepartmentRepositoryImpl> departmentRepo,
    std::shared_ptr<repository::TxManager> txManager, config::DepartmentConfig departmentConfig);

}  // namespace service
