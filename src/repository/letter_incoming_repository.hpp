#pragma once
// `letters_incoming`: runs on the transaction the context carries, else on the pool.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "appcontext/context.hpp"
#include "entities/letter_incoming.hpp"
#include "platform/pg/pg.hpp"

namespace repository {

class LetterIncomingRepository {
 public:
  explicit LetterIncomingRepository(std::shared_ptr<pg::Pool> db) : db_(std::move(db)) {}

  // Inserts the letter (one INSERT). Sets `created_at` and `updated_at` to the current time and
  // fills ID, CreatedAt and UpdatedAt of the record.
  void Create(const appctx::Context& ctx, entities::LetterIncoming& letter);

  // ---- access, read state and lists ----

  // The letter with that id unless it is deleted; throws "record not found" otherwise.
  entities::LetterIncoming Get(const appctx::Context& ctx, const crypto::Uuid& id);
  // The letter with that id, deleted or not; nullopt when there is none.
  std::optional<entities::LetterIncoming> GetIncludingDeleted(const appctx::Context& ctx, const crypto::Uuid& id);
  // Writes the record's fields and `updated_at` = now (filled into the record) on the row unless it
  // is deleted. A deleted or missing row changes nothing and is no error.
  void Update(const appctx::Context& ctx, entities::LetterIncoming& letter);
  // Sets `deleted_at`; a missing or already deleted row changes nothing and is no error.
  void SoftDelete(const appctx::Context& ctx, const crypto::Uuid& id);
  // Sets `is_archived` on the user's recipient rows of the letters; returns the rows changed.
  std::int64_t BulkArchiveForUser(const appctx::Context& ctx, const std::vector<crypto::Uuid>& letterIDs,
                                  const crypto::Uuid& userID);
  // The letters the filter matches (each once), newest first (ties by id), and how many match in all.
  std::vector<entities::LetterIncoming> List(const appctx::Context& ctx, const entities::ListIncomingLettersFilter& filter,
                                             std::int64_t limit, std::int64_t offset, std::int64_t& total);

 private:
  std::shared_ptr<pg::Pool> db_;
};

std::shared_ptr<LetterIncomingRepository> NewLetterIncomingRepository(std::shared_ptr<pg::Pool> db);

}  // namespace repository
