#pragma once
// The `titles` catalogue (job titles). Always runs on the pool.
#include <memory>
#include <vector>

#include "appcontext/context.hpp"
#include "entities/title.hpp"
#include "platform/pg/pg.hpp"

namespace repository {

class TitleRepository {
 public:
  explicit TitleRepository(std::shared_ptr<pg::Pool> db) : db_(std::move(db)) {}
  virtual ~TitleRepository() = default;

  // Every title, ordered by name (then id).
  virtual std::vector<entities::Title> ListAll(const appctx::Context& ctx);

 private:
  std::shared_ptr<pg::Pool> db_;
};

std::shared_ptr<TitleRepository> NewTitleRepository(std::shared_ptr<pg::Pool> db);

}  // namespace repository
