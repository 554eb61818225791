#pragma once
// The `disposition_actions` catalogue. Always runs on the pool, never on a transaction the context
// carries.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "appcontext/context.hpp"
#include "entities/reference.hpp"
#include "platform/pg/pg.hpp"

namespace repository {

// Fields a disposition-action update writes; unset ones stay as they are.
struct DispositionActionUpdate {
  std::optional<std::string> Code, Label, Description;
  std::optional<bool> RequiresNote;
  std::optional<std::string> GroupName;
  std::optional<std::int64_t> SortOrder;
  std::optional<bool> IsActive;
};

// A row of `disposition_actions` whose columns carry `prefix` before their names (a join's
// "a_id", "a_code", ...; no prefix for the table's own rows).
entities::DispositionAction ScanDispositionAction(const pg::Row& r, const std::string& prefix = "");

class DispositionActionRepositoryImpl {
 public:
  explicit DispositionActionRepositoryImpl(std::shared_ptr<pg::Pool> db) : db_(std::move(db)) {}
  virtual ~DispositionActionRepositoryImpl() = default;

  virtual void Create(const appctx::Context& ctx, entities::DispositionAction& a);
  virtual void Update(const appctx::Context& ctx, const crypto::Uuid& id, const DispositionActionUpdate& u);
  virtual void Delete(const appctx::Context& ctx, const crypto::Uuid& id);
  // Ordered by sort order (rows without one last), then label, then id.
  virtual std::vector<entities::DispositionAction> List(const appctx::Context& ctx);
  // util::NotFound when no row.
  virtual entities::DispositionAction Get(const appctx::Context& ctx, const crypto::Uuid& id);

 private:
  std::shared_ptr<pg::Pool> db_;
};

std::shared_ptr<DispositionActionRepositoryImpl> NewDispositionActionRepository(std::shared_ptr<pg::Pool> db);

}  // namespace repository
