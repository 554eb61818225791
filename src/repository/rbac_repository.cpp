/*
 * Reads and writes roles, permissions, modules and the role_permissions links on the shared pool.
 * Row mappers turn result rows into entities, and permission reads can join the owning module
 * under m_-prefixed aliases so one query yields both. Role inserts share InsertRole, whose
 * conflict clause decides whether a taken code is skipped. The two permission replacements run in
 * a fresh TxManager transaction, reach it through DBFromContext, and lock the role's row first.
 */
#include "repository/rbac_repository.hpp"

#include "repository/column_update.hpp"
#include "repository/tx_manager.hpp"

namespace repository {

namespace {

// These macros are string literals, so they join neighbouring literals at compile time, and each
// must list the columns its mapper reads. PERMISSION_WITH_MODULE ends in a space so that a JOIN or
// ORDER BY literal can follow it directly.
#define ROLE_COLUMNS "id, name, code, description, created_at, updated_at"
#define MODULE_COLUMNS "id, name, code, created_at, updated_at"
// Permission columns with the module row (if any) under m_ names.
#define PERMISSION_WITH_MODULE \
    "SELECT p.id, p.module_id, p.action, p.code, p.description, p.created_at, p.updated_at, " \
    "m.id AS m_id, m.name AS m_name, m.code AS m_code, m.created_at AS m_created_at, m.updated_at AS m_updated_at " \
    "FROM permissions p LEFT JOIN modules m ON m.id = p.module_id "

entities::Module ScanModule(const pg::Row& row) {
  entities::Module m;
  m.ID = row.Uuid("id");
  m.Name = row.Str("name");
  m.Code = row.Str("code");
  m.CreatedAt = row.Time("created_at");
  m.UpdatedAt = row.Time("updated_at");
  return m;
}

entities::Permission ScanPermissionWithModule(const pg::Row& row) {
  entities::Permission p = ScanPermission(row);
  // Because of the LEFT JOIN, a permission without a module has a null m_id, and Module then stays
  // unset rather than holding an empty module.
  if (!row.IsNull("m_id")) {
    entities::Module m;
    m.ID = row.Uuid("m_id");
    m.Name = row.Str("m_name");
    m.Code = row.Str("m_code");
    m.CreatedAt = row.Time("m_created_at");
    m.UpdatedAt = row.Time("m_updated_at");
    p.Module = std::move(m);
  }
  return p;
}

// Inserts the role, `onConflict` following the values; fills its id and times. False when the
// conflict clause left the row out.
bool InsertRole(pg::Executor& db, entities::Role& r, std::string_view onConflict) {
  // The times are set before the insert, so when the conflict clause skips the row the role still
  // gets these new times while its ID is left as it was.
  r.CreatedAt = r.UpdatedAt = util::Time::Now();
  auto res = db.Query(
      "INSERT INTO roles (name, code, description, created_at, updated_at) VALUES ($1, $2, $3, $4, $5) " +
          std::string(onConflict) + " RETURNING id",
      r.Name, r.Code, r.Description, r.CreatedAt, r.UpdatedAt);
  // Only a DO NOTHING clause can make the RETURNING result empty; CreateRole passes no clause and
  // ignores the answer.
  if (res.Empty()) return false;
  r.ID = res[0].Uuid("id");
  return true;
}

// Holds the role's row until the transaction ends (see the header). False when no role has the id.
bool LockRoleForLinks(pg::Executor& db, const crypto::Uuid& roleID) {
  // FOR NO KEY UPDATE conflicts with itself and with a DELETE of the row, so a second replacement
  // for the same role and a DeleteRole wait for this commit. Plain reads of the role are not
  // blocked.
  return !db.Query("SELECT 1 FROM roles WHERE id = $1 FOR NO KEY UPDATE", roleID).Empty();
}

}  // namespace

entities::Permission ScanPermission(const pg::Row& row) {
  entities::Permission p;
  p.ID = row.Uuid("id");
  p.ModuleID = row.OptUuid("module_id");
  p.Action = row.OptStr("action").value_or("");
  p.Code = row.Str("code");
  p.Description = row.OptStr("description").value_or("");
  p.CreatedAt = row.Time("created_at");
  p.UpdatedAt = row.Time("updated_at");
  return p;
}

entities::Role ScanRole(const pg::Row& row) {
  entities::Role r;
  r.ID = row.Uuid("id");
  r.Name = row.Str("name");
  r.Code = row.Str("code");
  r.Description = row.OptStr("description").value_or("");
  r.CreatedAt = row.Time("created_at");
  r.UpdatedAt = row.Time("updated_at");
  return r;
}

void RBACRepository::CreatePermission(const appctx::Context&, entities::Permission& p) {
  // Both times come from one clock reading and are set before the insert, so the object already
  // carries the values that were written.
  p.CreatedAt = p.UpdatedAt = util::Time::Now();
  auto res = db_->Query(
      "INSERT INTO permissions (module_id, action, code, description, created_at, updated_at) "
      "VALUES ($1, $2, $3, $4, $5, $6) RETURNING id",
      p.ModuleID, p.Action, p.Code, p.Description, p.CreatedAt, p.UpdatedAt);
  p.ID = res[0].Uuid("id");
}

void RBACRepository::UpdatePermission(const appctx::Context&, const PermissionUpdate& u) {
  ColumnUpdate("permissions", u.ID).SetIf("code", u.Code).SetIf("description", u.Description).Exec(*db_);
}

void RBACRepository::DeletePermission(const appctx::Context&, const crypto::Uuid& id) {
  db_->Query("DELETE FROM permissions WHERE id = $1", id);
}

std::vector<entities::Permission> RBACRepository::ListPermissions(const appctx::Context&) {
  std::vector<entities::Permission> out;
  for (auto row : db_->Query(PERMISSION_WITH_MODULE "ORDER BY p.code ASC, p.id")) {
    out.push_back(ScanPermissionWithModule(row));
  }
  return out;
}

entities::Permission RBACRepository::GetPermissionByCode(const appctx::Context&, const std::string& code) {
  auto res = db_->QueryOne(
      "SELECT id, module_id, action, code, description, created_at, updated_at FROM permissions "
      "WHERE code = $1 ORDER BY id LIMIT 1",
      code);
  return ScanPermission(res[0]);
}

void RBACRepository::CreateRole(const appctx::Context&, entities::Role& r) { InsertRole(*db_, r, ""); }

bool RBACRepository::CreateRoleUnlessCodeTaken(const appctx::Context&, entities::Role& r) {
  return InsertRole(*db_, r, "ON CONFLICT (code) DO NOTHING");
}

void RBACRepository::UpdateRole(const appctx::Context&, const RoleUpdate& u) {
  ColumnUpdate("roles", u.ID)
      .SetIf("name", u.Name)
      .SetIf("code", u.Code)
      .SetIf("description", u.Description)
      .Exec(*db_);
}

void RBACRepository::DeleteRole(const appctx::Context&, const crypto::Uuid& id) {
  db_->Query("DELETE FROM roles WHERE id = $1", id);
}

std::vector<entities::Role> RBACRepository::ListRoles(const appctx::Context&) {
  std::vector<entities::Role> out;
  for (auto row : db_->Query("SELECT " ROLE_COLUMNS " FROM roles ORDER BY name ASC, id")) {
    out.push_back(ScanRole(row));
  }
  return out;
}

entities::Role RBACRepository::GetRoleByCode(const appctx::Context&, const std::string& code) {
  auto res = db_->QueryOne("SELECT " ROLE_COLUMNS " FROM roles WHERE code = $1 ORDER BY id LIMIT 1", code);
  return ScanRole(res[0]);
}

entities::Role RBACRepository::GetRoleByID(const appctx::Context&, const crypto::Uuid& id) {
  auto res = db_->QueryOne("SELECT " ROLE_COLUMNS " FROM roles WHERE id = $1 LIMIT 1", id);
  return ScanRole(res[0]);
}

void RBACRepository::SetRolePermissionsByCodes(const appctx::Context& ctx, const crypto::Uuid& roleID,
                                               const std::vector<std::string>& codes) {
  bool noneFound = false;
  TxManager(db_).WithTransaction(ctx, [&](const appctx::Context& txctx) {
    // Statements must go through this executor; using db_ directly here would run them outside the
    // lock and outside the rollback.
    pg::Executor& db = DBFromContext(txctx, *db_);
    if (!LockRoleForLinks(db, roleID)) throw util::NotFound();
    db.Query("DELETE FROM role_permissions WHERE role_id = $1", roleID);
    // An empty code list commits the removal alone, so the role ends with no permissions and no
    // error is raised.
    if (codes.empty()) return;
    std::vector<crypto::Uuid> ids;
    // A repeated code or one naming no permission adds no extra id: {"a","a","x"} with only "a"
    // stored yields one id. Sorting by id fixes the insert order.
    for (auto row : db.Query("SELECT id FROM permissions WHERE code = ANY($1::text[]) ORDER BY id", codes)) {
      ids.push_back(row.Uuid("id"));
    }
    // Returning normally instead of throwing lets the transaction commit the removal; the error is
    // raised only after WithTransaction has returned.
    if (ids.empty()) {
      noneFound = true;  // the role is left without permissions
      return;
    }
    // unnest expands the id array into one row per id, each paired with the same role id.
    db.Query("INSERT INTO role_permissions (role_id, permission_id) SELECT $1, unnest($2::uuid[])", roleID, ids);
  });
  if (noneFound) throw util::Error("empty slice found");
}

void RBACRepository::SetRolePermissionsByIDs(const appctx::Context& ctx, const crypto::Uuid& roleID,
                                             const std::vector<crypto::Uuid>& permissionIDs) {
  TxManager(db_).WithTransaction(ctx, [&](const appctx::Context& txctx) {
    pg::Executor& db = DBFromContext(txctx, *db_);
    LockRoleForLinks(db, roleID);  // a role without a row still gets its links
    db.Query("DELETE FROM role_permissions WHERE role_id = $1", roleID);
    // The ids are inserted as given, with no lookup, so if the insert fails the deletion above is
    // rolled back along with it.
    if (permissionIDs.empty()) return;
    db.Query("INSERT INTO role_permissions (role_id, permission_id) SELECT $1, unnest($2::uuid[])", roleID,
             permissionIDs);
  });
}

std::vector<entities::Permission> RBACRepository::GetPermissionsByRoleID(const appctx::Context&,
                                                                         const crypto::Uuid& roleID) {
  std::vector<entities::Permission> out;
  // The inner join on role_permissions keeps only this role's permissions, while the module join
  // stays a left join. A role with no links gives an empty list.
  auto res = db_->Query(PERMISSION_WITH_MODULE
                        "JOIN role_permissions rp ON rp.permission_id = p.id WHERE rp.role_id = $1 "
                            "ORDER BY p.code, p.id",
                        roleID);
  for (auto row : res) out.push_back(ScanPermissionWithModule(row));
  return out;
}

std::vector<entities::Module> RBACRepository::ListModules(const appctx::Context&) {
  std::vector<entities::Module> out;
  for (auto row : db_->Query("SELECT " MODULE_COLUMNS " FROM modules ORDER BY name ASC, id")) {
    out.push_back(ScanModule(row));
  }
  return out;
}

entities::Module RBACRepository::GetModuleByCode(const appctx::Context&, const std::string& code) {
  auto res = db_->QueryOne(
      "SELECT " MODULE_COLUMNS " FROM modules WHERE code = $1 ORDER BY id LIMIT 1", code);
  return ScanModule(res[0]);
}

// The repository shares ownership of the pool it is given.
std::shared_ptr<RBACRepository> NewRBACRepository(std::shared_ptr<pg::Pool> db) {
  return std::make_shared<RBACRepository>(std::move(db));
}

}  // namespace repository
