/*
 * Serves department records kept as a tree of dot-separated paths, plus the label, priority,
 * institution and disposition-action catalogues. The catalogue calls pass straight to their
 * repository and map the result to the contract type. Department creates and path-changing updates
 * run inside one transaction from the transaction manager and take the repository's tree lock
 * first, so path reads and writes are serialised. A rename or move rewrites the descendants' paths
 * in that same transaction. When the request gives no parent, the parent shown in responses is
 * found by dropping the path's last label. The organisation chart turns a flat, path-ordered row
 * list into nested nodes, with levels counted relative to the configured parent path.
 */
#include "service/master_service.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <unordered_set>

namespace service {

namespace {

// Counts dots plus one, so "hq.fin.ops" gives 3 and "hq" gives 1. The empty path gives 0, so the
// callers' "== 1" top-level test never matches it.
std::size_t LabelCount(const std::string& path) {
  if (path.empty()) return 0;
  return static_cast<std::size_t>(std::count(path.begin(), path.end(), '.')) + 1;
}

// The path less its last label ("" for a single label).
std::string ParentPathOf(const std::string& path) {
  // Cuts at the last dot, so "hq.fin.ops" gives "hq.fin".
  auto dot = path.rfind('.');
  return dot == std::string::npos ? std::string() : path.substr(0, dot);
}

// True when `path` is `ancestor` itself or lies below it.
bool AtOrBelow(const std::string& path, const std::string& ancestor) {
  // The dot test after the shared prefix keeps sibling names apart. "hq.finance" is not below
  // "hq.fin" because the next character is 'a', while "hq.fin.ops" is below it.
  return path == ancestor || (path.size() > ancestor.size() && path.compare(0, ancestor.size(), ancestor) == 0 &&
                              path[ancestor.size()] == '.');
}

// Copies only the department's own fields. ParentID and ParentName stay unset for each caller to
// fill from the request or from the path.
contract::GetDepartmentResponse ToGetResponse(const entities::Department& d) {
  contract::GetDepartmentResponse r;
  r.ID = d.ID;
  r.Name = d.Name;
  r.Code = d.Code;
  r.Path = d.Path;
  r.CreatedAt = d.CreatedAt;
  r.UpdatedAt = d.UpdatedAt;
  return r;
}

// Builds the nested chart from rows ordered by path. `isTop` decides the top nodes; every other
// row hangs under the node of its parent path and is left out when that path has no node (a
// missing or hidden parent), together with its subtree.
struct ChartBuilder {
  // Children are held as indices into items, so a node can be stored before the rows that hang
  // under it have been seen.
  struct Item {
    contract::DepartmentNode node;  // without children
    std::vector<std::size_t> children;
  };
  // Holds one entry per distinct path, in the order of each path's first row.
  std::vector<Item> items;
  // Maps each path to its index in items; the second pass uses it to find a row's parent by path.
  std::map<std::string, std::size_t, std::less<>> byPath;

  // Copies the node and builds its children recursively, sorting each level by name. Each child
  // path is its parent's path plus one label, so the recursion cannot loop and its depth equals
  // the tree's depth.
  contract::DepartmentNode Materialise(std::size_t i) const {
    contract::DepartmentNode n = items[i].node;
    n.Children.reserve(items[i].children.size());
    for (std::size_t c : items[i].children) n.Children.push_back(Materialise(c));
    SortByName(n.Children);
    return n;
  }
  // Compares names as plain byte strings, so "Zeta" sorts before "alpha". The stable sort keeps
  // equal names in row order.
  static void SortByName(std::vector<contract::DepartmentNode>& v) {
    std::stable_sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.Name < b.Name; });
  }
};

}  // namespace

// The config's ParentPath and ExcludedPaths are read later by ListDepartments and
// GetOrganizationalChart to scope their results.
MasterServiceImpl::MasterServiceImpl(std::shared_ptr<repository::LabelRepositoryImpl> labelRepo,
                                     std::shared_ptr<repository::PriorityRepositoryImpl> priorityRepo,
                                     std::shared_ptr<repository::InstitutionRepositoryImpl> institutionRepo,
                                     std::shared_ptr<repository::DispositionActionRepositoryImpl> dispositionActionRepo,
                                     std::shared_ptr<repository::DepartmentRepositoryImpl> departmentRepo,
                                     std::shared_ptr<repository::TxManager> txManager,
                                     config::DepartmentConfig departmentConfig)
    : labelRepo_(std::move(labelRepo)),
      priorityRepo_(std::move(priorityRepo)),
      institutionRepo_(std::move(institutionRepo)),
      dispositionActionRepo_(std::move(dispositionActionRepo)),
      departmentRepo_(std::move(departmentRepo)),
      tx_(std::move(txManager)),
      departmentConfig_(std::move(departmentConfig)) {}

// ---- departments ----

std::optional<entities::Department> MasterServiceImpl::ParentByPath(const appctx::Context& ctx,
                                                                    const std::string& path) {
  // A path with one label, or an empty one, has no parent, so no lookup is made. "hq" gives
  // nullopt, and "hq.fin" looks up "hq".
  if (LabelCount(path) <= 1) return std::nullopt;
  try {
    return departmentRepo_->GetByPath(ctx, ParentPathOf(path));
  } catch (const std::exception& e) {
    // Only a not-found error becomes nullopt; any other repository error reaches the caller.
    if (util::IsNotFound(e)) return std::nullopt;
    throw;
  }
}

contract::GetDepartmentResponse MasterServiceImpl::CreateDepartment(const appctx::Context& ctx,
                                                                    const contract::CreateDepartmentRequest& req) {
  // The new path is the parent's path plus the code, or the code alone with no parent. A parent at
  // "hq.fin" and code "ops" give "hq.fin.ops".
  entities::Department d;
  d.Name = req.Name;
  d.Code = req.Code;
  // The parent's path is read under the tree lock: a parent moved meanwhile cannot leave the new
  // row under its old path.
  tx_->WithTransaction(ctx, [&](const appctx::Context& txctx) {
    departmentRepo_->LockTree(txctx);
    if (req.ParentID) {
      // If the parent lookup throws, the callback exits before Create runs.
      auto parent = departmentRepo_->GetByID(txctx, *req.ParentID);
      d.Path = parent.Path + "." + req.Code;
    } else {
      d.Path = req.Code;
    }
    departmentRepo_->Create(txctx, d);
  });

  // The parent's name is read after the transaction has returned, outside it. If the parent is
  // gone by then, ParentName stays unset while ParentID is still echoed. Any other error is
  // rethrown although the department has already been written.
  auto out = ToGetResponse(d);
  if (req.ParentID) {
    out.ParentID = *req.ParentID;
    try {
      out.ParentName = departmentRepo_->GetByID(ctx, *req.ParentID).Name;
    } catch (const std::exception& e) {
      if (!util::IsNotFound(e)) throw;
    }
  }
  return out;
}

contract::GetDepartmentResponse MasterServiceImpl::UpdateDepartment(const appctx::Context& ctx,
                                                                    const crypto::Uuid& id,
                                                                    const contract::UpdateDepartmentRequest& req) {
  contract::GetDepartmentResponse out;
  // The department's own write and the rewrite of its descendants succeed or fail together.
  // Path-changing writes run one at a time: two crossed moves (A under B, B under A) would each
  // pass the cycle check on the paths read before the other committed.
  tx_->WithTransaction(ctx, [&](const appctx::Context& txctx) {
    // The tree lock is taken only when the path can change; a name-only update skips it.
    if (req.ParentID || req.Code) departmentRepo_->LockTree(txctx);
    entities::Department d = departmentRepo_->GetByID(txctx, id);
    // The old path is kept to detect a change and to name the subtree whose paths must follow.
    const std::string oldPath = d.Path;
    if (req.Name) d.Name = *req.Name;
    if (req.Code) d.Code = *req.Code;

    std::optional<entities::Department> parent;
    if (req.ParentID || req.Code) {
      std::string newPath;
      // Four cases. A non-nil ParentID moves the department under that parent. A nil ParentID
      // makes it top-level with the code as path. A code change alone keeps the parent prefix, so
      // "hq.fin" with code "acct" becomes "hq.acct". A top-level code change gives the code alone.
      if (req.ParentID && !req.ParentID->IsNil()) {
        parent = departmentRepo_->GetByID(txctx, *req.ParentID);
        // A department cannot move under itself or under one of its own descendants.
        if (AtOrBelow(parent->Path, oldPath)) throw handler::InvalidParentError();
        newPath = parent->Path + "." + d.Code;
      } else if (req.ParentID) {
        newPath = d.Code;
      } else if (LabelCount(oldPath) > 1) {
        newPath = ParentPathOf(oldPath) + "." + d.Code;
      } else {
        newPath = d.Code;
      }
      // An empty result, such as an empty code on a top-level department, leaves the old path in
      // place.
      if (!newPath.empty()) d.Path = newPath;
    }

    departmentRepo_->Update(txctx, d);
    // Descendants are rewritten only when the path actually changed, inside the same transaction
    // as the department's own write.
    if (d.Path != oldPath) departmentRepo_->UpdateChildrenPaths(txctx, oldPath, d.Path, d.ID);

    out = ToGetResponse(d);
    // A requested ParentID is echoed as given, including a nil one, which carries no name. Without
    // one, the parent is looked up from the new path through txctx, so the lookup runs on the
    // transaction's context.
    if (req.ParentID) {
      out.ParentID = *req.ParentID;
      if (parent) out.ParentName = parent->Name;
    } else if (auto p = ParentByPath(txctx, d.Path)) {
      out.ParentID = p->ID;
      out.ParentName = p->Name;
    }
  });
  return out;
}

contract::GetDepartmentResponse MasterServiceImpl::GetDepartment(const appctx::Context& ctx, const crypto::Uuid& id) {
  auto d = departmentRepo_->GetByID(ctx, id);
  auto out = ToGetResponse(d);
  // The parent is found from the path; a top-level department, or one whose parent row is missing,
  // is returned without parent fields.
  if (auto p = ParentByPath(ctx, d.Path)) {
    out.ParentID = p->ID;
    out.ParentName = p->Name;
  }
  return out;
}

void MasterServiceImpl::DeleteDepartment(const appctx::Context& ctx, const crypto::Uuid& id) {
  // What becomes of the department's descendants is left to the repository.
  departmentRepo_->Delete(ctx, id);
}

contract::ListDepartmentsResponse MasterServiceImpl::ListDepartments(const appctx::Context& ctx,
                                                                     const contract::ListDepartmentsRequest& req) {
  // The limit is clamped to 1..100, with 10 for zero or negative values, and any page below 1
  // becomes 1. Page 3 with limit 20 gives offset 40.
  std::int64_t limit = req.Limit;
  if (limit <= 0) limit = 10;
  if (limit > 100) limit = 100;
  std::int64_t page = req.Page <= 0 ? 1 : req.Page;
  // Saturates: a page far past the end reads an empty page instead of overflowing.
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  // Comparing page - 1 with kMax / limit detects, without overflowing, when the product would pass
  // the int64 maximum.
  std::int64_t offset = (page - 1) > kMax / limit ? kMax : (page - 1) * limit;

  // The configured parent path and excluded paths are passed on, so the listing is scoped by the
  // repository.
  auto [rows, total] = departmentRepo_->ListWithParentFilter(ctx, req.Search, limit, offset,
                                                             departmentConfig_.ParentPath,
                                                             departmentConfig_.ExcludedPaths);
  contract::ListDepartmentsResponse out;
  out.Departments = contract::DepartmentsToContract(rows);
  out.Total = total;
  out.Page = page;
  out.Limit = limit;
  return out;
}

contract::OrganizationalChartResponse MasterServiceImpl::GetOrganizationalChart(const appctx::Context& ctx,
                                                                                const std::string& rootPath) {
  const std::string& parentPath = departmentConfig_.ParentPath;
  const auto& excluded = departmentConfig_.ExcludedPaths;

  std::vector<entities::Department> rows;
  // With an explicit root, the subtree is read by prefix and filtered here. Without one, the
  // repository applies the configured parent path and exclusions.
  if (!rootPath.empty()) {
    rows = departmentRepo_->GetByPathPrefix(ctx, rootPath);
    // Under an explicit root, an excluded entry hides every path whose text contains it.
    std::erase_if(rows, [&](const entities::Department& d) {
      return std::any_of(excluded.begin(), excluded.end(),
                         [&](const std::string& ex) { return d.Path.find(ex) != std::string::npos; });
    });
  } else {
    rows = departmentRepo_->GetAllWithParentFilter(ctx, parentPath, excluded);
  }

  // Levels count from the configured parent path even when an explicit root is given. With
  // ParentPath "hq.ops", offset is 1, so "hq.ops" is level 1 and "hq.ops.it" level 2. With no
  // ParentPath, the level is the label count, and std::max keeps every level at 1 or above.
  const int offset = parentPath.empty() ? 0 : static_cast<int>(LabelCount(parentPath)) - 1;

  ChartBuilder b;
  b.items.reserve(rows.size());
  for (const auto& d : rows) {
    // When several rows share a path, the first one becomes the node and the later ones are
    // skipped.
    if (b.byPath.count(d.Path)) continue;
    contract::DepartmentNode n;
    n.ID = d.ID;
    n.Name = d.Name;
    n.Code = d.Code;
    n.Path = d.Path;
    n.Level = std::max(1, static_cast<int>(LabelCount(d.Path)) - offset);
    b.byPath.emplace(d.Path, b.items.size());
    b.items.push_back({std::move(n), {}});
  }

  std::vector<std::size_t> top;
  std::unordered_set<std::string> walked;
  for (const auto& d : rows) {
    // Skips repeated paths, so a duplicate row is not attached to its parent a second time.
    if (!walked.insert(d.Path).second) continue;
    std::size_t self = b.byPath.at(d.Path);
    // A row is top-level when it is the explicit root, or the configured parent path when no root
    // is given, or any single-label path.
    bool isTop = (!rootPath.empty() && d.Path == rootPath) ||
                 (rootPath.empty() && !parentPath.empty() && d.Path == parentPath) || LabelCount(d.Path) == 1;
    if (isTop) {
      top.push_back(self);
      continue;
    }
    // The row hangs under the node of its path minus the last label; rows are not required to
    // arrive parents first, since every node already exists from the first pass.
    auto it = b.byPath.find(ParentPathOf(d.Path));
    if (it != b.byPath.end()) b.items[it->second].children.push_back(self);
    // A row whose parent path has no node (missing or hidden parent) is left out of the chart.
  }

  contract::OrganizationalChartResponse out;
  out.Chart.reserve(top.size());
  for (std::size_t t : top) out.Chart.push_back(b.Materialise(t));
  ChartBuilder::SortByName(out.Chart);
  // Counts every row kept after filtering, including duplicate paths and rows left out of the
  // chart.
  out.TotalNodes = static_cast<int>(rows.size());
  return out;
}

contract::OrganizationalChartResponse MasterServiceImpl::GetOrganizationalChartByID(const appctx::Context& ctx,
                                                                                    const crypto::Uuid& id) {
  // The department's path becomes the explicit root, so the chart shows its subtree with levels
  // still counted from the configured parent path.
  auto d = departmentRepo_->GetByID(ctx, id);
  return GetOrganizationalChart(ctx, d.Path);
}

// ---- labels ----

contract::LabelResponse MasterServiceImpl::CreateLabel(const appctx::Context& ctx,
                                                       const contract::CreateLabelRequest& req) {
  entities::Label l;
  l.Name = req.Name;
  l.Color = req.Color;
  // The response is built from the entity after Create has run on it.
  labelRepo_->Create(ctx, l);
  return contract::LabelToContract(l);
}

contract::LabelResponse MasterServiceImpl::UpdateLabel(const appctx::Context& ctx, const crypto::Uuid& id,
                                                       const contract::UpdateLabelRequest& req) {
  labelRepo_->Update(ctx, id, req.Name, req.Color);
  // The row is read again after the write, so the response shows the stored values rather than the
  // request's.
  return contract::LabelToContract(labelRepo_->Get(ctx, id));
}

void MasterServiceImpl::DeleteLabel(const appctx::Context& ctx, const crypto::Uuid& id) { labelRepo_->Delete(ctx, id); }

contract::ListLabelsResponse MasterServiceImpl::ListLabels(const appctx::Context& ctx) {
  return contract::ListLabelsResponse{contract::LabelsToContract(labelRepo_->List(ctx))};
}

// ---- priorities ----

contract::PriorityResponse MasterServiceImpl::CreatePriority(const appctx::Context& ctx,
                                                             const contract::CreatePriorityRequest& req) {
  entities::Priority p;
  p.Name = req.Name;
  p.Level = req.Level;
  priorityRepo_->Create(ctx, p);
  return contract::PriorityToContract(p);
}

contract::PriorityResponse MasterServiceImpl::UpdatePriority(const appctx::Context& ctx, const crypto::Uuid& id,
                                                             const contract::UpdatePriorityRequest& req) {
  priorityRepo_->Update(ctx, id, req.Name, req.Level);
  // The row is read again after the write, as for labels.
  return contract::PriorityToContract(priorityRepo_->Get(ctx, id));
}

void MasterServiceImpl::DeletePriority(const appctx::Context& ctx, const crypto::Uuid& id) {
  priorityRepo_->Delete(ctx, id);
}

contract::ListPrioritiesResponse MasterServiceImpl::ListPriorities(const appctx::Context& ctx) {
  return contract::ListPrioritiesResponse{contract::PrioritiesToContract(priorityRepo_->List(ctx))};
}

// ---- institutions ----

contract::InstitutionResponse MasterServiceImpl::CreateInstitution(const appctx::Context& ctx,
                                                                   const contract::CreateInstitutionRequest& req) {
  entities::Institution i;
  i.Name = req.Name;
  i.Type = req.Type;
  i.Address = req.Address;
  i.ContactPerson = req.ContactPerson;
  i.Phone = req.Phone;
  i.Email = req.Email;
  institutionRepo_->Create(ctx, i);
  return contract::InstitutionToContract(i);
}

contract::InstitutionResponse MasterServiceImpl::UpdateInstitution(const appctx::Context& ctx, const crypto::Uuid& id,
                                                                   const contract::UpdateInstitutionRequest& req) {
  // The repository receives the request's fields together in one update value.
  repository::InstitutionUpdate u{req.Name, req.Type, req.Address, req.ContactPerson, req.Phone, req.Email};
  institutionRepo_->Update(ctx, id, u);
  return contract::InstitutionToContract(institutionRepo_->Get(ctx, id));
}

void MasterServiceImpl::DeleteInstitution(const appctx::Context& ctx, const crypto::Uuid& id) {
  institutionRepo_->Delete(ctx, id);
}

contract::ListInstitutionsResponse MasterServiceImpl::ListInstitutions(const appctx::Context& ctx,
                                                                       const contract::ListInstitutionsRequest& req) {
  return contract::ListInstitutionsResponse{
      contract::InstitutionsToContract(institutionRepo_->ListWithSearch(ctx, req.Search))};
}

// ---- disposition actions ----

contract::DispositionActionResponse MasterServiceImpl::CreateDispositionAction(
    const appctx::Context& ctx, const contract::CreateDispositionActionRequest& req) {
  entities::DispositionAction a;
  a.Code = req.Code;
  a.Label = req.Label;
  a.Description = req.Description;
  // RequiresNote defaults to false and IsActive to true when the request leaves them out.
  a.RequiresNote = req.RequiresNote.value_or(false);
  a.GroupName = req.GroupName;
  a.SortOrder = req.SortOrder;
  a.IsActive = req.IsActive.value_or(true);
  dispositionActionRepo_->Create(ctx, a);
  return contract::DispositionActionToContract(a);
}

contract::DispositionActionResponse MasterServiceImpl::UpdateDispositionAction(
    const appctx::Context& ctx, const crypto::Uuid& id, const contract::UpdateDispositionActionRequest& req) {
  // The request's fields go to the repository in one update value, and the stored row is read back
  // afterwards.
  repository::DispositionActionUpdate u{req.Code,      req.Label,     req.Description, req.RequiresNote,
                                        req.GroupName, req.SortOrder, req.IsActive};
  dispositionActionRepo_->Update(ctx, id, u);
  return contract::DispositionActionToContract(dispositionActionRepo_->Get(ctx, id));
}

void MasterServiceImpl::DeleteDispositionAction(const appctx::Context& ctx, const crypto::Uuid& id) {
  dispositionActionRepo_->Delete(ctx, id);
}

contract::ListDispositionActionsResponse MasterServiceImpl::ListDispositionActions(const appctx::Context& ctx) {
  return contract::ListDispositionActionsResponse{
      contract::DispositionActionsToContract(dispositionActionRepo_->List(ctx))};
}

std::shared_ptr<MasterServiceImpl> NewMasterService(
    std::shared_ptr<repository::LabelRepositoryImpl> labelRepo,
    std::shared_ptr<repository::PriorityRepositoryImpl> priorityRepo,
    std::shared_ptr<repository::InstitutionRepositoryImpl> institutionRepo,
    std::shared_ptr<repository::DispositionActionRepositoryImpl> dispositionActionRepo,
    std::shared_ptr<repository::DepartmentRepositoryImpl> departmentRepo,
    std::shared_ptr<repository::TxManager> txManager, config::DepartmentConfig departmentConfig) {
  // Hands every dependency over by move into a shared-owned service.
  return std::make_shared<MasterServiceImpl>(std::move(labelRepo), std::move(priorityRepo), std::move(institutionRepo),
                                             std::move(dispositionActionRepo), std::move(departmentRepo),
                                             std::move(txManager), std::move(departmentConfig));
}

}  // namespace service
