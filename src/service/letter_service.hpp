#pragma once
// The incoming-letter service: registration of a letter in one transaction (number, letter,
// attachments, default recipients, the system's disposition, the activity log) and the
// notification of its recipients after the commit.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "appcontext/context.hpp"
#include "contract/letter_archive.hpp"
#include "contract/letter_discussion.hpp"
#include "contract/letter_incoming.hpp"
#include "entities/letter_incoming.hpp"
#include "entities/reference.hpp"
#include "handler/letter_handler.hpp"
#include "platform/crypto/uuid.hpp"
#include "transformer/letter_transformer.hpp"

namespace repository { class TxManager; }
namespace processor {
class NumberGenerator;
class NotificationProcessor;
class BackgroundTasks;
}  // namespace processor

namespace service {

// ---- what the service consumes ----

// Letters and attachments (filled by processor::LetterProcessorImpl).
class LetterProcessor {
 public:
  virtual ~LetterProcessor() = default;
  // The priority and the institution a letter names, read on the pool; an id that is absent or
  // whose read fails leaves its record out. Called before the registration's transaction opens.
  virtual transformer::LetterReferences GetLetterReferences(const appctx::Context& ctx,
                                                            const std::optional<crypto::Uuid>& priorityID,
                                                            const std::optional<crypto::Uuid>& institutionID) = 0;
  // Inserts the letter (status "new", created by the caller) and its attachments, and builds the
  // answer with the given references.
  virtual contract::IncomingLetterResponse CreateIncomingLetter(const appctx::Context& ctx,
                                                                const contract::CreateIncomingLetterRequest& req,
                                                                const transformer::LetterReferences& refs) = 0;

  // ---- access, read state and lists ----
  // One letter with its attachments, references and the caller's read mark ("record not found"
  // when missing or deleted).
  virtual contract::IncomingLetterResponse GetIncomingLetterByID(const appctx::Context& ctx,
                                                                 const crypto::Uuid& id) = 0;
  // The letter as answered after a write: attachments and references read again, "is_read" false.
  // References are read on the pool: call it outside a transaction.
  virtual contract::IncomingLetterResponse BuildIncomingLetterResponse(const appctx::Context& ctx,
                                                                       const entities::LetterIncoming& letter) = 0;
  // A page of the list and the number of letters the filter matches.
  virtual std::vector<entities::LetterIncoming> ListIncomingLetters(const appctx::Context& ctx,
                                                                    const entities::ListIncomingLettersFilter& filter,
                                                                    std::int64_t page, std::int64_t limit,
                                                                    std::int64_t& total) = 0;
  // Batch loaders of a page: one query each; an empty id list answers an empty map without one.
  virtual std::unordered_map<crypto::Uuid, std::vector<entities::LetterIncomingAttachment>> GetBatchAttachments(
      const appctx::Context& ctx, const std::vector<crypto::Uuid>& letterIDs) = 0;
  virtual std::unordered_map<crypto::Uuid, entities::Priority> GetBatchPriorities(
      const appctx::Context& ctx, const std::vector<crypto::Uuid>& priorityIDs) = 0;
  virtual std::unordered_map<crypto::Uuid, entities::Institution> GetBatchInstitutions(
      const appctx::Context& ctx, const std::vector<crypto::Uuid>& institutionIDs) = 0;
  virtual std::unordered_map<crypto::Uuid, entities::LetterIncomingRecipient> GetBatchRecipientsByUser(
      const appctx::Context& ctx, const std::vector<crypto::Uuid>& letterIDs, const crypto::Uuid& userID) = 0;
  virtual std::int64_t CountUnreadByUser(const appctx::Context& ctx, const crypto::Uuid& userID) = 0;
  // The caller's unread counts of both letter kinds; a failed count is 0. Never throws.
  virtual contract::LetterUnreadCountResponse GetLetterUnreadCounts(const appctx::Context& ctx) = 0;
  // Sets the caller's read mark on every row of the caller for the letter (none: no change).
  virtual void MarkIncomingLetterAsRead(const appctx::Context& ctx, const crypto::Uuid& letterID) = 0;
  virtual void MarkOutgoingLetterAsRead(const appctx::Context& ctx, const crypto::Uuid& letterID) = 0;
  // Applies the given fields, writes the row and logs a status change. Runs on the context's
  // transaction; answers the letter as stored.
  virtual entities::LetterIncoming UpdateIncomingLetter(const appctx::Context& ctx, const crypto::Uuid& id,
                                                        const contract::UpdateIncomingLetterRequest& req) = 0;
  // Marks the letter deleted and logs "letter.deleted". Runs on the context's transaction.
  virtual void SoftDeleteIncomingLetter(const appctx::Context& ctx, const crypto::Uuid& id) = 0;
  // Archives the user's recipient rows of the letters; answers the rows changed.
  virtual std::int64_t BulkArchiveIncomingLettersForUser(const appctx::Context& ctx,
                                                         const std::vector<crypto::Uuid>& letterIDs,
                                                         const crypto::Uuid& userID) = 0;
};

// Default recipients (filled by processor::RecipientProcessorImpl).
class RecipientProcessor {
 public:
  virtual ~RecipientProcessor() = default;
  // Inserts a recipient row for every active member of the setting's departments and of the
  // caller's department; returns the rows (possibly none).
  virtual std::vector<entities::LetterIncomingRecipient> CreateDefaultRecipients(const appctx::Context& ctx,
                                                                                 const crypto::Uuid& letterID) = 0;
  // The same default set after a user disposition, inserted only for users without a row for the
  // letter; answers the whole set.
  virtual std::vector<entities::LetterIncomingRecipient> AddDefaultRecipients(const appctx::Context& ctx,
                                                                              const crypto::Uuid& letterID) = 0;
};

// The activity log (filled by processor::ActivityLogProcessorImpl).
class ActivityLogger {
 public:
  virtual ~ActivityLogger() = default;
  virtual void LogLetterCreated(const appctx::Context& ctx, const crypto::Uuid& letterID, const crypto::Uuid& userID,
                                const std::string& letterNumber) = 0;
};

// Dispositions (filled by processor::LetterDispositionProcessorImpl).
class LetterDispositionProcessor {
 public:
  virtual ~LetterDispositionProcessor() = default;
  virtual contract::ListDispositionsResponse CreateDispositions(const appctx::Context& ctx,
                                                                const contract::CreateLetterDispositionRequest& req) = 0;

  // ---- user dispositions, department status and call-to-action ----
  // Runs on the context's transaction: the letter must exist; the source department's pending rows
  // become "dispositioned"; the disposition, its department rows, its chosen actions and its log
  // entry are written, every failure thrown.
  virtual contract::ListDispositionsResponse CreateUserDisposition(const appctx::Context& ctx,
                                                                   const contract::CreateLetterDispositionRequest& req) = 0;
  // The departments holding at least one row for the letter.
  virtual std::vector<crypto::Uuid> DepartmentsWithRows(const appctx::Context& ctx, const crypto::Uuid& letterID) = 0;
  virtual contract::ListEnhancedDispositionsResponse GetEnhancedDispositionsByLetter(const appctx::Context& ctx,
                                                                                     const crypto::Uuid& letterID) = 0;
  virtual contract::ListDepartmentDispositionStatusResponse GetDepartmentDispositionStatus(
      const appctx::Context& ctx, const crypto::Uuid& letterID) = 0;
  // Runs on the context's transaction. The status must be "read", "completed" or "pending".
  virtual contract::DepartmentDispositionStatusResponse UpdateDispositionStatus(
      const appctx::Context& ctx, const contract::UpdateDispositionStatusRequest& req) = 0;
  virtual contract::LetterCTAResponse GetLetterCTA(const appctx::Context& ctx, const crypto::Uuid& letterID,
                                                   const crypto::Uuid& departmentID) = 0;
};

// ---- discussions ----
// Messages on incoming letters (filled by processor::LetterDiscussionProcessorImpl); each
// operation runs in a transaction of its own.
class LetterDiscussionProcessor {
 public:
  virtual ~LetterDiscussionProcessor() = default;
  virtual contract::LetterDiscussionResponse CreateDiscussion(const appctx::Context& ctx, const crypto::Uuid& letterID,
                                                              const contract::CreateLetterDiscussionRequest& req) = 0;
  virtual contract::LetterDiscussionResponse UpdateDiscussion(const appctx::Context& ctx, const crypto::Uuid& letterID,
                                                              const crypto::Uuid& discussionID,
                                                              const contract::UpdateLetterDiscussionRequest& req) = 0;
};
// ---- end discussions ----

// Subject of the notification sent for a new incoming letter.
inline constexpr const char* kIncomingLetterNotificationSubject = "Surat Masuk";

class LetterServiceImpl : public handler::LetterService {
 public:
  // The activity logger, the disposition processor and the notification processor are optional:
  // their step is skipped when absent. Without a task tracker the notification task runs untracked.
  LetterServiceImpl(std::shared_ptr<LetterProcessor> letterProcessor, std::shared_ptr<repository::TxManager> tx,
                    std::shared_ptr<processor::NumberGenerator> numberGenerator,
                    std::shared_ptr<RecipientProcessor> recipientProcessor,
                    std::shared_ptr<ActivityLogger> activityLogger,
                    std::shared_ptr<LetterDispositionProcessor> dispositionProcessor,
                    std::shared_ptr<processor::NotificationProcessor> notificationProcessor,
                    std::shared_ptr<processor::BackgroundTasks> tasks);

  contract::IncomingLetterResponse CreateIncomingLetter(const appctx::Context& ctx,
                                                        contract::CreateIncomingLetterRequest req) override;

  // ---- access, read state and lists ----
  contract::IncomingLetterResponse GetIncomingLetterByID(const appctx::Context& ctx, const crypto::Uuid& id) override;
  // The page with its letters' attachments, references and the caller's read marks, and the
  // caller's unread count. A failed batch load is logged and leaves its data out.
  contract::ListIncomingLettersResponse ListIncomingLetters(const appctx::Context& ctx,
                                                            const contract::ListIncomingLettersRequest& req) override;
  contract::LetterUnreadCountResponse GetLetterUnreadCounts(const appctx::Context& ctx) override;
  void MarkIncomingLetterAsRead(const appctx::Context& ctx, const crypto::Uuid& letterID) override;
  void MarkOutgoingLetterAsRead(const appctx::Context& ctx, const crypto::Uuid& letterID) override;
  // The write and its log row in one transaction; the answer is built after the commit.
  contract::IncomingLetterResponse UpdateIncomingLetter(const appctx::Context& ctx, const crypto::Uuid& id,
                                                        const contract::UpdateIncomingLetterRequest& req) override;
  void SoftDeleteIncomingLetter(const appctx::Context& ctx, const crypto::Uuid& id) override;
  contract::BulkArchiveLettersResponse BulkArchiveIncomingLetters(const appctx::Context& ctx,
                                                                  const std::vector<crypto::Uuid>& letterIDs) override;

  // ---- user dispositions, department status and call-to-action ----
  // The disposition and the repeat of the default recipients and of the system's disposition, in
  // one transaction: all of it is stored or none.
  contract::ListDispositionsResponse CreateDispositions(const appctx::Context& ctx,
                                                        contract::CreateLetterDispositionRequest req) override;
  contract::ListEnhancedDispositionsResponse GetEnhancedDispositionsByLetter(const appctx::Context& ctx,
                                                                             const crypto::Uuid& letterID) override;
  contract::ListDepartmentDispositionStatusResponse GetDepartmentDispositionStatus(
      const appctx::Context& ctx, const crypto::Uuid& letterID) override;
  contract::DepartmentDispositionStatusResponse UpdateDispositionStatus(
      const appctx::Context& ctx, const contract::UpdateDispositionStatusRequest& req) override;
  contract::LetterCTAResponse GetLetterCTA(const appctx::Context& ctx, const crypto::Uuid& letterID) override;

  // One disposition from the system to the distinct departments of the recipients (in order of
  // first appearance), leaving out those in `skip`; nothing when none remains. Runs on the
  // context's transaction.
  void createDispositionsForRecipients(const appctx::Context& ctx,
                                       const std::vector<entities::LetterIncomingRecipient>& recipients,
                                       const crypto::Uuid& letterID, const std::vector<crypto::Uuid>& skip = {});

  // ---- discussions: passed through to the discussion processor ----
  void SetDiscussionProcessor(std::shared_ptr<LetterDiscussionProcessor> p) { discussionProcessor_ = std::move(p); }
  contract::LetterDiscussionResponse CreateDiscussion(const appctx::Context& ctx, const crypto::Uuid& letterID,
                                                      const contract::CreateLetterDiscussionRequest& req) override;
  contract::LetterDiscussionResponse UpdateDiscussion(const appctx::Context& ctx, const crypto::Uuid& letterID,
                                                      const crypto::Uuid& discussionID,
                                                      const contract::UpdateLetterDiscussionRequest& req) override;
  // ---- end discussions ----

 private:
  void logLetterCreation(const appctx::Context& ctx, const crypto::Uuid& letterID, const crypto::Uuid& userID,
                         const std::string& letterNumber);
  void startNotificationTask(const contract::IncomingLetterResponse& letter,
                             const std::vector<entities::LetterIncomingRecipient>& recipients);

  std::shared_ptr<LetterProcessor> letterProcessor_;
  std::shared_ptr<repository::TxManager> tx_;
  std::shared_ptr<processor::NumberGenerator> numberGenerator_;
  std::shared_ptr<RecipientProcessor> recipientProcessor_;
  std::shared_ptr<ActivityLogger> activityLogger_;
  std::shared_ptr<LetterDispositionProcessor> dispositionProcessor_;
  std::shared_ptr<processor::NotificationProcessor> notificationProcessor_;
  std::shared_ptr<processor::BackgroundTasks> tasks_;
  std::shared_ptr<LetterDiscussionProcessor> discussionProcessor_;  // discussions
};

std::shared_ptr<LetterServiceImpl> NewLetterService(
    std::shared_ptr<LetterProcessor> letterProcessor, std::shared_ptr<repository::TxManager> tx,
    std::shared_ptr<processor::NumberGenerator> numberGenerator, std::shared_ptr<RecipientProcessor> recipientProcessor,
    std::shared_ptr<ActivityLogger> activityLogger, std::shared_ptr<LetterDispositionProcessor> dispositionProcessor,
    std::shared_ptr<processor::NotificationProcessor> notificationProcessor,
    std::shared_ptr<processor::BackgroundTasks> tasks);

// The notification task's walk: one notification per recipient who is not "completed", one log
// line per failure. Never throws.
void sendLetterNotifications(const appctx::Context& ctx, processor::NotificationProcessor& notifier,
                             const contract::IncomingLetterResponse& letter,
                             const std::vector<entities::LetterIncomingRecipient>& recipients);

}  // namespace service
