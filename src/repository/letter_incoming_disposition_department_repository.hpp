#pragma once
// `letter_incoming_dispositions_department`: runs on the transaction the context carries, else on
// the pool.
#include <memory>
#include <vector>

#include "appcontext/context.hpp"
#include "entities/letter_incoming.hpp"
#include "platform/pg/pg.hpp"

namespace repository {

class LetterIncomingDispositionDepartmentRepository {
 public:
  explicit LetterIncomingDispositionDepartmentRepository(std::shared_ptr<pg::Pool> db) : db_(std::move(db)) {}

  // Inserts all rows in one statement, in the given order; `created_at` and `updated_at` are the
  // current time. Fills ID, CreatedAt and UpdatedAt of each row. An empty list runs nothing.
  void CreateBulk(const appctx::Context& ctx, std::vector<entities::LetterIncomingDispositionDepartment>& rows);

 private:
  std::shared_ptr<pg::Pool> db_;
};

std::shared_ptr<LetterIncomingDispositionDepartmentRepository> NewLetterIncomingDispositionDepartmentRepository(
    std::shared_ptr<pg::Pool> db);

}  // namespace repository
