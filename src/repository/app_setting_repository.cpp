/*
 * Reads and writes the app_settings table, where each text key holds one JSONB value. Every method
 * gets its executor from DBFromContext, so it joins the transaction the context carries or else
 * uses the pool. Get and GetForUpdate both turn their row into an AppSetting through Scan.
 * GetDepartmentRecipients builds on Get and decodes one setting into department UUIDs, turning a
 * missing or unreadable setting into an empty list.
 */
#include "repository/app_setting_repository.hpp"

#include <boost/json.hpp>

#include "logger/logger.hpp"
#include "platform/json/json.hpp"
#include "repository/tx_manager.hpp"

namespace repository {

namespace {

// Both SELECTs splice this list in, and it must name every column that Scan reads.
constexpr const char* kColumns = "key, value, created_at, updated_at";

entities::AppSetting Scan(const pg::Row& row) {
  entities::AppSetting s;
  s.Key = row.Str("key");
  s.Value = entities::JSONB::FromRow(row, "value");
  // When the stored value is JSON null or SQL NULL, map is left empty. Putting an empty object in
  // its place lets callers dereference map without a check, as GetDepartmentRecipients does.
  if (!s.Value.map) s.Value.map = boost::json::object();
  s.CreatedAt = row.Time("created_at");
  s.UpdatedAt = row.Time("updated_at");
  return s;
}

}  // namespace

entities::AppSetting AppSettingRepository::Get(const appctx::Context& ctx, const std::string& key) {
  pg::Executor& db = DBFromContext(ctx, *db_);
  // When no row matches, the not-found error is thrown out of this call, so r[0] is only read when
  // a row was found.
  pg::Result r = db.QueryOne(std::string("SELECT ") + kColumns + " FROM app_settings WHERE key = $1 LIMIT 1", key);
  return Scan(r[0]);
}

void AppSettingRepository::Upsert(const appctx::Context& ctx, const std::string& key, const entities::JSONB& value) {
  pg::Executor& db = DBFromContext(ctx, *db_);
  // On an existing key only value and updated_at are replaced; created_at keeps its first value.
  db.Query(
      "INSERT INTO app_settings(key, value) VALUES($1, $2::jsonb) "
      "ON CONFLICT(key) DO UPDATE SET value = EXCLUDED.value, updated_at = CURRENT_TIMESTAMP",
      key, value.Value());
}

entities::AppSetting AppSettingRepository::GetForUpdate(const appctx::Context& ctx, const std::string& key) {
  pg::Executor& db = DBFromContext(ctx, *db_);
  // The insert runs first so that the SELECT ... FOR UPDATE below always finds a row to lock, even
  // for a key that was never set. Without it, an unknown key would end in not-found instead of a
  // locked default row.
  db.Query("INSERT INTO app_settings(key) VALUES($1) ON CONFLICT(key) DO NOTHING", key);
  pg::Result r =
      db.QueryOne(std::string("SELECT ") + kColumns + " FROM app_settings WHERE key = $1 FOR UPDATE", key);
  return Scan(r[0]);
}

std::vector<crypto::Uuid> AppSettingRepository::GetDepartmentRecipients(const appctx::Context& ctx) {
  const std::string key = entities::kIncomingLetterDepartmentRecipients;
  entities::AppSetting setting;
  try {
    setting = Get(ctx, key);
  } catch (const std::exception& e) {
    // Only not-found becomes an empty list. Connection and query errors are rethrown to the
    // caller.
    if (!util::IsNotFound(e)) throw;
    logger::FromContext(ctx).WithField("key", key).Warn(
        "AppSettingRepository::GetDepartmentRecipients -> setting " + key + " is missing: no department recipients");
    return {};
  }
  entities::DepartmentRecipientsSetting decoded;
  try {
    // The value is decoded as the setting record: keys match without regard to case, a null
    // or missing list means no departments, and one element that is not a UUID text fails it all.
    auto body = json::Body::FromValue(boost::json::value(*setting.Value.map));
    decoded.DepartmentIDs = body.UuidList("department_ids").value_or(std::vector<crypto::Uuid>{});
  } catch (const std::exception& e) {
    logger::FromContext(ctx).WithField("key", key).WithError(e).Warn(
        "AppSettingRepository::GetDepartmentRecipients -> setting " + key +
        " cannot be read as a list of department ids: no department recipients");
    return {};
  }
  return decoded.DepartmentIDs;
}

std::shared_ptr<AppSettingRepository> NewAppSettingRepository(std::shared_ptr<pg::Pool> db) {
  return std::make_shared<AppSettingRepository>(std::move(db));
}

}  // namespace repository
