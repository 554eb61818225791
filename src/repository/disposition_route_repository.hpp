#pragma once
// The `disposition_routes` table. Statements run on the transaction the caller's context carries,
// else on the pool; Upsert and BulkUpsert run in transactions of their own. Reads "with both departments"
// fill FromDepartment and ToDepartment where those departments exist.
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "appcontext/context.hpp"
#include "entities/disposition_route.hpp"
#include "platform/pg/pg.hpp"

namespace repository {

class DispositionRouteRepository {
 public:
  explicit DispositionRouteRepository(std::shared_ptr<pg::Pool> db) : db_(std::move(db)) {}
  virtual ~DispositionRouteRepository() = default;

  // Keeps one route for the pair: when no route (active or not) exists from route.FromDepartmentID
  // to route.ToDepartmentID, inserts it (both times now, the id generated); else gives `route` the
  // id of the first such row and updates that row: is_active, allowed_actions when route holds an
  // object, updated_at = now. Runs in a transaction of its own; creates from one source department
  // (this and BulkUpsert) take turns.
  virtual void Upsert(const appctx::Context& ctx, entities::DispositionRoute& route);
  // Makes the listed targets the source department's route set, in one new transaction: each
  // listed target updates the existing route for it (or inserts a new one), and every other route
  // of the source department is switched off. Returns (created, updated). Any failure rolls the
  // whole set back and is thrown.
  virtual std::pair<std::int64_t, std::int64_t> BulkUpsert(const appctx::Context& ctx,
                                                           const std::vector<crypto::Uuid>& toDepartmentIDs,
                                                           bool isActive, const entities::JSONB& allowedActions,
                                                           const crypto::Uuid& fromDepartmentID);
  // Writes is_active, allowed_actions (when route holds an object) and updated_at = now (also set
  // on route) of the row with route.ID.
  virtual void Update(const appctx::Context& ctx, entities::DispositionRoute& route);
  // The route with both departments; util::NotFound when none.
  virtual entities::DispositionRoute Get(const appctx::Context& ctx, const crypto::Uuid& id);
  // The department's active routes with both departments, by target id.
  virtual std::vector<entities::DispositionRoute> ListByFromDept(const appctx::Context& ctx,
                                                                 const crypto::Uuid& departmentID);
  // True when the department is the source of at least one route, active or not.
  virtual bool IsEligibleForDisposition(const appctx::Context& ctx, const crypto::Uuid& departmentID);
  // True when the department is the source of at least one active route.
  virtual bool HasActiveRouteFrom(const appctx::Context& ctx, const crypto::Uuid& departmentID);
  // Writes is_active and updated_at of the row; no matching row is no error.
  virtual void SetActive(const appctx::Context& ctx, const crypto::Uuid& id, bool isActive);
  // Every active route with both departments, by source then target id.
  virtual std::vector<entities::DispositionRoute> ListAll(const appctx::Context& ctx);
  virtual std::vector<entities::DispositionRoute> ListAllGroupedWithDepartments(const appctx::Context& ctx);

 private:
  std::shared_ptr<pg::Pool> db_;
};

std::shared_ptr<DispositionRouteRepository> NewDispositionRouteRepository(std::shared_ptr<pg::Pool> db);

}  // namespace repository
