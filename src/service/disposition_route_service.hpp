/*
 * Declares the disposition-route service that the handler layer reaches through
 * handler::DispositionRouteService. One repository is shared with the caller and handed in at
 * construction, and the factory returns the service as the handler interface.
 */
#pragma once
// Disposition routes: keeps each department's set of target departments and lists the routes.
// Calls the repository directly and opens no transaction of its own.
#include <memory>

#include "handler/disposition_route_handler.hpp"
#include "repository/disposition_route_repository.hpp"

namespace service {

class DispositionRouteServiceImpl : public handler::DispositionRouteService {
 public:
  // The repository pointer is kept as given; every method dereferences it without a null check.
  explicit DispositionRouteServiceImpl(std::shared_ptr<repository::DispositionRouteRepository> repo)
      : repo_(std::move(repo)) {}

  // Stores one route, to the first target only, and answers with the stored row.
  contract::DispositionRouteResponse Create(const appctx::Context& ctx,
                                            const contract::CreateDispositionRouteRequest& req) override;
  // Upserts a route for each target of the request in one repository call.
  contract::BulkCreateDispositionRouteResponse CreateOrUpdate(
      const appctx::Context& ctx, const contract::CreateDispositionRouteRequest& req) override;
  contract::DispositionRouteResponse Update(const appctx::Context& ctx, const crypto::Uuid& id,
                                            const contract::UpdateDispositionRouteRequest& req) override;
  contract::DispositionRouteResponse Get(const appctx::Context& ctx, const crypto::Uuid& id) override;
  contract::ListDispositionRoutesResponse ListByFromDept(const appctx::Context& ctx,
                                                         const crypto::Uuid& departmentID) override;
  contract::ListDispositionRoutesDetailedResponse ListAll(const appctx::Context& ctx) override;
  contract::ListDispositionRoutesGroupedResponse ListGrouped(const appctx::Context& ctx) override;
  void SetActive(const appctx::Context& ctx, const crypto::Uuid& id, bool isActive) override;

 private:
  // Shared with whoever built the service.
  std::shared_ptr<repository::DispositionRouteRepository> repo_;
};

std::shared_ptr<handler::DispositionRouteService> NewDispositionRouteService(
    std::shared_ptr<repository::DispositionRouteRepository> repo);

}  // namespace service
