#pragma once
// The `institutions` catalogue. Always runs on the pool, never on a transaction the context carries.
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

// Fields an institution update writes; unset ones stay as they are.
struct InstitutionUpdate {
  std::optional<std::string> Name, Type, Address, ContactPerson, Phone, Email;
};

class InstitutionRepositoryImpl {
 public:
  explicit InstitutionRepositoryImpl(std::shared_ptr<pg::Pool> db) : db_(std::move(db)) {}
  virtual ~InstitutionRepositoryImpl() = default;

  virtual void Create(const appctx::Context& ctx, entities::Institution& i);
  virtual void Update(const appctx::Context& ctx, const crypto::Uuid& id, const InstitutionUpdate& u);
  virtual void Delete(const appctx::Context& ctx, const crypto::Uuid& id);
  // Ordered by name (then id); with a non-empty search, rows whose name, type, address or contact
  // person contains it without regard to case (ILIKE, wildcards in the search act as such).
  virtual std::vector<entities::Institution> ListWithSearch(const appctx::Context& ctx,
                                                            const std::optional<std::string>& search);
  virtual std::vector<entities::Institution> List(const appctx::Context& ctx) { return ListWithSearch(ctx, std::nullopt); }
  // util::NotFound when no row.
  virtual entities::Institution Get(const appctx::Context& ctx, const crypto::Uuid& id);
  // The rows with those ids by id; ids without a row are missing. An empty list runs no query.
  virtual std::unordered_map<crypto::Uuid, entities::Institution> GetByIDs(const appctx::Context& ctx,
                                                                           const std::vector<crypto::Uuid>& ids);

 private:
  std::shared_ptr<pg::Pool> db_;
};

std::shared_ptr<InstitutionRepositoryImpl> NewInstitutionRepository(std::shared_ptr<pg::Pool> db);

}  // namespace repository
