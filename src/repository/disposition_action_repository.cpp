/*
 * Maps rows of the disposition_actions catalogue to entities and back, running every statement
 * directly on the pool in db_. ScanDispositionAction is the single row reader. List and Get use it
 * on the columns named in kColumns, and its prefix lets joined queries reuse it. Create inserts
 * the row and writes the generated id and both timestamps back into the caller's entity. Update
 * hands the optional fields to ColumnUpdate, so only the fields that are set are written.
 */
#include "repository/disposition_action_repository.hpp"

#include "repository/column_update.hpp"
#include "util/strings.hpp"

namespace repository {

namespace {

using util::Cat;

// These are the same column names that ScanDispositionAction reads, so a SELECT built from this
// list can be scanned with the default empty prefix. A column added here must also be read there.
constexpr const char* kColumns =
    "id, code, label, description, requires_note, group_name, sort_order, is_active, created_at, updated_at";

}  // namespace

entities::DispositionAction ScanDispositionAction(const pg::Row& r, const std::string& p) {
  entities::DispositionAction a;
  a.ID = r.Uuid(p + "id");
  a.Code = r.Str(p + "code");
  a.Label = r.Str(p + "label");
  a.Description = r.OptStr(p + "description");
  a.RequiresNote = r.Bool(p + "requires_note");
  a.GroupName = r.OptStr(p + "group_name");
  a.SortOrder = r.OptInt(p + "sort_order");
  a.IsActive = r.Bool(p + "is_active");
  a.CreatedAt = r.Time(p + "created_at");
  a.UpdatedAt = r.Time(p + "updated_at");
  return a;
}

void DispositionActionRepositoryImpl::Create(const appctx::Context& /*ctx*/, entities::DispositionAction& a) {
  util::Time now = util::Time::Now();
  std::optional<long long> sort;
  // The optional SortOrder is converted to long long before it is bound. An empty SortOrder leaves
  // sort empty as well.
  if (a.SortOrder) sort = static_cast<long long>(*a.SortOrder);
  auto res = db_->QueryOne(
      "INSERT INTO disposition_actions "
      "(code, label, description, requires_note, group_name, sort_order, is_active, created_at, updated_at) "
      "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9) RETURNING id",
      a.Code, a.Label, a.Description, a.RequiresNote, a.GroupName, sort, a.IsActive, now, now);
  // The id comes from RETURNING. Both timestamps are set from the same `now` that was bound as $8
  // and $9, so the entity matches the stored row without a second read.
  a.ID = res[0].Uuid("id");
  a.CreatedAt = now;
  a.UpdatedAt = now;
}

void DispositionActionRepositoryImpl::Update(const appctx::Context& /*ctx*/, const crypto::Uuid& id,
                                             const DispositionActionUpdate& u) {
  // Each SetIf adds its column only when the matching optional in u holds a value. Fields left
  // empty keep their stored values.
  ColumnUpdate("disposition_actions", id)
      .SetIf("code", u.Code)
      .SetIf("label", u.Label)
      .SetIf("description", u.Description)
      .SetIf("requires_note", u.RequiresNote)
      .SetIf("group_name", u.GroupName)
      .SetIf("sort_order", u.SortOrder)
      .SetIf("is_active", u.IsActive)
      .Exec(*db_);
}

void DispositionActionRepositoryImpl::Delete(const appctx::Context& /*ctx*/, const crypto::Uuid& id) {
  db_->Query("DELETE FROM disposition_actions WHERE id = $1", id);
}

std::vector<entities::DispositionAction> DispositionActionRepositoryImpl::List(const appctx::Context& /*ctx*/) {
  auto res = db_->Query(
      Cat("SELECT ", kColumns, " FROM disposition_actions ORDER BY sort_order ASC NULLS LAST, label ASC, id ASC"));
  std::vector<entities::DispositionAction> out;
  out.reserve(res.Size());
  for (auto row : res) out.push_back(ScanDispositionAction(row));
  return out;
}

entities::DispositionAction DispositionActionRepositoryImpl::Get(const appctx::Context& /*ctx*/,
                                                                 const crypto::Uuid& id) {
  auto res = db_->QueryOne(
      Cat("SELECT ", kColumns, " FROM disposition_actions WHERE id = $1 ORDER BY id LIMIT 1"), id);
  return ScanDispositionAction(res[0]);
}

std::shared_ptr<DispositionActionRepositoryImpl> NewDispositionActionRepository(std::shared_ptr<pg::Pool> db) {
  return std::make_shared<DispositionActionRepositoryImpl>(std::move(db));
}

}  // namespace repository
