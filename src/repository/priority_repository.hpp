#pragma once
// The `priorities` catalogue. Always runs on the pool, never on a transaction the context carries.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "appcontext/context.hpp"
#include "entities/reference.hpp"
#include "platform/pg/pg.hpp"

namespace repository {

class PriorityRepositoryImpl {
 public:
  explicit PriorityRepositoryImpl(std::shared_ptr<pg::Pool> db) : db_(std::move(db)) {}
  virtual ~PriorityRepositoryImpl() = default;

  virtual void Create(const appctx::Context& ctx, entities::Priority& p);
  // Writes the given fields (unset optionals stay as they are) and updated_at = now.
  virtual void Update(const appctx::Context& ctx, const crypto::Uuid& id, const std::optional<std::string>& name,
                      const std::optional<std::int64_t>& level);
  virtual void Delete(const appctx::Context& ctx, const crypto::Uuid& id);
  // Ordered by level (then id).
  virtual std::vector<entities::Priority> List(const appctx::Context& ctx);
  // util::NotFound when no row.
  virtual entities::Priority Get(const appctx::Context& ctx, const crypto::Uuid& id);
  // The rows with those ids by id; ids without a row are missing. An empty list runs no query.
  virtual std::unordered_map<crypto::Uuid, entities::Priority> GetByIDs(const appctx::Context& ctx,
                                                                        const std::vector<crypto::Uuid>& ids);

 private:
  std::shared_ptr<pg::Pool> db_;
};

std::shared_ptr<PriorityRepositoryImpl> NewPriorityRepository(std::shared_ptr<pg::Pool> db);

}  // namespace repository
