/*
 * Implements the incoming-letter service on top of injected processors and a transaction manager.
 * Registration reads the references first, then does the number, letter, default recipients,
 * system disposition and activity log in one transaction, and hands notification to a background
 * task only after that returns. The list call assembles a page from one filtered query plus
 * separate batch loads, each allowed to fail on its own. Most other methods pass straight through,
 * and the ones that write wrap their call in a transaction. Optional collaborators are checked for
 * null at each use, and the discussion processor is attached after construction.
 */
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
#include "util/distinct.hpp"
#include "util/error.hpp"

namespace service {

// Only moves the shared pointers into members and checks none of them for null; each method
// decides what an absent collaborator means, either skipping its step or throwing.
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

// The request is taken by value because its LetterNumber is overwritten inside the transaction.
contract::IncomingLetterResponse LetterServiceImpl::CreateIncomingLetter(const appctx::Context& ctx,
                                                                         contract::CreateIncomingLetterRequest req) {
  // The reference records are read on the pool before the transaction takes its connection, so
  // that a pool of one connection cannot wait on itself.
  auto refs = letterProcessor_->GetLetterReferences(ctx, req.PriorityID, req.SenderInstitutionID);
  // The caller is read once, outside the transaction; its UserID goes into the activity log entry.
  auto caller = appctx::FromRequestContext(ctx);

  // The answer is declared outside the lambda so the transaction body can fill it and it survives
  // the commit.
  contract::IncomingLetterResponse letter;
  // The recipients are also kept outside the lambda, because the notification step after the
  // transaction needs them.
  std::vector<entities::LetterIncomingRecipient> recipients;
  tx_->WithTransaction(ctx, [&](const appctx::Context& txctx) {
    // The number is always drawn here, whatever the body said.
    req.LetterNumber = numberGenerator_->GenerateNumber(txctx, entities::kIncomingLetterPrefix,
                                                        entities::kIncomingLetterSequence,
                                                        entities::kDefaultIncomingLetterPrefix);
    // The insert uses the references loaded before the transaction, so it needs no further
    // reference reads on this connection.
    letter = letterProcessor_->CreateIncomingLetter(txctx, req, refs);
    // Recipient rows refer to letter.ID, so they can only be created after the letter insert has
    // returned.
    recipients = recipientProcessor_->CreateDefaultRecipients(txctx, letter.ID);
    // No skip list is passed here: a new letter holds no department rows yet, so every recipient
    // department gets the system's disposition.
    createDispositionsForRecipients(txctx, recipients, letter.ID);
    // Runs last, and its failure is contained by a savepoint, so a log error never rolls back the
    // steps above.
    logLetterCreation(txctx, letter.ID, caller.UserID, letter.LetterNumber);
  });

  // Reached only when WithTransaction returned without throwing, so a registration that failed
  // sends nothing. With no recipients or no notifier, no task is started.
  if (!recipients.empty() && notificationProcessor_) startNotificationTask(letter, recipients);
  return letter;
}

// Example: recipients with departments A, A, B and none, with skip {B}, give a single disposition
// to [A].
void LetterServiceImpl::createDispositionsForRecipients(const appctx::Context& ctx,
                                                        const std::vector<entities::LetterIncomingRecipient>& recipients,
                                                        const crypto::Uuid& letterID,
                                                        const std::vector<crypto::Uuid>& skip) {
  // With no recipients or no disposition processor, nothing is written and nothing is thrown.
  if (recipients.empty() || !dispositionProcessor_) return;
  std::vector<crypto::Uuid> departments;
  // Seeding the set with `skip` makes skipped departments look already seen, so one check covers
  // both the skip list and duplicates.
  std::unordered_set<crypto::Uuid> seen(skip.begin(), skip.end());
  for (const auto& r : recipients) {
    // A recipient with no department contributes nothing.
    if (!r.RecipientDepartmentID) continue;
    // insert().second is true only the first time a department appears, which keeps the order of
    // first appearance.
    if (seen.insert(*r.RecipientDepartmentID).second) departments.push_back(*r.RecipientDepartmentID);
  }
  // No disposition is written when the recipients yield no department.
  if (departments.empty()) return;

  contract::CreateLetterDispositionRequest req;
  // The disposition comes from the system department and system user, never from the caller.
  req.FromDepartment = constant::SystemDepartmentID;
  req.LetterID = letterID;
  req.ToDepartmentIDs = std::move(departments);
  req.CreatedBy = constant::SystemUserID;
  dispositionProcessor_->CreateDispositions(ctx, req);
}

void LetterServiceImpl::logLetterCreation(const appctx::Context& ctx, const crypto::Uuid& letterID,
                                          const crypto::Uuid& userID, const std::string& letterNumber) {
  // With no activity logger configured, the log step is silently skipped.
  if (!activityLogger_) return;
  // Only logged: the savepoint keeps the failed insert from aborting the registration.
  try {
    // The exception is caught outside the savepoint, so the savepoint has already ended before the
    // error is logged and the transaction continues.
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
    // A default-constructed context is used, not the request's, so the request finishing has no
    // effect on the task.
    sendLetterNotifications(appctx::Context{}, *notifier, letter, recipients);
  };
  try {
    // A task tracker, when present, owns the task; otherwise it is run detached.
    if (tasks_) {
      tasks_->Spawn(std::move(task));
    } else {
      http::RunDetached(std::move(task));
    }
  } catch (const std::exception& e) {
    logger::NonContext().entry().Error(std::string("failed to send notification") + e.what());
  }
}

// ---- access, read state and lists ----

contract::IncomingLetterResponse LetterServiceImpl::GetIncomingLetterByID(const appctx::Context& ctx,
                                                                          const crypto::Uuid& id) {
  // The request is passed through unchanged. A missing or deleted letter surfaces as the
  // processor's error.
  return letterProcessor_->GetIncomingLetterByID(ctx, id);
}

contract::ListIncomingLettersResponse LetterServiceImpl::ListIncomingLetters(
    const appctx::Context& ctx, const contract::ListIncomingLettersRequest& req) {
  auto caller = appctx::FromRequestContext(ctx);
  entities::ListIncomingLettersFilter filter;
  filter.Status = req.Status;
  filter.Query = req.Query;
  // Department and user come from the caller, not the request, so the list is always scoped to the
  // caller.
  filter.DepartmentID = caller.DepartmentID;
  filter.UserID = caller.UserID;
  filter.IsRead = req.IsRead;
  filter.PriorityIDs = req.PriorityIDs;
  filter.IsDispositioned = req.IsDispositioned;
  filter.IsArchived = req.IsArchived;

  // Filled by the list call through its out-parameter, and used for pagination even when the page
  // is empty.
  std::int64_t total = 0;
  auto letters = letterProcessor_->ListIncomingLetters(ctx, filter, req.Page, req.Limit, total);

  contract::ListIncomingLettersResponse out;
  out.Pagination = contract::CreatePaginationResponse(total, req.Page, req.Limit);
  // An empty page returns early: no batch loads run and TotalUnread keeps its default value.
  if (letters.empty()) return out;

  std::vector<crypto::Uuid> letterIDs, priorityIDs, institutionIDs;
  letterIDs.reserve(letters.size());
  for (const auto& l : letters) {
    letterIDs.push_back(l.ID);
    if (l.PriorityID) priorityIDs.push_back(*l.PriorityID);
    if (l.SenderInstitutionID) institutionIDs.push_back(*l.SenderInstitutionID);
  }
  // Duplicate priority and institution ids are collapsed, so each record is requested once.
  priorityIDs = util::Distinct(std::move(priorityIDs));
  institutionIDs = util::Distinct(std::move(institutionIDs));

  // The four loads run one after another on the request's worker: each is one indexed query, and
  // running them beside the request would need workers and connections of their own. A failed
  // load is logged and leaves its part of the answer empty.
  auto load = [&ctx](auto fn) {
    try {
      return fn();
    } catch (const std::exception& e) {
      logger::FromContext(ctx).Error(std::string("batch load error") + e.what());
      return decltype(fn()){};
    }
  };
  // The order of the four loads does not matter, because they share no state besides the id lists
  // built above.
  auto attachments = load([&] { return letterProcessor_->GetBatchAttachments(ctx, letterIDs); });
  auto priorities = load([&] { return letterProcessor_->GetBatchPriorities(ctx, priorityIDs); });
  auto institutions = load([&] { return letterProcessor_->GetBatchInstitutions(ctx, institutionIDs); });
  auto recipients = load([&] { return letterProcessor_->GetBatchRecipientsByUser(ctx, letterIDs, caller.UserID); });

  // A static empty vector gives the transformer a reference that outlives the call when a letter
  // has no attachments.
  static const std::vector<entities::LetterIncomingAttachment> kNoAttachments;
  out.Letters.reserve(letters.size());
  for (const auto& l : letters) {
    transformer::LetterReferences refs;
    if (l.PriorityID) {
      // A reference id missing from its map, for example after a failed load, leaves that part of
      // refs unset.
      if (auto it = priorities.find(*l.PriorityID); it != priorities.end()) refs.Priority = it->second;
    }
    if (l.SenderInstitutionID) {
      if (auto it = institutions.find(*l.SenderInstitutionID); it != institutions.end()) refs.Institution = it->second;
    }
    auto att = attachments.find(l.ID);
    auto letter = transformer::LetterEntityToContract(l, att != attachments.end() ? att->second : kNoAttachments, refs);
    auto rec = recipients.find(l.ID);
    // A letter counts as read only if the caller has a recipient row for it with ReadAt set;
    // having no row counts as unread.
    letter.IsRead = rec != recipients.end() && rec->second.ReadAt.has_value();
    out.Letters.push_back(std::move(letter));
  }

  // A failed unread count is logged and reported as 0 instead of failing the whole page.
  try {
    out.TotalUnread = letterProcessor_->CountUnreadByUser(ctx, caller.UserID);
  } catch (const std::exception& e) {
    logger::FromContext(ctx).Error(std::string("failed to count unread letters: ") + e.what());
    out.TotalUnread = 0;
  }
  return out;
}

contract::LetterUnreadCountResponse LetterServiceImpl::GetLetterUnreadCounts(const appctx::Context& ctx) {
  return letterProcessor_->GetLetterUnreadCounts(ctx);
}

void LetterServiceImpl::MarkIncomingLetterAsRead(const appctx::Context& ctx, const crypto::Uuid& letterID) {
  letterProcessor_->MarkIncomingLetterAsRead(ctx, letterID);
}

void LetterServiceImpl::MarkOutgoingLetterAsRead(const appctx::Context& ctx, const crypto::Uuid& letterID) {
  letterProcessor_->MarkOutgoingLetterAsRead(ctx, letterID);
}

// The write and its log row commit together. The answer is then built on ctx, outside the
// transaction, because the response builder reads references on the pool.
contract::IncomingLetterResponse LetterServiceImpl::UpdateIncomingLetter(
    const appctx::Context& ctx, const crypto::Uuid& id, const contract::UpdateIncomingLetterRequest& req) {
  entities::LetterIncoming letter;
  tx_->WithTransaction(ctx, [&](const appctx::Context& txctx) {
    letter = letterProcessor_->UpdateIncomingLetter(txctx, id, req);
  });
  return letterProcessor_->BuildIncomingLetterResponse(ctx, letter);
}

void LetterServiceImpl::SoftDeleteIncomingLetter(const appctx::Context& ctx, const crypto::Uuid& id) {
  // The soft delete and its log entry run in the same transaction.
  tx_->WithTransaction(ctx,
                       [&](const appctx::Context& txctx) { letterProcessor_->SoftDeleteIncomingLetter(txctx, id); });
}

contract::BulkArchiveLettersResponse LetterServiceImpl::BulkArchiveIncomingLetters(
    const appctx::Context& ctx, const std::vector<crypto::Uuid>& letterIDs) {
  auto caller = appctx::FromRequestContext(ctx);
  contract::BulkArchiveLettersResponse out;
  // Only the caller's own recipient rows are archived, and the count is the number of rows
  // changed.
  out.ArchivedCount = letterProcessor_->BulkArchiveIncomingLettersForUser(ctx, letterIDs, caller.UserID);
  return out;
}

// ---- dispositions, department status and call-to-action ----

contract::ListDispositionsResponse LetterServiceImpl::CreateDispositions(const appctx::Context& ctx,
                                                                         contract::CreateLetterDispositionRequest req) {
  // The method fails before any write when dispositions are not configured.
  if (!dispositionProcessor_) throw util::Error("dispositions are not available");
  auto caller = appctx::FromRequestContext(ctx);
  // The request is taken by value so author and source department can be forced to the caller,
  // whatever the body said.
  req.CreatedBy = caller.UserID;
  req.FromDepartment = caller.DepartmentID;

  contract::ListDispositionsResponse out;
  tx_->WithTransaction(ctx, [&](const appctx::Context& txctx) {
    out = dispositionProcessor_->CreateUserDisposition(txctx, req);
    // Without a recipient processor only the user disposition is stored.
    if (!recipientProcessor_) return;
    // The default recipients again, with the disposing department in the registering one's place:
    // new rows only for users who hold none, and the system's disposition only to departments that
    // hold no row for the letter yet.
    auto recipients = recipientProcessor_->AddDefaultRecipients(txctx, req.LetterID);
    if (recipients.empty()) return;
    // DepartmentsWithRows runs on txctx, so it already sees the rows the user disposition just
    // wrote. Those departments are therefore skipped along with older ones.
    createDispositionsForRecipients(txctx, recipients, req.LetterID,
                                    dispositionProcessor_->DepartmentsWithRows(txctx, req.LetterID));
  });
  return out;
}

contract::ListEnhancedDispositionsResponse LetterServiceImpl::GetEnhancedDispositionsByLetter(
    const appctx::Context& ctx, const crypto::Uuid& letterID) {
  // The same guard as in CreateDispositions: without a disposition processor this throws instead
  // of answering empty.
  if (!dispositionProcessor_) throw util::Error("dispositions are not available");
  return dispositionProcessor_->GetEnhancedDispositionsByLetter(ctx, letterID);
}

contract::ListDepartmentDispositionStatusResponse LetterServiceImpl::GetDepartmentDispositionStatus(
    const appctx::Context& ctx, const crypto::Uuid& letterID) {
  if (!dispositionProcessor_) throw util::Error("dispositions are not available");
  return dispositionProcessor_->GetDepartmentDispositionStatus(ctx, letterID);
}

contract::DepartmentDispositionStatusResponse LetterServiceImpl::UpdateDispositionStatus(
    const appctx::Context& ctx, const contract::UpdateDispositionStatusRequest& req) {
  if (!dispositionProcessor_) throw util::Error("dispositions are not available");
  contract::DepartmentDispositionStatusResponse out;
  // The status change runs in a transaction. The allowed status values are enforced by the
  // processor.
  tx_->WithTransaction(ctx, [&](const appctx::Context& txctx) {
    out = dispositionProcessor_->UpdateDispositionStatus(txctx, req);
  });
  return out;
}

contract::LetterCTAResponse LetterServiceImpl::GetLetterCTA(const appctx::Context& ctx, const crypto::Uuid& letterID) {
  if (!dispositionProcessor_) throw util::Error("dispositions are not available");
  // The call-to-action is computed for the caller's department.
  return dispositionProcessor_->GetLetterCTA(ctx, letterID, appctx::FromRequestContext(ctx).DepartmentID);
}

void sendLetterNotifications(const appctx::Context& ctx, processor::NotificationProcessor& notifier,
                             const contract::IncomingLetterResponse& letter,
                             const std::vector<entities::LetterIncomingRecipient>& recipients) {
  // With no sender institution the prefix is empty. For example, institution "X" and subject "Y"
  // give "X: Y", while no institution gives ": Y".
  const std::string institution = letter.SenderInstitution ? letter.SenderInstitution->Name : std::string();
  const std::string body = institution + ": " + letter.Subject;
  for (const auto& r : recipients) {
    // Recipients marked Completed get no notification.
    if (r.Status == entities::LetterIncomingRecipientStatus::Completed) continue;
    try {
      // A recipient without a user ID is passed as the nil UUID.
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
  // The discussion processor is set only through SetDiscussionProcessor; until then each
  // discussion call throws.
  if (!discussionProcessor_) throw util::Error("discussions are not configured");
  return discussionProcessor_->CreateDiscussion(ctx, letterID, req);
}

contract::LetterDiscussionResponse LetterServiceImpl::UpdateDiscussion(
    const appctx::Context& ctx, const crypto::Uuid& letterID, const crypto::Uuid& discussionID,
    const contract::UpdateLetterDiscussionRequest& req) {
  // The same guard as CreateDiscussion; the letter and discussion ids are passed through
  // unchanged.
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
  // Returns the concrete type, so the caller can still attach a discussion processor before use.
  return std::make_shared<LetterServiceImpl>(std::move(letterProcessor), std::move(tx), std::move(numberGenerator),
                                             std::move(recipientProcessor), std::move(activityLogger),
                                             std::move(dispositionProcessor), std::move(notificationProcessor),
                                             std::move(tasks));
}

}  // namespace service
