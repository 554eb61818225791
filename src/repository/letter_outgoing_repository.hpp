#pragma once
// `letters_outgoing`: runs on the transaction the context carries, else on the pool. Every read
// leaves deleted letters out.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "appcontext/context.hpp"
#include "entities/letter_outgoing.hpp"
#include "platform/pg/pg.hpp"

namespace repository {

class LetterOutgoingRepository {
 public:
  explicit LetterOutgoingRepository(std::shared_ptr<pg::Pool> db) : db_(std::move(db)) {}

  // Inserts the letter (created_at and updated_at now; an empty status is stored as "draft");
  // fills ID, Status, CreatedAt and UpdatedAt.
  void Create(const appctx::Context& ctx, entities::LetterOutgoing& letter);
  // The letter with its priority, receiver institution, recipients (without user or department),
  // attachments and approval rows (without relations). util::NotFound when missing or deleted.
  entities::LetterOutgoing Get(const appctx::Context& ctx, const crypto::Uuid& id);
  // The letter with exactly the named relations loaded. A dotted name reaches a nested relation
  // and loads the ones on its way ("Recipients.User.Profile" loads the recipients, their users and
  // the users' profiles). Names: Priority, ReceiverInstitution, Creator(.Profile), ApprovalFlow,
  // ApprovalFlow.Steps(.ApproverRole, .ApproverUser(.Profile)), Recipients(.User(.Profile),
  // .Department), Attachments, Approvals(.Step(.ApproverRole, .ApproverUser(.Profile)),
  // .Approver(.Profile)), ActivityLogs. util::NotFound when the letter is missing or deleted;
  // util::Error for a name it does not know.
  entities::LetterOutgoing GetWithRelations(const appctx::Context& ctx, const std::vector<std::string>& relations,
                                            const crypto::Uuid& id);
  // The letter's own columns, its row locked until the context's transaction ends (so decisions on
  // one letter run one after the other). util::NotFound when missing or deleted.
  entities::LetterOutgoing GetForUpdate(const appctx::Context& ctx, const crypto::Uuid& id);
  // Writes the given columns and updated_at.
  void Update(const appctx::Context& ctx, const crypto::Uuid& id, const entities::LetterOutgoingChanges& changes);
  // Sets status and updated_at.
  void UpdateStatus(const appctx::Context& ctx, const crypto::Uuid& id, std::string_view status);
  // Sets deleted_at and updated_at to now.
  void SoftDelete(const appctx::Context& ctx, const crypto::Uuid& id);
  // Sets "archived" and updated_at on every listed letter that is not deleted; returns how many.
  std::int64_t BulkArchive(const appctx::Context& ctx, const std::vector<crypto::Uuid>& ids);

  // ---- list ----
  // One page of the letters that meet the filter (the caller holds a recipient row of each; each
  // letter once), with their approval rows (without relations); `total` is the number of letters
  // that meet it over all pages. Ordered by the whitelisted sort column (created_at by default),
  // then id.
  std::vector<entities::LetterOutgoing> List(const appctx::Context& ctx,
                                             const entities::ListOutgoingLettersFilter& filter, std::int64_t limit,
                                             std::int64_t offset, std::int64_t& total);

 private:
  std::shared_ptr<pg::Pool> db_;
};

std::shared_ptr<LetterOutgoingRepository> NewLetterOutgoingRepository(std::shared_ptr<pg::Pool> db);

}  // namespace repository
