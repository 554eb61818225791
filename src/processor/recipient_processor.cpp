/*
 * Builds the incoming-letter recipient rows for a letter from active department memberships.
 * DefaultDepartments turns the recipient setting plus the caller's department into a department
 * list. The membership repository expands that list into user rows, buildUniqueRecipients keeps
 * one row per user and marks the caller's department completed, and the recipient repository
 * inserts them in bulk. AddDefaultRecipients also drops users who already hold a row for the
 * letter before inserting.
 */
#include "processor/recipient_processor.hpp"

#include <unordered_set>

#include "entities/app_setting.hpp"
#include "logger/logger.hpp"
#include "repository/tx_manager.hpp"

namespace processor {

namespace {

// The departments of the recipient setting plus the caller's; none when the setting names none or
// cannot be read (logged).
std::vector<crypto::Uuid> DefaultDepartments(const appctx::Context& ctx, repository::AppSettingRepository& settings) {
  std::vector<crypto::Uuid> departments;
  try {
    // A failed read under a savepoint rolls back only to that savepoint, so the caller's
    // transaction can continue after the warning.
    repository::WithSavepoint(ctx, [&] { departments = settings.GetDepartmentRecipients(ctx); });
  } catch (const std::exception& e) {
    // An unreadable setting (a value that is not a JSON object, a failed read) means no
    // recipients, like a missing one; the warning names the setting to repair.
    const std::string key = entities::kIncomingLetterDepartmentRecipients;
    logger::FromContext(ctx).WithField("key", key).WithError(e).Warn(
        "RecipientProcessor::CreateDefaultRecipients -> setting " + key + " cannot be read: no default recipients");
    return {};
  }
  if (departments.empty()) return {};
  // Added only when the setting lists at least one department; a department repeated here yields
  // users that buildUniqueRecipients drops as duplicates.
  departments.push_back(appctx::FromRequestContext(ctx).DepartmentID);
  return departments;
}

}  // namespace

std::vector<entities::LetterIncomingRecipient> RecipientProcessorImpl::CreateDefaultRecipients(
    const appctx::Context& ctx, const crypto::Uuid& letterID) {
  auto departments = DefaultDepartments(ctx, *settings_);
  if (departments.empty()) return {};
  return CreateRecipients(ctx, departments, letterID);
}

std::vector<entities::LetterIncomingRecipient> RecipientProcessorImpl::AddDefaultRecipients(
    const appctx::Context& ctx, const crypto::Uuid& letterID) {
  auto departments = DefaultDepartments(ctx, *settings_);
  if (departments.empty()) return {};
  auto rows = memberships_->ListActiveByDepartmentIDs(ctx, departments);
  auto recipients =
      buildUniqueRecipients(rows, letterID, appctx::FromRequestContext(ctx).DepartmentID, util::Time::Now());
  const auto held = recipients_->ListUserIDsByLetter(ctx, letterID);
  // Example: defaults A, B, C with A already holding a row for the letter: B and C are inserted,
  // and A, B, C are answered.
  const std::unordered_set<crypto::Uuid> holders(held.begin(), held.end());
  std::vector<entities::LetterIncomingRecipient> fresh;
  for (const auto& r : recipients) {
    if (!r.RecipientUserID || !holders.contains(*r.RecipientUserID)) fresh.push_back(r);
  }
  recipients_->CreateBulk(ctx, fresh);
  return recipients;
}

std::vector<entities::LetterIncomingRecipient> RecipientProcessorImpl::CreateRecipients(
    const appctx::Context& ctx, const std::vector<crypto::Uuid>& departmentIDs, const crypto::Uuid& letterID) {
  auto rows = memberships_->ListActiveByDepartmentIDs(ctx, departmentIDs);
  auto recipients =
      buildUniqueRecipients(rows, letterID, appctx::FromRequestContext(ctx).DepartmentID, util::Time::Now());
  // An empty membership list writes nothing and answers an empty vector.
  if (recipients.empty()) return {};
  recipients_->CreateBulk(ctx, recipients);
  return recipients;
}

std::vector<entities::LetterIncomingRecipient> RecipientProcessorImpl::buildUniqueRecipients(
    const std::vector<entities::UserDepartmentRow>& rows, const crypto::Uuid& letterID,
    const crypto::Uuid& creatorDepartmentID, const util::Time& now) {
  std::vector<entities::LetterIncomingRecipient> out;
  std::unordered_set<crypto::Uuid> seen;
  for (const auto& row : rows) {
    // insert's second member is false for a user already seen, so the first row decides the
    // department and the status. Example: a user listed first under another department and second
    // under the creator's department becomes a "new" recipient of the other department.
    if (!seen.insert(row.UserID).second) continue;
    entities::LetterIncomingRecipient r;
    r.LetterID = letterID;
    r.RecipientUserID = row.UserID;
    r.RecipientDepartmentID = row.DepartmentID;
    if (row.DepartmentID == creatorDepartmentID) {
      r.Status = std::string(entities::LetterIncomingRecipientStatus::Completed);
      r.ReadAt = now;
      r.CompletedAt = now;
    } else {
      r.Status = std::string(entities::LetterIncomingRecipientStatus::New);
    }
    out.push_back(std::move(r));
  }
  return out;
}

std::shared_ptr<RecipientProcessorImpl> NewRecipientProcessor(
    std::shared_ptr<repository::AppSettingRepository> settings,
    std::shared_ptr<repository::UserDepartmentRepository> memberships,
    std::shared_ptr<repository::LetterIncomingRecipientRepository> recipients) {
  return std::make_shared<RecipientProcessorImpl>(std::move(settings), std::move(memberships), std::move(recipients));
}

}  // namespace processor
