/*
 * Reads and writes the departments table, whose hierarchy lives in an ltree path column. Lookups,
 * create, update and delete are single statements. The list and the full read share PathConditions
 * and Where, so both apply the same subtree and exclusion filters with numbered placeholders. When
 * paths change, LockTree is taken within the transaction. UpdateChildrenPaths then expects the
 * department's own row to be written already, and it rewrites the descendants.
 */
#include "repository/department_repository.hpp"

#include "util/strings.hpp"

#include "repository/tx_manager.hpp"

namespace repository {

namespace {

using util::Cat;


constexpr const char* kColumns = kDepartmentColumns;

// Reserving the row count up front avoids reallocating the vector while rows are scanned.
std::vector<entities::Department> ScanAll(const pg::Result& res) {
  std::vector<entities::Department> out;
  out.reserve(res.Size());
  for (auto row : res) out.push_back(ScanDepartment(row));
  return out;
}

// The path conditions shared by the list and the chart: the configured subtree and the excluded
// lquery patterns. Appends its values to `params`; returns the conditions (possibly none).
std::vector<std::string> PathConditions(const std::string& parentPath, const std::vector<std::string>& excludedPaths,
                                        pg::Params& params) {
  std::vector<std::string> conds;
  // One placeholder serves both the exact row and its descendants. For example, parentPath "a.b"
  // with no earlier params gives (path = $1::ltree OR path <@ $1::ltree).
  if (!parentPath.empty()) {
    params.push_back(pg::ToParam(parentPath));
    std::string n = std::to_string(params.size());
    conds.push_back("(path = $" + n + "::ltree OR path <@ $" + n + "::ltree)");
  }
  // Each excluded entry adds its own condition with its own parameter. A row is dropped if it
  // matches any one pattern.
  for (const auto& ex : excludedPaths) {
    params.push_back(pg::ToParam(ex));
    conds.push_back("NOT (path ~ $" + std::to_string(params.size()) + "::lquery)");
  }
  return conds;
}

std::string Where(const std::vector<std::string>& conds) {
  // No conditions gives an empty string, so the statement reads every row.
  if (conds.empty()) return "";
  std::string w = " WHERE ";
  for (std::size_t i = 0; i < conds.size(); ++i) {
    if (i) w += " AND ";
    w += conds[i];
  }
  return w;
}

}  // namespace

entities::Department ScanDepartment(const pg::Row& r) {
  entities::Department d;
  d.ID = r.Uuid("id");
  d.Name = r.Str("name");
  d.Code = r.OptStr("code").value_or("");
  d.Path = r.Str("path");
  d.CreatedAt = r.Time("created_at");
  d.UpdatedAt = r.Time("updated_at");
  return d;
}

entities::Department DepartmentRepositoryImpl::Get(const appctx::Context& ctx, const crypto::Uuid& id) {
  pg::Executor& db = DBFromContext(ctx, *db_);
  // When no row has the id, the not-found error is thrown out of this call, so res[0] is only read
  // when a row exists.
  auto res = db.QueryOne(Cat("SELECT ", kColumns, " FROM departments WHERE id = $1 ORDER BY id LIMIT 1"), id);
  return ScanDepartment(res[0]);
}

entities::Department DepartmentRepositoryImpl::GetByID(const appctx::Context& ctx, const crypto::Uuid& id) {
  return Get(ctx, id);
}

entities::Department DepartmentRepositoryImpl::GetByPath(const appctx::Context& ctx, const std::string& path) {
  pg::Executor& db = DBFromContext(ctx, *db_);
  auto res = db.QueryOne(
      Cat("SELECT ", kColumns, " FROM departments WHERE path = $1::ltree ORDER BY id LIMIT 1"), path);
  return ScanDepartment(res[0]);
}

void DepartmentRepositoryImpl::Create(const appctx::Context& ctx, entities::Department& d) {
  pg::Executor& db = DBFromContext(ctx, *db_);
  util::Time now = util::Time::Now();
  // Both $4 and $5 are bound to now. Path text that is not a valid ltree is rejected by the cast
  // in the database.
  auto res = db.QueryOne(
      "INSERT INTO departments (name, code, path, created_at, updated_at) "
      "VALUES ($1, $2, $3::ltree, $4, $5) RETURNING id",
      d.Name, d.Code, d.Path, now, now);
  d.ID = res[0].Uuid("id");
  d.CreatedAt = now;
  d.UpdatedAt = now;
}

void DepartmentRepositoryImpl::Update(const appctx::Context& ctx, entities::Department& d) {
  pg::Executor& db = DBFromContext(ctx, *db_);
  util::Time now = util::Time::Now();
  // All three columns are always overwritten. Descendant paths are left alone here;
  // UpdateChildrenPaths rewrites them.
  db.Query("UPDATE departments SET name = $1, code = $2, path = $3::ltree, updated_at = $4 WHERE id = $5", d.Name,
           d.Code, d.Path, now, d.ID);
  d.UpdatedAt = now;
}

void DepartmentRepositoryImpl::Delete(const appctx::Context& ctx, const crypto::Uuid& id) {
  pg::Executor& db = DBFromContext(ctx, *db_);
  db.Query("DELETE FROM departments WHERE id = $1", id);
}

std::pair<std::vector<entities::Department>, std::int64_t> DepartmentRepositoryImpl::ListWithParentFilter(
    const appctx::Context& ctx, const std::string& search, std::int64_t limit, std::int64_t offset,
    const std::string& parentPath, const std::vector<std::string>& excludedPaths) {
  pg::Executor& db = DBFromContext(ctx, *db_);
  pg::Params params;
  auto conds = PathConditions(parentPath, excludedPaths, params);
  if (!search.empty()) {
    // The search text is wrapped in % on both sides and matched with ILIKE against name and code,
    // so "fin" matches the name "Finance" or the code "FIN-01".
    params.push_back(pg::ToParam("%" + search + "%"));
    std::string n = std::to_string(params.size());
    conds.push_back("(name ILIKE $" + n + " OR code ILIKE $" + n + ")");
  }
  std::string where = Where(conds);

  // The count uses only the filter params, so total counts every match regardless of the page.
  auto count = db.Exec(Cat("SELECT count(*) AS total FROM departments", where), params);
  std::int64_t total = count[0].Int("total");

  // page is a copy, so the count's list stays unchanged. Limit and offset always take the last two
  // placeholders: with two filter params, the query ends LIMIT $3 OFFSET $4.
  pg::Params page = params;
  page.push_back(pg::ToParam(static_cast<long long>(limit)));
  page.push_back(pg::ToParam(static_cast<long long>(offset)));
  std::string sql = Cat("SELECT ", kColumns, " FROM departments", where, " ORDER BY name ASC, id ASC LIMIT $",
                        std::to_string(page.size() - 1), " OFFSET $", std::to_string(page.size()));
  return {ScanAll(db.Exec(sql, page)), total};
}

std::vector<entities::Department> DepartmentRepositoryImpl::GetAllWithParentFilter(
    const appctx::Context& ctx, const std::string& parentPath, const std::vector<std::string>& excludedPaths) {
  pg::Executor& db = DBFromContext(ctx, *db_);
  pg::Params params;
  auto conds = PathConditions(parentPath, excludedPaths, params);
  return ScanAll(
      db.Exec(Cat("SELECT ", kColumns, " FROM departments" , Where(conds) , " ORDER BY path ASC, id ASC"), params));
}

std::vector<entities::Department> DepartmentRepositoryImpl::GetByPathPrefix(const appctx::Context& ctx,
                                                                            const std::string& prefix) {
  pg::Executor& db = DBFromContext(ctx, *db_);
  // An empty prefix skips the filter and reads the whole table.
  if (prefix.empty()) {
    return ScanAll(db.Query(Cat("SELECT ", kColumns, " FROM departments ORDER BY path ASC, id ASC")));
  }
  return ScanAll(db.Query(
      Cat("SELECT ", kColumns, " FROM departments WHERE path <@ $1::ltree ORDER BY path ASC, id ASC"), prefix));
}

std::int64_t DepartmentRepositoryImpl::UpdateChildrenPaths(const appctx::Context& ctx, const std::string& oldPath,
                                                           const std::string& newPath, const crypto::Uuid& selfID) {
  pg::Executor& db = DBFromContext(ctx, *db_);
  // The department's own row is already written: when its new path lies below the old one (a code
  // holding a dot), it would otherwise be rewritten a second time.
  auto res = db.Query(
      "UPDATE departments SET path = $1::ltree || subpath(path, nlevel($2::ltree)) "
      "WHERE path <@ $3::ltree AND path != $4::ltree AND id != $5::uuid",
      newPath, oldPath, oldPath, oldPath, selfID);
  // This is the number of descendant rows whose path was rewritten; 0 when the department has
  // none.
  return res.Affected();
}

void DepartmentRepositoryImpl::LockTree(const appctx::Context& ctx) {
  // Transaction-scoped advisory lock; the key is this table's own (the text's hash).
  DBFromContext(ctx, *db_).Query("SELECT pg_advisory_xact_lock(hashtext('departments.path'))");
}

std::shared_ptr<DepartmentRepositoryImpl> NewDepartmentRepository(std::shared_ptr<pg::Pool> db) {
  return std::make_shared<DepartmentRepositoryImpl>(std::move(db));
}

}  // namespace repository
