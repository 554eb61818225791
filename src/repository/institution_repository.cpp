/*
 * Reads and writes the `institutions` catalogue. Scan turns one row into an Institution by column
 * name, reading the columns listed in kColumns, and ScanAll applies it to a whole result. Every
 * method uses the pool held in db_ directly and ignores the context, so its statements run outside
 * any transaction the caller holds. New rows get their id from the database, and partial updates
 * go through ColumnUpdate.
 */
#include "repository/institution_repository.hpp"

#include "repository/column_update.hpp"
#include "util/strings.hpp"

namespace repository {

namespace {

using util::Cat;

// Every SELECT here uses this list and Scan reads each of these names by name, so a column added
// or removed must change both.
constexpr const char* kColumns = "id, name, type, address, contact_person, phone, email, created_at, updated_at";

entities::Institution Scan(const pg::Row& r) {
  entities::Institution i;
  i.ID = r.Uuid("id");
  i.Name = r.Str("name");
  i.Type = r.Str("type");
  // The four contact columns are nullable and come back as optionals; name and type are read as
  // required strings.
  i.Address = r.OptStr("address");
  i.ContactPerson = r.OptStr("contact_person");
  i.Phone = r.OptStr("phone");
  i.Email = r.OptStr("email");
  i.CreatedAt = r.Time("created_at");
  i.UpdatedAt = r.Time("updated_at");
  return i;
}

std::vector<entities::Institution> ScanAll(const pg::Result& res) {
  std::vector<entities::Institution> out;
  out.reserve(res.Size());
  for (auto row : res) out.push_back(Scan(row));
  return out;
}
}  // namespace

void InstitutionRepositoryImpl::Create(const appctx::Context& /*ctx*/, entities::Institution& i) {
  util::Time now = util::Time::Now();
  // The id comes from the database via RETURNING; both timestamps are one application-side
  // instant, so CreatedAt equals UpdatedAt for a new row.
  auto res = db_->QueryOne(
      "INSERT INTO institutions (name, type, address, contact_person, phone, email, created_at, updated_at) "
      "VALUES ($1, $2, $3, $4, $5, $6, $7, $8) RETURNING id",
      i.Name, i.Type, i.Address, i.ContactPerson, i.Phone, i.Email, now, now);
  i.ID = res[0].Uuid("id");
  i.CreatedAt = now;
  i.UpdatedAt = now;
}

void InstitutionRepositoryImpl::Update(const appctx::Context& /*ctx*/, const crypto::Uuid& id,
                                       const InstitutionUpdate& u) {
  // Each set optional in u adds one column to the update; an unset one leaves that column as
  // stored.
  ColumnUpdate("institutions", id)
      .SetIf("name", u.Name)
      .SetIf("type", u.Type)
      .SetIf("address", u.Address)
      .SetIf("contact_person", u.ContactPerson)
      .SetIf("phone", u.Phone)
      .SetIf("email", u.Email)
      .Exec(*db_);
}

void InstitutionRepositoryImpl::Delete(const appctx::Context& /*ctx*/, const crypto::Uuid& id) {
  // The result is not checked, so deleting an absent id is silent.
  db_->Query("DELETE FROM institutions WHERE id = $1", id);
}

std::vector<entities::Institution> InstitutionRepositoryImpl::ListWithSearch(const appctx::Context& /*ctx*/,
                                                                             const std::optional<std::string>& search) {
  // An empty search is treated like none and lists every row. Example: search "north" binds
  // "%north%" as $1, which all four ILIKE tests share, so a row named "North Clinic" matches.
  if (search && !search->empty()) {
    return ScanAll(db_->Query(Cat("SELECT ", kColumns,
                                  " FROM institutions WHERE (name ILIKE $1 OR type ILIKE $1 OR address ILIKE $1 "
                                  "OR contact_person ILIKE $1) ORDER BY name ASC, id ASC"),
                              Cat("%", *search, "%")));
  }
  return ScanAll(db_->Query(Cat("SELECT ", kColumns, " FROM institutions ORDER BY name ASC, id ASC")));
}

entities::Institution InstitutionRepositoryImpl::Get(const appctx::Context& /*ctx*/, const crypto::Uuid& id) {
  auto res =
      db_->QueryOne(Cat("SELECT ", kColumns, " FROM institutions WHERE id = $1 ORDER BY id LIMIT 1"), id);
  return Scan(res[0]);
}

std::unordered_map<crypto::Uuid, entities::Institution> InstitutionRepositoryImpl::GetByIDs(
    const appctx::Context& /*ctx*/, const std::vector<crypto::Uuid>& ids) {
  std::unordered_map<crypto::Uuid, entities::Institution> out;
  // Returns before the ANY query, so an empty list costs no round trip.
  if (ids.empty()) return out;
  auto res = db_->Query(Cat("SELECT ", kColumns, " FROM institutions WHERE id = ANY($1::uuid[])"), ids);
  for (auto row : res) {
    auto i = Scan(row);
    out.emplace(i.ID, std::move(i));
  }
  return out;
}

std::shared_ptr<InstitutionRepositoryImpl> NewInstitutionRepository(std::shared_ptr<pg::Pool> db) {
  return std::make_shared<InstitutionRepositoryImpl>(std::move(db));
}

}  // namespace repository
