#pragma once
// The incoming-letter service: registration of a letter in one transaction (number, letter,
// attachments, default recipients, the system's disposition, the activity log) and the
// notification of its recipients after the commit.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "appcontext/context.hpp"
#include "contract/letter_discussion.hpp"
#include "contract/letter_incoming.hpp"
#include "entities/letter_incoming.hpp"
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
};

// Default recipients (filled by processor::RecipientProcessorImpl).
class RecipientProcessor {
 public:
  virtual ~RecipientProcessor() = default;
  // Inserts a recipient row for every active member of the setting's departments and of the
  // caller's department; returns the rows (possibly none).
  virtual std::vector<entities::LetterIncomingRecipient> CreateDefaultRecipients(const appctx::Context& ctx,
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

  // One disposition from the system to the distinct departments of the recipients (in order of
  // first appearance); nothing when there is none. Runs on the context's transaction.
  void createDispositionsForRecipients(const appctx::Context& ctx,
                                       const std::vector<entities::LetterIncomingRecipient>& recipients,
                                       const crypto::Uuid& letterID);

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
