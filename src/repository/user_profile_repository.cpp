/*
 * Maps the user_profiles table to entities::UserProfile. ScanProfile turns a result row into a
 * profile, including joined rows whose columns carry a prefix. GetByUserID reads one row on the
 * pool, while Create and Update write on the executor DBFromContext chooses. Create fills defaults
 * into empty fields before inserting, so every row it stores has a timezone, a locale, both JSON
 * maps and both timestamps.
 */
#include "repository/user_profile_repository.hpp"

#include "repository/tx_manager.hpp"
#include "util/error.hpp"

namespace repository {

namespace {

constexpr const char* kSelectByUser =
    "SELECT user_id, full_name, display_name, phone, avatar_url, job_title, employee_no, bio, timezone, locale, "
    "preferences, notification_prefs, last_seen_at, created_at, updated_at "
    "FROM user_profiles WHERE user_id = $1 ORDER BY user_id LIMIT 1";

constexpr const char* kDefaultTimezone = "Asia/Jakarta";
constexpr const char* kDefaultLocale = "id-ID";

}  // namespace

entities::UserProfile ScanProfile(const pg::Row& row, std::string_view prefix) {
  // Each column name is prefix plus name, so with prefix "p_" the full name is read from
  // p_full_name, as the user query aliases it.
  auto col = [&](std::string_view name) { return std::string(prefix).append(name); };
  entities::UserProfile p;
  p.UserID = row.Uuid(col("user_id"));
  p.FullName = row.Str(col("full_name"));
  p.DisplayName = row.OptStr(col("display_name"));
  p.Phone = row.OptStr(col("phone"));
  p.AvatarURL = row.OptStr(col("avatar_url"));
  p.JobTitle = row.OptStr(col("job_title"));
  p.EmployeeNo = row.OptStr(col("employee_no"));
  p.Bio = row.OptStr(col("bio"));
  p.Timezone = row.Str(col("timezone"));
  p.Locale = row.Str(col("locale"));
  p.Preferences = entities::JSONB::FromRow(row, col("preferences"));
  p.NotificationPrefs = entities::JSONB::FromRow(row, col("notification_prefs"));
  p.LastSeenAt = row.OptTime(col("last_seen_at"));
  p.CreatedAt = row.Time(col("created_at"));
  p.UpdatedAt = row.Time(col("updated_at"));
  return p;
}


entities::UserProfile UserProfileRepository::GetByUserID(const appctx::Context&, const crypto::Uuid& userID) {
  // Reads on the pool even when the context carries a transaction, so a profile inserted in a
  // transaction that has not yet committed is not seen here.
  pg::Result r = db_->QueryOne(kSelectByUser, userID);
  return ScanProfile(r[0]);
}

bool UserProfileRepository::Create(const appctx::Context& ctx, entities::UserProfile& profile) {
  // Defaults apply only to empty fields: a profile with Locale "en-US" keeps it, while one with ""
  // gets kDefaultLocale.
  if (profile.Timezone.empty()) profile.Timezone = kDefaultTimezone;
  if (profile.Locale.empty()) profile.Locale = kDefaultLocale;
  if (!profile.Preferences.map) profile.Preferences.map = boost::json::object();
  if (!profile.NotificationPrefs.map) profile.NotificationPrefs.map = boost::json::object();
  // One clock reading serves both timestamps, so a new profile has CreatedAt equal to UpdatedAt.
  util::Time now = util::Time::Now();
  if (profile.CreatedAt.IsZero()) profile.CreatedAt = now;
  if (profile.UpdatedAt.IsZero()) profile.UpdatedAt = now;
  pg::Executor& db = DBFromContext(ctx, *db_);
  // Returns false, with nothing written, when this user_id already has a profile, because ON
  // CONFLICT DO NOTHING affects zero rows.
  return db.Query(
               "INSERT INTO user_profiles (user_id, full_name, display_name, phone, avatar_url, job_title, employee_no, "
               "bio, timezone, locale, preferences, notification_prefs, created_at, updated_at) "
               "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11::jsonb, $12::jsonb, $13, $14) "
               "ON CONFLICT (user_id) DO NOTHING",
               profile.UserID, profile.FullName, profile.DisplayName, profile.Phone, profile.AvatarURL,
               profile.JobTitle, profile.EmployeeNo, profile.Bio, profile.Timezone, profile.Locale,
               profile.Preferences.Value(), profile.NotificationPrefs.Value(), profile.CreatedAt, profile.UpdatedAt)
             .Affected() == 1;
}

void UserProfileRepository::Update(const appctx::Context& ctx, entities::UserProfile& profile) {
  // The new stamp goes into the caller's profile as well as the row. An unknown user_id updates no
  // row and reports nothing.
  profile.UpdatedAt = util::Time::Now();
  pg::Executor& db = DBFromContext(ctx, *db_);
  db.Query(
      "UPDATE user_profiles SET full_name = $2, display_name = $3, phone = $4, avatar_url = $5, job_title = $6, "
      "employee_no = $7, bio = $8, timezone = $9, locale = $10, preferences = $11::jsonb, "
      "notification_prefs = $12::jsonb, updated_at = $13 WHERE user_id = $1",
      profile.UserID, profile.FullName, profile.DisplayName, profile.Phone, profile.AvatarURL, profile.JobTitle,
      profile.EmployeeNo, profile.Bio, profile.Timezone, profile.Locale, profile.Preferences.Value(),
      profile.NotificationPrefs.Value(), profile.UpdatedAt);
}

std::shared_ptr<UserProfileRepository> NewUserProfileRepository(std::shared_ptr<pg::Pool> db) {
  return std::make_shared<UserProfileRepository>(std::move(db));
}

}  // namespace repository
