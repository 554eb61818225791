#pragma once
// The routes of /disposition-routes: which department may pass incoming letters on to which.
#include <memory>

#include "appcontext/context.hpp"
#include "contract/disposition_route.hpp"
#include "router/router.hpp"

namespace handler {

// What the handler needs of the service. Failures are thrown; a missing route is util::NotFound.
class DispositionRouteService {
 public:
  virtual ~DispositionRouteService() = default;
  // One target: creates the route for the pair, or updates the existing one.
  virtual contract::DispositionRouteResponse Create(const appctx::Context& ctx,
                                                    const contract::CreateDispositionRouteRequest& req) = 0;
  // Makes the listed targets the source department's route set.
  virtual contract::BulkCreateDispositionRouteResponse CreateOrUpdate(
      const appctx::Context& ctx, const contract::CreateDispositionRouteRequest& req) = 0;
  virtual contract::DispositionRouteResponse Update(const appctx::Context& ctx, const crypto::Uuid& id,
                                                    const contract::UpdateDispositionRouteRequest& req) = 0;
  virtual contract::DispositionRouteResponse Get(const appctx::Context& ctx, const crypto::Uuid& id) = 0;
  virtual contract::ListDispositionRoutesResponse ListByFromDept(const appctx::Context& ctx,
                                                                 const crypto::Uuid& departmentID) = 0;
  virtual contract::ListDispositionRoutesDetailedResponse ListAll(const appctx::Context& ctx) = 0;
  virtual contract::ListDispositionRoutesGroupedResponse ListGrouped(const appctx::Context& ctx) = 0;
  virtual void SetActive(const appctx::Context& ctx, const crypto::Uuid& id, bool isActive) = 0;
};

class DispositionRouteHandlerImpl : public router::DispositionRouteHandler {
 public:
  explicit DispositionRouteHandlerImpl(std::shared_ptr<DispositionRouteService> service)
      : service_(std::move(service)) {}

  void Create(http::Ctx& c) override;
  void BulkCreateOrUpdate(http::Ctx& c) override;
  void ListAll(http::Ctx& c) override;
  void ListGrouped(http::Ctx& c) override;
  void ListByFromDept(http::Ctx& c) override;
  void Get(http::Ctx& c) override;
  void Update(http::Ctx& c) override;
  void SetActive(http::Ctx& c) override;

 private:
  std::shared_ptr<DispositionRouteService> service_;
};

std::shared_ptr<router::DispositionRouteHandler> NewDispositionRouteHandler(
    std::shared_ptr<DispositionRouteService> service);

}  // namespace handler
