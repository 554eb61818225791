#pragma once
// The `labels` catalogue. Always runs on the pool, never on a transaction the context carries.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "appcontext/context.hpp"
#include "entities/reference.hpp"
#include "platform/pg/pg.hpp"

namespace repository {

class LabelRepositoryImpl {
 public:
  explicit LabelRepositoryImpl(std::shared_ptr<pg::Pool> db) : db_(std::move(db)) {}
  virtual ~LabelRepositoryImpl() = default;

  // Inserts the record (both times = now); fills in the generated id and the times.
  virtual void Create(const appctx::Context& ctx, entities::Label& l);
  // Writes the given fields (unset optionals stay as they are) and updated_at = now.
  virtual void Update(const appctx::Context& ctx, const crypto::Uuid& id, const std::optional<std::string>& name,
                      const std::optional<std::string>& color);
  virtual void Delete(const appctx::Context& ctx, const crypto::Uuid& id);
  // Ordered by name (then id).
  virtual std::vector<entities::Label> List(const appctx::Context& ctx);
  // util::NotFound when no row.
  virtual entities::Label Get(const appctx::Context& ctx, const crypto::Uuid& id);

 private:
  std::shared_ptr<pg::Pool> db_;
};

std::shared_ptr<LabelRepositoryImpl> NewLabelRepository(std::shared_ptr<pg::Pool> db);

}  // namespace repository
