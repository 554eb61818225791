/*
 * Reads and writes users together with their profile and department relations, and looks up a
 * user's roles and permissions. UserSelect builds every user query from one column list. That list
 * left-joins the profile and folds active memberships into a JSON column. ScanUser turns such a
 * row back into entities::User, using ScanProfile for the p_ columns and ScanDepartments for the
 * JSON. BuildFilter numbers the placeholders for the filtered listing, which appends LIMIT and
 * OFFSET after them. Create and UpdateDepartments use the context's executor; the other methods
 * query the pool directly.
 */
#include "repository/user_repository.hpp"

#include <algorithm>
#include <initializer_list>
#include <string_view>
#include <boost/json.hpp>
#include <unordered_set>

#include "repository/rbac_repository.hpp"
#include "repository/user_profile_repository.hpp"
#include "repository/tx_manager.hpp"
#include "util/error.hpp"

namespace repository {

namespace {

// A user with its profile (p_* columns, all null when there is none) and its active memberships'
// departments as a JSON array ordered by path, then id (null when none). The password hash is read
// only where a password is checked (kWithPasswordHash).
constexpr const char* kUserColumns = R"(u.id, u.name, u.username, u.email, u.is_active,
       u.created_at, u.updated_at,
       p.user_id AS p_user_id, p.full_name AS p_full_name, p.display_name AS p_display_name,
       p.phone AS p_phone, p.avatar_url AS p_avatar_url, p.job_title AS p_job_title,
       p.employee_no AS p_employee_no, p.bio AS p_bio, p.timezone AS p_timezone, p.locale AS p_locale,
       p.preferences AS p_preferences, p.notification_prefs AS p_notification_prefs,
       p.last_seen_at AS p_last_seen_at, p.created_at AS p_created_at, p.updated_at AS p_updated_at,
       (SELECT json_agg(json_build_object('id', d.id, 'name', d.name, 'code', coalesce(d.code, ''),
                                          'path', d.path::text, 'created_at', d.created_at,
                                          'updated_at', d.updated_at) ORDER BY d.path, d.id)
          FROM user_department ud JOIN departments d ON d.id = ud.department_id
         WHERE ud.user_id = u.id AND ud.removed_at IS NULL) AS u_departments)";

// The LEFT JOIN keeps users who have no profile; their p_ columns come back null, which ScanUser
// detects through p_user_id.
constexpr const char* kUserFrom = " FROM users u LEFT JOIN user_profiles p ON p.user_id = u.id";

// Chooses whether password_hash is selected and read back. UserSelect and ScanUser must be given
// the same value so the scanner reads exactly the columns the query fetched.
enum class Hash { kWithout, kWith };

// "SELECT <user columns> FROM users u LEFT JOIN user_profiles p ..." followed by the given parts.
std::string UserSelect(std::initializer_list<std::string_view> tail, Hash hash = Hash::kWithout) {
  std::string sql;
  sql.reserve(1600);
  sql.append("SELECT ").append(kUserColumns);
  if (hash == Hash::kWith) sql.append(", u.password_hash");
  sql.append(kUserFrom);
  // Parts are appended verbatim in order, so each must carry its own leading space, as " WHERE
  // ..." does.
  for (auto part : tail) sql.append(part);
  return sql;
}

util::Time JsonTime(const boost::json::object& o, std::string_view key) {
  const auto* v = o.if_contains(key);
  // A missing or non-string value gives the zero time; a string that is not RFC 3339 throws
  // util::Error naming it.
  if (v == nullptr || !v->is_string()) return util::Time::Zero();
  auto t = util::Time::ParseRfc3339(std::string_view(v->as_string()));
  if (!t) throw util::Error("malformed department time: " + std::string(v->as_string()));
  return *t;
}

std::string JsonStr(const boost::json::object& o, std::string_view key) {
  const auto* v = o.if_contains(key);
  if (v == nullptr || !v->is_string()) return "";
  return std::string(v->as_string());
}

std::vector<entities::Department> ScanDepartments(const pg::Row& row) {
  std::vector<entities::Department> out;
  // u_departments is null when the user has no active membership, since json_agg over no rows
  // gives null; that yields an empty list.
  auto text = row.OptStr("u_departments");
  if (!text) return out;
  boost::json::value v = boost::json::parse(*text);
  if (!v.is_array()) return out;
  for (const auto& e : v.as_array()) {
    if (!e.is_object()) continue;
    const auto& o = e.as_object();
    entities::Department d;
    // An id that does not parse becomes the nil uuid instead of throwing.
    d.ID = crypto::Uuid::ParseOrNil(JsonStr(o, "id"));
    d.Name = JsonStr(o, "name");
    d.Code = JsonStr(o, "code");
    d.Path = JsonStr(o, "path");
    d.CreatedAt = JsonTime(o, "created_at");
    d.UpdatedAt = JsonTime(o, "updated_at");
    out.push_back(std::move(d));
  }
  return out;
}

entities::User ScanUser(const pg::Row& row, Hash hash = Hash::kWithout) {
  entities::User u;
  u.ID = row.Uuid("id");
  u.Name = row.Str("name");
  u.Username = row.Str("username");
  u.Email = row.Str("email");
  if (hash == Hash::kWith) u.PasswordHash = row.Str("password_hash");
  u.IsActive = row.Bool("is_active");
  u.CreatedAt = row.Time("created_at");
  u.UpdatedAt = row.Time("updated_at");
  // A null p_user_id means the LEFT JOIN found no profile, so Profile stays unset.
  if (!row.IsNull("p_user_id")) u.Profile = ScanProfile(row, "p_");
  u.Departments = ScanDepartments(row);
  return u;
}

// The WHERE/JOIN part of the filtered list, with its parameters.
struct Filter {
  std::string joins;
  std::string where;
  pg::Params params;

  // Gives the placeholder for the parameter about to be pushed, so it must be called before the
  // push: with two parameters held it returns "$3".
  std::string Next() { return "$" + std::to_string(params.size() + 1); }
};

Filter BuildFilter(const std::string& search, const std::string& roleCode, std::optional<bool> isActive) {
  Filter f;
  std::vector<std::string> conds;
  if (!search.empty()) {
    std::string n = f.Next();
    f.params.push_back(pg::ToParam("%" + search + "%"));
    // One placeholder serves both ILIKE tests; a search of "ann" binds "%ann%".
    conds.push_back("(u.name ILIKE " + n + " OR u.email ILIKE " + n + ")");
  }
  if (isActive) {
    std::string n = f.Next();
    f.params.push_back(pg::ToParam(*isActive));
    conds.push_back("u.is_active = " + n);
  }
  if (!roleCode.empty()) {
    // These inner joins keep only users holding an active assignment of a role whose code matches.
    f.joins =
        " JOIN user_role ur ON ur.user_id = u.id AND ur.removed_at IS NULL"
        " JOIN roles r ON r.id = ur.role_id";
    std::string n = f.Next();
    f.params.push_back(pg::ToParam(roleCode));
    conds.push_back("r.code = " + n);
  }
  // Conditions join in the order search, is_active, role, which matches the order of their
  // parameters; with none, where stays empty.
  for (std::size_t i = 0; i < conds.size(); ++i) f.where += (i == 0 ? " WHERE " : " AND ") + conds[i];
  return f;
}

}  // namespace

bool UserRepositoryImpl::Create(const appctx::Context& ctx, entities::User& user) {
  // A nil id is replaced by a random one and written back, so the caller learns the new id.
  if (user.ID.IsNil()) user.ID = crypto::Uuid::Random();
  util::Time now = util::Time::Now();
  if (user.CreatedAt.IsZero()) user.CreatedAt = now;
  if (user.UpdatedAt.IsZero()) user.UpdatedAt = now;
  // Returns true only if the row was inserted. A conflict on email gives false, but the id and
  // timestamps filled above stay in user.
  pg::Executor& db = DBFromContext(ctx, *db_);
  // A concurrent insert of the same e-mail is waited for; once it has committed, nothing is written.
  return db.Query(
               "INSERT INTO users (id, name, username, email, password_hash, is_active, created_at, updated_at) "
               "VALUES ($1, $2, $3, $4, $5, $6, $7, $8) ON CONFLICT (email) DO NOTHING",
               user.ID, user.Name, user.Username, user.Email, pg::Secret{user.PasswordHash}, user.IsActive,
               user.CreatedAt, user.UpdatedAt)
             .Affected() == 1;
}

entities::User UserRepositoryImpl::GetByID(const appctx::Context&, const crypto::Uuid& id) {
  // Runs on the pool, so a user created in a transaction that is still open is not visible here.
  pg::Result r = db_->QueryOne(UserSelect({" WHERE u.id = $1 ORDER BY u.id LIMIT 1"}), id);
  return ScanUser(r[0]);
}

entities::User UserRepositoryImpl::GetByIDWithDepartments(const appctx::Context& ctx, const crypto::Uuid& id) {
  // Same result as GetByID, since the shared column list already loads departments.
  return GetByID(ctx, id);
}

entities::User UserRepositoryImpl::GetByEmail(const appctx::Context&, const std::string& email) {
  // The only user read that selects password_hash, passing Hash::kWith to both the query builder
  // and the scanner.
  pg::Result r = db_->QueryOne(UserSelect({" WHERE u.email = $1 ORDER BY u.id LIMIT 1"}, Hash::kWith), email);
  return ScanUser(r[0], Hash::kWith);
}

std::string UserRepositoryImpl::GetPasswordHash(const appctx::Context&, const crypto::Uuid& id) {
  return db_->QueryOne("SELECT password_hash FROM users WHERE id = $1", id)[0].Str(0);
}

void UserRepositoryImpl::UpdatePassword(const appctx::Context&, const crypto::Uuid& id,
                                        const std::string& passwordHash) {
  // updated_at is set together with the hash; an unknown id changes no row and reports nothing.
  db_->Query("UPDATE users SET password_hash = $1, updated_at = $2 WHERE id = $3", pg::Secret{passwordHash},
             util::Time::Now(), id);
}

std::vector<entities::Role> UserRepositoryImpl::GetRolesByUserID(const appctx::Context&, const crypto::Uuid& userID) {
  // Ordered by assignment time, so the earliest active assignment comes first, with ties broken by
  // role id.
  pg::Result r = db_->Query(
      "SELECT r.* FROM roles AS r "
      "JOIN user_role ur ON ur.role_id = r.id AND ur.removed_at IS NULL "
      "WHERE ur.user_id = $1 ORDER BY ur.assigned_at, r.id",
      userID);
  std::vector<entities::Role> out;
  out.reserve(r.Size());
  for (auto row : r) out.push_back(ScanRole(row));
  return out;
}

std::vector<entities::Permission> UserRepositoryImpl::GetPermissionsByUserID(const appctx::Context&,
                                                                              const crypto::Uuid& userID) {
  // DISTINCT collapses a permission reached through several roles into one row; the join on roles
  // keeps only assignments whose role row exists.
  pg::Result r = db_->Query(
      "SELECT DISTINCT p.* FROM permissions AS p "
      "JOIN role_permissions rp ON rp.permission_id = p.id "
      "JOIN user_role ur ON ur.role_id = rp.role_id AND ur.removed_at IS NULL "
      "JOIN roles ro ON ro.id = ur.role_id "
      "WHERE ur.user_id = $1 ORDER BY p.code, p.id",
      userID);
  std::vector<entities::Permission> out;
  out.reserve(r.Size());
  for (auto row : r) out.push_back(ScanPermission(row));
  return out;
}

std::unordered_map<crypto::Uuid, std::vector<entities::Role>> UserRepositoryImpl::GetRolesByUserIDs(
    const appctx::Context&, const std::vector<crypto::Uuid>& userIDs) {
  std::unordered_map<crypto::Uuid, std::vector<entities::Role>> out;
  if (userIDs.empty()) return out;
  // One query covers all ids. Only id, name and code are selected, so the other Role fields stay
  // default.
  pg::Result r = db_->Query(
      "SELECT ur.user_id, r.id AS role_id, r.name, r.code FROM user_role AS ur "
      "JOIN roles r ON r.id = ur.role_id "
      "WHERE ur.removed_at IS NULL AND ur.user_id = ANY($1::uuid[]) "
      "ORDER BY ur.user_id, ur.assigned_at, r.id",
      userIDs);
  for (auto row : r) {
    entities::Role role;
    role.ID = row.Uuid("role_id");
    role.Name = row.Str("name");
    role.Code = row.Str("code");
    // Users with no active role get no map entry, not an empty vector.
    out[row.Uuid("user_id")].push_back(std::move(role));
  }
  return out;
}

processor::UserRepository::Page UserRepositoryImpl::ListWithFilters(const appctx::Context&, const std::string& search,
                                                                    const std::string& roleCode,
                                                                    std::optional<bool> isActive, std::int64_t limit,
                                                                    std::int64_t offset) {
  Filter f = BuildFilter(search, roleCode, isActive);
  Page page;
  // The count uses the same joins, conditions and parameters as the page query, without the
  // profile join.
  pg::Result c = db_->Exec("SELECT count(*) AS n FROM users u" + f.joins + f.where, f.params);
  page.Total = c.Empty() ? 0 : c[0].Int("n");

  // Copies the filter parameters so LIMIT and OFFSET take the next numbers: with search and role
  // set, LIMIT is $3 and OFFSET is $4.
  pg::Params params = f.params;
  std::string sql = UserSelect({f.joins, f.where, " ORDER BY u.created_at, u.id"});
  // A negative limit leaves LIMIT out, so every row after the offset is returned.
  if (limit >= 0) {
    params.push_back(pg::ToParam(static_cast<long long>(limit)));
    sql += " LIMIT $" + std::to_string(params.size());
  }
  // A negative offset is clamped to 0, and OFFSET is always emitted.
  params.push_back(pg::ToParam(static_cast<long long>(std::max<std::int64_t>(offset, 0))));
  sql += " OFFSET $" + std::to_string(params.size());
  pg::Result r = db_->Exec(sql, params);
  page.Users.reserve(r.Size());
  for (auto row : r) page.Users.push_back(ScanUser(row));
  return page;
}

void UserRepositoryImpl::UpdateDepartments(const appctx::Context& ctx, const crypto::Uuid& userID,
                                           const std::vector<entities::Department>& departments) {
  pg::Executor& db = DBFromContext(ctx, *db_);
  // Duplicates are dropped while first-seen order is kept: [A, B, A] becomes [A, B], and the check
  // below compares against 2.
  std::vector<crypto::Uuid> ids;
  std::unordered_set<crypto::Uuid> seen;
  for (const auto& d : departments) {
    if (seen.insert(d.ID).second) ids.push_back(d.ID);
  }
  // Every id must name a department: a membership of nothing is refused before anything is written.
  if (!ids.empty()) {
    pg::Result found = db.Query("SELECT count(*) AS n FROM departments WHERE id = ANY($1::uuid[])", ids);
    // If one of three distinct ids names no department, n is 2 and util::NotFound is thrown before
    // the delete.
    if (found.Empty() || found[0].Int("n") != static_cast<std::int64_t>(ids.size())) throw util::NotFound();
  }
  // Deletes every membership row of the user, including rows with removed_at set. An empty list
  // leaves the user with none and does not touch updated_at.
  db.Query("DELETE FROM user_department WHERE user_id = $1", userID);
  if (ids.empty()) return;
  db.Query(
      "INSERT INTO user_department (user_id, department_id) SELECT $1, unnest($2::uuid[]) "
      "ON CONFLICT DO NOTHING",
      userID, ids);
  db.Query("UPDATE users SET updated_at = $1 WHERE id = $2", util::Time::Now(), userID);
}

std::vector<entities::User> GetUsersWithProfilesByIDs(pg::Executor& db, const std::vector<crypto::Uuid>& ids) {
  std::vector<entities::User> out;
  if (ids.empty()) return out;
  // Runs on the given executor, so a caller inside a transaction sees its own uncommitted users.
  // Ids with no user are simply absent from the result.
  pg::Result r = db.Query(UserSelect({" WHERE u.id = ANY($1::uuid[]) ORDER BY u.id"}), ids);
  out.reserve(r.Size());
  for (auto row : r) out.push_back(ScanUser(row));
  return out;
}

std::shared_ptr<UserRepositoryImpl> NewUserRepository(std::shared_ptr<pg::Pool> db) {
  return std::make_shared<UserRepositoryImpl>(std::move(db));
}

}  // namespace repository
