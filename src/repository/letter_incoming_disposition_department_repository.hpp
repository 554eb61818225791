#pragma once
// `letter_incoming_dispositions_department`: runs on the transaction the context carries, else on
// the pool.
#include <memory>
#include <optional>
#include <string>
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

  // ---- department status ----
  // Every "pending" row of the department for the letter becomes "dispositioned" (`updated_at` now).
  void MarkPendingDispositioned(const appctx::Context& ctx, const crypto::Uuid& letterID,
                                const crypto::Uuid& departmentID);
  // The department's rows for the letter, oldest first (created_at, then id).
  std::vector<entities::LetterIncomingDispositionDepartment> ListByLetterAndDepartment(const appctx::Context& ctx,
                                                                                        const crypto::Uuid& letterID,
                                                                                        const crypto::Uuid& departmentID);
  // The departments holding at least one row for the letter.
  std::vector<crypto::Uuid> ListDepartmentIDsByLetter(const appctx::Context& ctx, const crypto::Uuid& letterID);
  // Every row of the letter, newest first (created_at, then id), with its department and disposition.
  std::vector<entities::DispositionDepartmentDetails> ListDetailsByLetter(const appctx::Context& ctx,
                                                                          const crypto::Uuid& letterID);
  // The row with its department and disposition; "record not found" when none.
  entities::DispositionDepartmentDetails GetDetailsByID(const appctx::Context& ctx, const crypto::Uuid& id);
  // Sets `status` on the rows, `read_at` and `completed_at` when given, `notes` when not empty, and
  // `updated_at` = now.
  void UpdateStatus(const appctx::Context& ctx, const std::vector<crypto::Uuid>& ids, const std::string& status,
                    const std::string& notes, const std::optional<util::Time>& readAt,
                    const std::optional<util::Time>& completedAt);

 private:
  std::shared_ptr<pg::Pool> db_;
};

std::shared_ptr<LetterIncomingDispositionDepartmentRepository> NewLetterIncomingDispositionDepartmentRepository(
    std::shared_ptr<pg::Pool> db);

}  // namespace repository
