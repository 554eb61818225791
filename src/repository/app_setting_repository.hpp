#pragma once
// The `app_settings` table. Runs on the transaction the context carries, else on the pool.
#include <memory>
#include <string>
#include <vector>

#include "appcontext/context.hpp"
#include "entities/app_setting.hpp"
#include "platform/pg/pg.hpp"

namespace repository {

class AppSettingRepository {
 public:
  explicit AppSettingRepository(std::shared_ptr<pg::Pool> db) : db_(std::move(db)) {}
  virtual ~AppSettingRepository() = default;

  // The setting with the key; util::NotFound when there is none. A stored value that is not a
  // JSON object fails the read; JSON null and SQL NULL read as an empty map.
  virtual entities::AppSetting Get(const appctx::Context& ctx, const std::string& key);
  // Inserts the setting or overwrites its value (and updated_at).
  virtual void Upsert(const appctx::Context& ctx, const std::string& key, const entities::JSONB& value);
  // Makes sure the row exists (a new one gets the column default) and reads it under a row
  // lock that lasts until the context's transaction ends. Same read rules as Get.
  virtual entities::AppSetting GetForUpdate(const appctx::Context& ctx, const std::string& key);
  // The departments of INCOMING_LETTER_DEPARTMENT_RECIPIENTS. A missing setting, or one whose
  // "department_ids" is not a list of UUID texts, gives none (and a warning in the log); any
  // other read failure is thrown.
  virtual std::vector<crypto::Uuid> GetDepartmentRecipients(const appctx::Context& ctx);

 private:
  std::shared_ptr<pg::Pool> db_;
};

std::shared_ptr<AppSettingRepository> NewAppSettingRepository(std::shared_ptr<pg::Pool> db);

}  // namespace repository
