/*
 * Reads the whole titles table on the pool and maps each row to a title. Code and description are
 * kept optional, so a null stays distinct from an empty text.
 */
#include "repository/title_repository.hpp"

namespace repository {

std::vector<entities::Title> TitleRepository::ListAll(const appctx::Context& /*ctx*/) {
  auto res = db_->Query(
      "SELECT id, name, code, description, created_at, updated_at FROM titles ORDER BY name ASC, id ASC");
  std::vector<entities::Title> out;
  // Reserving the row count up front avoids regrowth while the rows are copied.
  out.reserve(res.Size());
  for (auto row : res) {
    entities::Title t;
    t.ID = row.Uuid("id");
    t.Name = row.Str("name");
    t.Code = row.OptStr("code");
    t.Description = row.OptStr("description");
    t.CreatedAt = row.Time("created_at");
    t.UpdatedAt = row.Time("updated_at");
    out.push_back(std::move(t));
  }
  return out;
}

std::shared_ptr<TitleRepository> NewTitleRepository(std::shared_ptr<pg::Pool> db) {
  return std::make_shared<TitleRepository>(std::move(db));
}

}  // namespace repository
