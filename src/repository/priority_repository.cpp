/*
 * Stores and reads rows of the priorities table on the repository's pool. Create inserts a row and
 * takes back the generated id, and Update writes only the given columns through ColumnUpdate. The
 * three readers share one column list and one row mapper, so every read yields the same fields.
 */
#include "repository/priority_repository.hpp"

#include "repository/column_update.hpp"
#include "util/strings.hpp"

namespace repository {

namespace {

using util::Cat;

// Scan reads exactly these columns by name, so a column added here needs a matching line in Scan.
constexpr const char* kColumns = "id, name, level, created_at, updated_at";

entities::Priority Scan(const pg::Row& r) {
  entities::Priority p;
  p.ID = r.Uuid("id");
  p.Name = r.Str("name");
  p.Level = r.Int("level");
  p.CreatedAt = r.Time("created_at");
  p.UpdatedAt = r.Time("updated_at");
  return p;
}
}  // namespace

void PriorityRepositoryImpl::Create(const appctx::Context& /*ctx*/, entities::Priority& p) {
  // One clock reading fills both created_at and updated_at, and the same value is copied into p,
  // so the object matches the stored row without reading it back.
  util::Time now = util::Time::Now();
  auto res = db_->QueryOne(
      "INSERT INTO priorities (name, level, created_at, updated_at) VALUES ($1, $2, $3, $4) RETURNING id", p.Name,
      static_cast<long long>(p.Level), now, now);
  p.ID = res[0].Uuid("id");
  p.CreatedAt = now;
  p.UpdatedAt = now;
}

void PriorityRepositoryImpl::Update(const appctx::Context& /*ctx*/, const crypto::Uuid& id,
                                    const std::optional<std::string>& name, const std::optional<std::int64_t>& level) {
  ColumnUpdate("priorities", id).SetIf("name", name).SetIf("level", level).Exec(*db_);
}

void PriorityRepositoryImpl::Delete(const appctx::Context& /*ctx*/, const crypto::Uuid& id) {
  db_->Query("DELETE FROM priorities WHERE id = $1", id);
}

std::vector<entities::Priority> PriorityRepositoryImpl::List(const appctx::Context& /*ctx*/) {
  auto res = db_->Query(Cat("SELECT ", kColumns, " FROM priorities ORDER BY level ASC, id ASC"));
  std::vector<entities::Priority> out;
  out.reserve(res.Size());
  for (auto row : res) out.push_back(Scan(row));
  return out;
}

entities::Priority PriorityRepositoryImpl::Get(const appctx::Context& /*ctx*/, const crypto::Uuid& id) {
  auto res = db_->QueryOne(Cat("SELECT ", kColumns, " FROM priorities WHERE id = $1 ORDER BY id LIMIT 1"), id);
  return Scan(res[0]);
}

std::unordered_map<crypto::Uuid, entities::Priority> PriorityRepositoryImpl::GetByIDs(
    const appctx::Context& /*ctx*/, const std::vector<crypto::Uuid>& ids) {
  std::unordered_map<crypto::Uuid, entities::Priority> out;
  if (ids.empty()) return out;
  // ANY takes all the ids as one uuid array. An id listed twice still matches its row only once,
  // and ids without a row are simply absent from the map.
  auto res = db_->Query(Cat("SELECT ", kColumns, " FROM priorities WHERE id = ANY($1::uuid[])"), ids);
  for (auto row : res) {
    auto p = Scan(row);
    out.emplace(p.ID, std::move(p));
  }
  return out;
}

std::shared_ptr<PriorityRepositoryImpl> NewPriorityRepository(std::shared_ptr<pg::Pool> db) {
  return std::make_shared<PriorityRepositoryImpl>(std::move(db));
}

}  // namespace repository
