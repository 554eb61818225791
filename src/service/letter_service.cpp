#include "service/letter_service.hpp"

#include <unordered_set>

#include "constant/constant.hpp"
#include "entities/app_setting.hpp"
#include "logger/logger.hpp"
#include "processor/background_tasks.hpp"
#include "processor/letter_number_generator.hpp"
#include "processor/notification_processor.hpp"
#include "platform/http/server.hpp"
#include "repository/tx_manager.hpp"

namespace service {

LetterServiceImpl::LetterServiceImpl(std::shared_ptr<LetterProcessor> letterProcessor,
                                     std::shared_ptr<repository::TxManager> tx,
                                     std::shared_ptr<processor::NumberGenerator> numberGenerator,
                                     std::shared_ptr<RecipientProcessor> recipientProcessor,
                                     std::shared_ptr<ActivityLogger> activityLogger,
                                     std::shared_ptr<LetterDispositionProcessor> dispositionProcessor,
                                     std::shared_ptr<processor::NotificationProcessor> notificationProcessor,
                                     std::shared_ptr<processor::BackgroundTasks> tasks)
    : letterProcessor_(std::move(letterProcessor)),
      tx_(std::move(tx)),
      numberGenerator_(std::move(numberGenerator)),
      recipientProcessor_(std::move(recipientProcessor)),
      activityLogger_(std::move(activityLogger)),
      dispositionProcessor_(std::move(dispositionProcessor)),
      notificationProcessor_(std::move(notificationProcessor)),
      tasks_(std::move(tasks)) {}

contract::IncomingLetterResponse LetterServiceImpl::CreateIncomingLetter(const appctx::Context& ctx,
                                                                         contract::CreateIncomingLetterRequest req) {
  // The reference records are read on the pool before the transaction takes its connection, so
  // that a pool of one connection cannot wait on itself.
  auto refs = letterProcessor_->GetLetterReferences(ctx, req.PriorityID, req.SenderInstitutionID);
  auto caller = appctx::FromRequestContext(ctx);

  contract::IncomingLetterResponse letter;
  std::vector<entities::LetterIncomingRecipient> recipients;
  tx_->WithTransaction(ctx, [&](const appctx::Context& txctx) {
    // The number is always drawn here, whatever the body said.
    req.LetterNumber = numberGenerator_->GenerateNumber(txctx, entities::kIncomingLetterPrefix,
                                                        entities::kIncomingLetterSequence,
                                                        entities::kDefaultIncomingLetterPrefix);
    letter = letterProcessor_->CreateIncomingLetter(txctx, req, refs);
    recipients = recipientProcessor_->CreateDefaultRecipients(txctx, letter.ID);
    createDispositionsForRecipients(txctx, recipients, letter.ID);
    logLetterCreation(txctx, letter.ID, caller.UserID, letter.LetterNumber);
  });

  if (!recipients.empty() && notificationProcessor_) startNotificationTask(letter, recipients);
  return letter;
}

void LetterServiceImpl::createDispositionsForRecipients(const appctx::Context& ctx,
                                                        const std::vector<entities::LetterIncomingRecipient>& recipients,
                                                        const crypto::Uuid& letterID) {
  if (recipients.empty() || !dispositionProcessor_) return;
  std::vector<crypto::Uuid> departments;
  std::unordered_set<crypto::Uuid> seen;
  for (const auto& r : recipients) {
    if (!r.RecipientDepartmentID) continue;
    if (seen.insert(*r.RecipientDepartmentID).second) departments.push_back(*r.RecipientDepartmentID);
  }
  if (departments.empty()) return;

  contract::CreateLetterDispositionRequest req;
  req.FromDepartment = constant::SystemDepartmentID;
  req.LetterID = letterID;
  req.ToDepartmentIDs = std::move(departments);
  req.CreatedBy = constant::SystemUserID;
  dispositionProcessor_->CreateDispositions(ctx, req);
}

void LetterServiceImpl::logLetterCreation(const appctx::Context& ctx, const crypto::Uuid& letterID,
                                          const crypto::Uuid& userID, const std::string& letterNumber) {
  if (!activityLogger_) return;
  // Only logged: the savepoint keeps the failed insert from aborting the registration.
  try {
    repository::WithSavepoint(ctx, [&] { activityLogger_->LogLetterCreated(ctx, letterID, userID, letterNumber); });
  } catch (const std::exception& e) {
    logger::Entry(logger::LogFields(ctx)).Error(std::string("error when insert into log") + e.what());
  }
}

void LetterServiceImpl::startNotificationTask(const contract::IncomingLetterResponse& letter,
                                              const std::vector<entities::LetterIncomingRecipient>& recipients) {
  // The task owns copies of what it reads and runs on a fresh context: the request's end neither
  // cancels nor waits for it.
  auto task = [notifier = notificationProcessor_, letter, recipients] {
    sendLetterNotifications(appctx::Context{}, *notifier, letter, recipients);
  };
  try {
    if (tasks_) {
      tasks_->Spawn(std::move(task));
    } else {
      http::RunDetached(std::move(task));
    }
  } catch (const std::exception& e) {
    logger::NonContext().entry().Error(std::string("failed to send notification") + e.what());
  }
}

void sendLetterNotifications(const appctx::Context& ctx, processor::NotificationProcessor& notifier,
                             const contract::IncomingLetterResponse& letter,
                             const std::vector<entities::LetterIncomingRecipient>& recipients) {
  const std::string institution = letter.SenderInstitution ? letter.SenderInstitution->Name : std::string();
  const std::string body = institution + ": " + letter.Subject;
  for (const auto& r : recipients) {
    if (r.Status == entities::LetterIncomingRecipientStatus::Completed) continue;
    try {
      notifier.SendIncomingLetterNotification(ctx, letter.ID, r.RecipientUserID.value_or(crypto::Uuid::Nil()),
                                              kIncomingLetterNotificationSubject, body);
    } catch (const std::exception& e) {
      logger::FromContext(ctx).Error(std::string("failed to send notification") + e.what());
    } catch (...) {
      logger::FromContext(ctx).Error("failed to send notification");
    }
  }
}

// ---- discussions ----

contract::LetterDiscussionResponse LetterServiceImpl::CreateDiscussion(
    const appctx::Context& ctx, const crypto::Uuid& letterID, const contract::CreateLetterDiscussionRequest& req) {
  if (!discussionProcessor_) throw util::Error("discussions are not configured");
  return discussionProcessor_->CreateDiscussion(ctx, letterID, req);
}

contract::LetterDiscussionResponse LetterServiceImpl::UpdateDiscussion(
    const appctx::Context& ctx, const crypto::Uuid& letterID, const crypto::Uuid& discussionID,
    const contract::UpdateLetterDiscussionRequest& req) {
  if (!discussionProcessor_) throw util::Error("discussions are not configured");
  return discussionProcessor_->UpdateDiscussion(ctx, letterID, discussionID, req);
}

// ---- end discussions ----

std::shared_ptr<LetterServiceImpl> NewLetterService(
    std::shared_ptr<LetterProcessor> letterProcessor, std::shared_ptr<repository::TxManager> tx,
    std::shared_ptr<processor::NumberGenerator> numberGenerator, std::shared_ptr<RecipientProcessor> recipientProcessor,
    std::shared_ptr<ActivityLogger> activityLogger, std::shared_ptr<LetterDispositionProcessor> dispositionProcessor,
    std::shared_ptr<processor::NotificationProcessor> notificationProcessor,
    std::shared_ptr<processor::BackgroundTasks> tasks) {
  return std::make_shared<LetterServiceImpl>(std::move(letterProcessor), std::move(tx), std::move(numberGenerator),
                                             std::move(recipientProcessor), std::move(activityLogger),
                                             std::move(dispositionProcessor), std::move(notificationProcessor),
                                             std::move(tasks));
}

}  // namespace service
