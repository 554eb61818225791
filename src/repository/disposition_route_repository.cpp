/*
 * Keeps the disposition_routes table and reads routes together with their source and target
 * departments. Every joined read runs ROUTE_WITH_DEPARTMENTS through ScanWithDepartments. That
 * function fills the route from the unaliased columns and each department from its fd_ or td_
 * columns. Upsert and BulkUpsert open their own transaction through TxManager and take
 * LockRoutesFrom on the source department before reading existing routes. Only then do they call
 * Insert or UpdateByID. The other methods run on whichever executor DBFromContext returns for the
 * caller's context.
 */
#include "repository/disposition_route_repository.hpp"

#include <map>
#include <set>

#include "repository/tx_manager.hpp"

namespace repository {

namespace {

// The route's own columns carry no alias, so their result names are bare ("id", "is_active"). Scan
// reads them under those names, while the department columns are told apart by their fd_ and td_
// aliases.
#define ROUTE_COLUMNS \
  "r.id, r.from_department_id, r.to_department_id, r.is_active, r.allowed_actions, r.created_at, r.updated_at"

// A route with its two departments (absent ones give NULL columns).
#define ROUTE_WITH_DEPARTMENTS                                                                              \
  "SELECT " ROUTE_COLUMNS                                                                                   \
  ", fd.id AS fd_id, fd.name AS fd_name, fd.code AS fd_code, fd.path::text AS fd_path, "                    \
  "fd.created_at AS fd_created_at, fd.updated_at AS fd_updated_at, "                                        \
  "td.id AS td_id, td.name AS td_name, td.code AS td_code, td.path::text AS td_path, "                      \
  "td.created_at AS td_created_at, td.updated_at AS td_updated_at "                                         \
  "FROM disposition_routes r "                                                                              \
  "LEFT JOIN departments fd ON fd.id = r.from_department_id "                                               \
  "LEFT JOIN departments td ON td.id = r.to_department_id "

// Both ListAll and ListAllGroupedWithDepartments run this with $1 bound to true. They therefore
// return the same active routes in the same source, target, id order.
constexpr const char* kActiveOrdered =
    ROUTE_WITH_DEPARTMENTS "WHERE r.is_active = $1 ORDER BY r.from_department_id, r.to_department_id, r.id";

entities::DispositionRoute Scan(const pg::Row& row) {
  entities::DispositionRoute r;
  r.ID = row.Uuid("id");
  r.FromDepartmentID = row.Uuid("from_department_id");
  r.ToDepartmentID = row.Uuid("to_department_id");
  r.IsActive = row.Bool("is_active");
  r.AllowedActions = entities::JSONB::FromRow(row, "allowed_actions");
  r.CreatedAt = row.Time("created_at");
  r.UpdatedAt = row.Time("updated_at");
  return r;
}

std::optional<entities::Department> ScanDepartment(const pg::Row& row, const std::string& p) {
  // Because of the LEFT JOINs, a route whose department row is absent gets NULL in every column of
  // that department. A NULL id is taken to mean "no department", which avoids reading a NULL name
  // and NULL times.
  if (row.IsNull(p + "id")) return std::nullopt;
  entities::Department d;
  d.ID = row.Uuid(p + "id");
  d.Name = row.Str(p + "name");
  // A NULL code is stored as an empty string rather than left unset.
  d.Code = row.OptStr(p + "code").value_or("");
  d.Path = row.Str(p + "path");
  d.CreatedAt = row.Time(p + "created_at");
  d.UpdatedAt = row.Time(p + "updated_at");
  return d;
}

entities::DispositionRoute ScanWithDepartments(const pg::Row& row) {
  entities::DispositionRoute r = Scan(row);
  // These prefixes must match the fd_ and td_ aliases in ROUTE_WITH_DEPARTMENTS.
  r.FromDepartment = ScanDepartment(row, "fd_");
  r.ToDepartment = ScanDepartment(row, "td_");
  return r;
}

std::vector<entities::DispositionRoute> ScanAllWithDepartments(const pg::Result& res) {
  std::vector<entities::DispositionRoute> out;
  out.reserve(res.Size());
  for (auto row : res) out.push_back(ScanWithDepartments(row));
  return out;
}

// Inserts a route; fills its id and both times.
void Insert(pg::Executor& db, entities::DispositionRoute& r) {
  util::Time now = util::Time::Now();
  auto res = db.QueryOne(
      "INSERT INTO disposition_routes (from_department_id, to_department_id, is_active, allowed_actions, "
      "created_at, updated_at) VALUES ($1, $2, $3, $4::jsonb, $5, $6) RETURNING id",
      r.FromDepartmentID, r.ToDepartmentID, r.IsActive, r.AllowedActions.Value(), now, now);
  // The id is taken from RETURNING. Both times are set from the `now` bound as $5 and $6.
  r.ID = res[0].Uuid("id");
  r.CreatedAt = now;
  r.UpdatedAt = now;
}

// Writes the flag, the object when one is given, and updated_at of the row by id. Returns the time.
util::Time UpdateByID(pg::Executor& db, const crypto::Uuid& id, bool isActive, const entities::JSONB& allowed) {
  util::Time now = util::Time::Now();
  // When allowed.map is not set, allowed_actions is left out of the SET list, so the stored
  // allowed actions are kept rather than overwritten.
  if (allowed.map) {
    db.Query("UPDATE disposition_routes SET is_active = $1, allowed_actions = $2::jsonb, updated_at = $3 WHERE id = $4",
             isActive, allowed.Value(), now, id);
  } else {
    db.Query("UPDATE disposition_routes SET is_active = $1, updated_at = $2 WHERE id = $3", isActive, now, id);
  }
  return now;
}

// The creates keep one route per pair by reading before they insert. A transaction-scoped lock on
// the source department makes concurrent creates from one department take turns, so that the
// second sees the route the first inserted and updates it, as it would one after the other.
void LockRoutesFrom(pg::Executor& db, const crypto::Uuid& fromDepartmentID) {
  LockKeyUntilCommit(db, "disposition_routes", fromDepartmentID);
}

}  // namespace

void DispositionRouteRepository::Upsert(const appctx::Context& ctx, entities::DispositionRoute& route) {
  // The lambda receives txctx, and DBFromContext(txctx) returns the transaction's executor. As a
  // result, the lock, the read and the writes below all belong to one transaction.
  TxManager(db_).WithTransaction(ctx, [&](const appctx::Context& txctx) {
    pg::Executor& db = DBFromContext(txctx, *db_);
    // The lock is taken before the SELECT. If it came after the read, two concurrent creates could
    // both find no route for the pair and both insert one.
    LockRoutesFrom(db, route.FromDepartmentID);
    // If a pair has several rows, ORDER BY id picks the smallest id, so repeated upserts always
    // update the same row.
    auto existing = db.Query(
        "SELECT id FROM disposition_routes WHERE from_department_id = $1 AND to_department_id = $2 ORDER BY id "
        "LIMIT 1",
        route.FromDepartmentID, route.ToDepartmentID);
    if (existing.Empty()) {
      Insert(db, route);
      return;
    }
    // Only ID and UpdatedAt are refreshed on `route`. CreatedAt keeps whatever value the caller
    // gave it.
    route.ID = existing[0].Uuid("id");
    route.UpdatedAt = UpdateByID(db, route.ID, route.IsActive, route.AllowedActions);
  });
}

std::pair<std::int64_t, std::int64_t> DispositionRouteRepository::BulkUpsert(
    const appctx::Context& ctx, const std::vector<crypto::Uuid>& toDepartmentIDs, bool isActive,
    const entities::JSONB& allowedActions, const crypto::Uuid& fromDepartmentID) {
  std::int64_t created = 0;
  std::int64_t updated = 0;
  TxManager(db_).WithTransaction(ctx, [&](const appctx::Context& txctx) {
    // The counters are reset inside the body, so the returned pair describes only the body's last
    // run.
    created = 0;
    updated = 0;
    pg::Executor& db = DBFromContext(txctx, *db_);
    LockRoutesFrom(db, fromDepartmentID);
    // Every route of the source department; where several share a target, the last read stands
    // for it.
    std::map<crypto::Uuid, crypto::Uuid> byTarget;
    std::vector<std::pair<crypto::Uuid, crypto::Uuid>> existing;  // (id, target)
    // Rows are read in ascending id order. For a target with routes of ids 1 and 5, byTarget ends
    // up mapping that target to 5, and 5 is the row the loop below updates.
    for (auto row : db.Query("SELECT id, to_department_id FROM disposition_routes WHERE from_department_id = $1 "
                             "ORDER BY id",
                             fromDepartmentID)) {
      existing.emplace_back(row.Uuid("id"), row.Uuid("to_department_id"));
      byTarget[existing.back().second] = existing.back().first;
    }

    std::set<crypto::Uuid> listed;
    for (const auto& target : toDepartmentIDs) {
      listed.insert(target);
      auto it = byTarget.find(target);
      // Each existing route is erased after its update, so it is updated at most once per call.
      // Any later lookup of the same target no longer finds it.
      if (it != byTarget.end()) {
        UpdateByID(db, it->second, isActive, allowedActions);
        byTarget.erase(it);
        ++updated;
        continue;
      }
      entities::DispositionRoute r;
      r.FromDepartmentID = fromDepartmentID;
      r.ToDepartmentID = target;
      r.IsActive = isActive;
      r.AllowedActions = allowedActions;
      Insert(db, r);
      ++created;
    }

    // Every route to a target the request does not list is switched off, each of several routes
    // to the same target included.
    std::vector<crypto::Uuid> off;
    for (const auto& [id, target] : existing) {
      // This loop walks `existing` rather than byTarget, so every row to an unlisted target is
      // collected, including several rows that share one target. Rows whose target is listed are
      // never switched off here.
      if (!listed.count(target)) off.push_back(id);
    }
    if (!off.empty()) {
      // All the unlisted routes are switched off by one statement through ANY of the uuid array,
      // and they share one timestamp.
      db.Query("UPDATE disposition_routes SET is_active = false, updated_at = $1 WHERE id = ANY($2::uuid[])",
               util::Time::Now(), off);
    }
  });
  // The switched-off routes are counted in neither created nor updated. For example, existing
  // targets {X, Y} with the list [X, Z] return (1, 1), and Y is switched off.
  return {created, updated};
}

void DispositionRouteRepository::Update(const appctx::Context& ctx, entities::DispositionRoute& route) {
  pg::Executor& db = DBFromContext(ctx, *db_);
  route.UpdatedAt = UpdateByID(db, route.ID, route.IsActive, route.AllowedActions);
}

entities::DispositionRoute DispositionRouteRepository::Get(const appctx::Context& ctx, const crypto::Uuid& id) {
  pg::Executor& db = DBFromContext(ctx, *db_);
  // The WHERE clause is on r.id, and LIMIT 1 caps the joined result at one row before QueryOne
  // reads it.
  auto res = db.QueryOne(ROUTE_WITH_DEPARTMENTS "WHERE r.id = $1 LIMIT 1", id);
  return ScanWithDepartments(res[0]);
}

std::vector<entities::DispositionRoute> DispositionRouteRepository::ListByFromDept(const appctx::Context& ctx,
                                                                                   const crypto::Uuid& departmentID) {
  pg::Executor& db = DBFromContext(ctx, *db_);
  // Only active routes are returned, ordered by target id and then by route id.
  return ScanAllWithDepartments(db.Query(ROUTE_WITH_DEPARTMENTS
                                         "WHERE r.from_department_id = $1 AND r.is_active = true "
                                         "ORDER BY r.to_department_id, r.id",
                                         departmentID));
}

bool DispositionRouteRepository::IsEligibleForDisposition(const appctx::Context& ctx,
                                                          const crypto::Uuid& departmentID) {
  pg::Executor& db = DBFromContext(ctx, *db_);
  // There is no is_active filter here, so a department whose routes are all inactive still counts,
  // unlike HasActiveRouteFrom.
  return !db.Query("SELECT 1 FROM disposition_routes WHERE from_department_id = $1 LIMIT 1", departmentID).Empty();
}

bool DispositionRouteRepository::HasActiveRouteFrom(const appctx::Context& ctx, const crypto::Uuid& departmentID) {
  pg::Executor& db = DBFromContext(ctx, *db_);
  return !db.Query("SELECT 1 FROM disposition_routes WHERE from_department_id = $1 AND is_active LIMIT 1", departmentID)
              .Empty();
}

void DispositionRouteRepository::SetActive(const appctx::Context& ctx, const crypto::Uuid& id, bool isActive) {
  pg::Executor& db = DBFromContext(ctx, *db_);
  db.Query("UPDATE disposition_routes SET is_active = $1, updated_at = $2 WHERE id = $3", isActive,
           util::Time::Now(), id);
}

std::vector<entities::DispositionRoute> DispositionRouteRepository::ListAll(const appctx::Context& ctx) {
  pg::Executor& db = DBFromContext(ctx, *db_);
  return ScanAllWithDepartments(db.Query(kActiveOrdered, true));
}

std::vector<entities::DispositionRoute> DispositionRouteRepository::ListAllGroupedWithDepartments(
    const appctx::Context& ctx) {
  pg::Executor& db = DBFromContext(ctx, *db_);
  return ScanAllWithDepartments(db.Query(kActiveOrdered, true));
}

std::shared_ptr<DispositionRouteRepository> NewDispositionRouteRepository(std::shared_ptr<pg::Pool> db) {
  return std::make_shared<DispositionRouteRepository>(std::move(db));
}

}  // namespace repository
