/*
 * Turns disposition-route requests into repository calls and maps the stored routes back into
 * contract responses. Create stores a single route and reads it back. CreateOrUpdate hands every
 * target to one bulk upsert and then returns the source department's whole list. Update reads the
 * route, patches only the fields the request carries and writes it back. ListGrouped folds the
 * flat route rows into one group per source department, sorted by name. Repository errors are not
 * caught, except in Create's read-back.
 */
#include "service/disposition_route_service.hpp"

#include <algorithm>
#include <set>
#include <unordered_map>

namespace service {

namespace {

// An absent object yields a JSONB whose map is empty (nullopt), so the stored AllowedActions are
// cleared rather than left untouched.
entities::JSONB ObjectOf(const std::optional<boost::json::object>& o) {
  entities::JSONB j;
  j.map = o;
  return j;
}

// A route whose department was not loaded gets an empty name, which ListGrouped's name sort then
// places first.
std::string NameOf(const std::optional<entities::Department>& d) { return d ? d->Name : std::string(); }

}  // namespace

contract::DispositionRouteResponse DispositionRouteServiceImpl::Create(
    const appctx::Context& ctx, const contract::CreateDispositionRouteRequest& req) {
  entities::DispositionRoute route;
  route.FromDepartmentID = req.FromDepartmentID;
  // Only the first target is stored here: ToDepartmentIDs {A, B} gives a route to A alone, and an
  // empty list gives the Nil id. CreateOrUpdate is the path that takes every target.
  route.ToDepartmentID = req.ToDepartmentIDs.empty() ? crypto::Uuid::Nil() : req.ToDepartmentIDs.front();
  // An absent IsActive means active.
  route.IsActive = req.IsActive.value_or(true);
  route.AllowedActions = ObjectOf(req.AllowedActions);
  // The read-back below uses route.ID as it stands after this upsert.
  repo_->Upsert(ctx, route);

  try {
    // The normal path returns the row as the repository holds it, so defaults it fills in appear
    // in the answer.
    return contract::DispositionRouteToContract(repo_->Get(ctx, route.ID));
  } catch (const std::exception&) {
    // The read-back failed: the source department's active routes may still hold it.
    std::exception_ptr readError = std::current_exception();
    // A failure while listing is swallowed, so the caller sees the original read error and not the
    // list error.
    try {
      for (const auto& r : repo_->ListByFromDept(ctx, route.FromDepartmentID)) {
        // The first listed route with the same target counts as the one just stored.
        if (r.ToDepartmentID == route.ToDepartmentID) return contract::DispositionRouteToContract(r);
      }
    } catch (const std::exception&) {
    }
    // Neither lookup produced the route, so the read error reaches the caller unchanged.
    std::rethrow_exception(readError);
  }
}

contract::BulkCreateDispositionRouteResponse DispositionRouteServiceImpl::CreateOrUpdate(
    const appctx::Context& ctx, const contract::CreateDispositionRouteRequest& req) {
  // The repository returns the counts of created and updated routes, which are passed through as
  // given.
  auto [created, updated] = repo_->BulkUpsert(ctx, req.ToDepartmentIDs, req.IsActive.value_or(true),
                                              ObjectOf(req.AllowedActions), req.FromDepartmentID);
  contract::BulkCreateDispositionRouteResponse res;
  res.Created = created;
  res.Updated = updated;
  // Routes holds every route of the source department after the upsert, including ones this
  // request did not touch.
  res.Routes = contract::DispositionRoutesToContract(repo_->ListByFromDept(ctx, req.FromDepartmentID));
  return res;
}

contract::DispositionRouteResponse DispositionRouteServiceImpl::Update(
    const appctx::Context& ctx, const crypto::Uuid& id, const contract::UpdateDispositionRouteRequest& req) {
  entities::DispositionRoute route = repo_->Get(ctx, id);
  // Only fields present in the request change. AllowedActions is replaced as a whole, not merged
  // key by key.
  if (req.IsActive) route.IsActive = *req.IsActive;
  if (req.AllowedActions) route.AllowedActions.map = *req.AllowedActions;
  repo_->Update(ctx, route);
  // The patched in-memory entity is returned without reading it back, so values the repository
  // sets during Update are not reflected.
  return contract::DispositionRouteToContract(route);
}

contract::DispositionRouteResponse DispositionRouteServiceImpl::Get(const appctx::Context& ctx,
                                                                    const crypto::Uuid& id) {
  return contract::DispositionRouteToContract(repo_->Get(ctx, id));
}

contract::ListDispositionRoutesResponse DispositionRouteServiceImpl::ListByFromDept(
    const appctx::Context& ctx, const crypto::Uuid& departmentID) {
  return contract::ListDispositionRoutesResponse{
      contract::DispositionRoutesToContract(repo_->ListByFromDept(ctx, departmentID))};
}

contract::ListDispositionRoutesDetailedResponse DispositionRouteServiceImpl::ListAll(const appctx::Context& ctx) {
  contract::ListDispositionRoutesDetailedResponse res;
  res.Routes = contract::DispositionRoutesToContract(repo_->ListAll(ctx));
  // Total is the length of the returned list; there is no paging, so it equals the number of
  // routes.
  res.Total = static_cast<std::int64_t>(res.Routes.size());
  return res;
}

contract::ListDispositionRoutesGroupedResponse DispositionRouteServiceImpl::ListGrouped(const appctx::Context& ctx) {
  // One group per source department, in the order the sources first appear.
  struct groupedData {
    contract::DepartmentMapping from;
    std::vector<contract::DepartmentMapping> to;
    std::set<crypto::Uuid> listed;
  };
  std::vector<groupedData> groups;
  // Maps a source department id to its group's position in groups. Positions stay valid because
  // groups only grows.
  std::unordered_map<crypto::Uuid, std::size_t> index;
  for (const auto& r : repo_->ListAllGroupedWithDepartments(ctx)) {
    // try_emplace stores groups.size() only for an unseen source, which is exactly the index the
    // push_back below will fill.
    auto [it, isNew] = index.try_emplace(r.FromDepartmentID, groups.size());
    if (isNew) groups.push_back(groupedData{{r.FromDepartmentID, NameOf(r.FromDepartment)}, {}, {}});
    groupedData& g = groups[it->second];
    // A repeated target under one source is listed once, keeping the name from its first row.
    if (g.listed.insert(r.ToDepartmentID).second) g.to.push_back({r.ToDepartmentID, NameOf(r.ToDepartment)});
  }

  contract::ListDispositionRoutesGroupedResponse res;
  // With no routes, Dispositions stays unset instead of becoming an empty list.
  if (groups.empty()) return res;
  // The sort is stable, so sources with equal names, including several with empty names, keep
  // their first-appearance order.
  std::stable_sort(groups.begin(), groups.end(),
                   [](const groupedData& a, const groupedData& b) { return a.from.Name < b.from.Name; });
  res.Dispositions.emplace();
  res.Dispositions->reserve(groups.size());
  // groups is not used after this loop, so its mappings are moved out.
  for (auto& g : groups) res.Dispositions->push_back({std::move(g.from), std::move(g.to)});
  return res;
}

void DispositionRouteServiceImpl::SetActive(const appctx::Context& ctx, const crypto::Uuid& id, bool isActive) {
  // No existence check happens here; whatever the repository does with an unknown id is what the
  // caller gets.
  repo_->SetActive(ctx, id, isActive);
}

std::shared_ptr<handler::DispositionRouteService> NewDispositionRouteService(
    std::shared_ptr<repository::DispositionRouteRepository> repo) {
  return std::make_shared<DispositionRouteServiceImpl>(std::move(repo));
}

}  // namespace service
