/*
 * Reads and writes the `labels` catalogue, a name with an optional colour. Each method goes
 * straight to the pool in db_ and ignores the context, so nothing joins a caller's transaction.
 * Create lets the database pick the id, Update writes only the fields given, and List and Get
 * decode rows with Scan.
 */
#include "repository/label_repository.hpp"

#include "repository/column_update.hpp"
#include "util/strings.hpp"

namespace repository {

namespace {

using util::Cat;

constexpr const char* kColumns = "id, name, color, created_at, updated_at";

entities::Label Scan(const pg::Row& r) {
  entities::Label l;
  l.ID = r.Uuid("id");
  l.Name = r.Str("name");
  l.Color = r.OptStr("color");
  l.CreatedAt = r.Time("created_at");
  l.UpdatedAt = r.Time("updated_at");
  return l;
}
}  // namespace

void LabelRepositoryImpl::Create(const appctx::Context& /*ctx*/, entities::Label& l) {
  util::Time now = util::Time::Now();
  // Both times bind the same `now`, so a new label's CreatedAt and UpdatedAt are equal.
  auto res = db_->QueryOne("INSERT INTO labels (name, color, created_at, updated_at) VALUES ($1, $2, $3, $4) RETURNING id",
                           l.Name, l.Color, now, now);
  l.ID = res[0].Uuid("id");
  l.CreatedAt = now;
  l.UpdatedAt = now;
}

void LabelRepositoryImpl::Update(const appctx::Context& /*ctx*/, const crypto::Uuid& id,
                                 const std::optional<std::string>& name, const std::optional<std::string>& color) {
  ColumnUpdate("labels", id).SetIf("name", name).SetIf("color", color).Exec(*db_);
}

void LabelRepositoryImpl::Delete(const appctx::Context& /*ctx*/, const crypto::Uuid& id) {
  // The result is not checked, so deleting an absent id is silent.
  db_->Query("DELETE FROM labels WHERE id = $1", id);
}

std::vector<entities::Label> LabelRepositoryImpl::List(const appctx::Context& /*ctx*/) {
  // id breaks ties between equal names, so the order is stable across calls.
  auto res = db_->Query(Cat("SELECT ", kColumns, " FROM labels ORDER BY name ASC, id ASC"));
  std::vector<entities::Label> out;
  out.reserve(res.Size());
  for (auto row : res) out.push_back(Scan(row));
  return out;
}

entities::Label LabelRepositoryImpl::Get(const appctx::Context& /*ctx*/, const crypto::Uuid& id) {
  auto res = db_->QueryOne(Cat("SELECT ", kColumns, " FROM labels WHERE id = $1 ORDER BY id LIMIT 1"), id);
  return Scan(res[0]);
}

std::shared_ptr<LabelRepositoryImpl> NewLabelRepository(std::shared_ptr<pg::Pool> db) {
  return std::make_shared<LabelRepositoryImpl>(std::move(db));
}

}  // namespace repository
