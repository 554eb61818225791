#pragma once
// Default recipients of an incoming letter: the active members of the departments named in the
// recipient setting and of the caller's department.
#include <memory>
#include <vector>

#include "appcontext/context.hpp"
#include "entities/letter_incoming.hpp"
#include "entities/user.hpp"
#include "repository/app_setting_repository.hpp"
#include "repository/letter_incoming_recipient_repository.hpp"
#include "repository/user_department_repository.hpp"
#include "service/letter_service.hpp"
#include "util/time.hpp"

namespace processor {

class RecipientProcessorImpl : public service::RecipientProcessor {
 public:
  RecipientProcessorImpl(std::shared_ptr<repository::AppSettingRepository> settings,
                         std::shared_ptr<repository::UserDepartmentRepository> memberships,
                         std::shared_ptr<repository::LetterIncomingRecipientRepository> recipients)
      : settings_(std::move(settings)), memberships_(std::move(memberships)), recipients_(std::move(recipients)) {}

  // The setting's departments plus the caller's; nothing (and no error) when the setting cannot be
  // read or names no department. Runs on the context's transaction; the setting is read under a
  // savepoint so that its failure leaves the transaction usable.
  std::vector<entities::LetterIncomingRecipient> CreateDefaultRecipients(const appctx::Context& ctx,
                                                                         const crypto::Uuid& letterID) override;
  // After a user disposition: the same default recipients, inserted only for users who hold no row
  // for the letter yet. Answers the whole default set (inserted or not), so that the caller can
  // tell which departments it reaches; nothing when the setting names no department.
  std::vector<entities::LetterIncomingRecipient> AddDefaultRecipients(const appctx::Context& ctx,
                                                                      const crypto::Uuid& letterID) override;
  // One recipient per active member of the departments (the caller's department members
  // "completed"), inserted in one statement. Throws when the membership read or the insert fails.
  std::vector<entities::LetterIncomingRecipient> CreateRecipients(const appctx::Context& ctx,
                                                                  const std::vector<crypto::Uuid>& departmentIDs,
                                                                  const crypto::Uuid& letterID);

  // The first membership row of each user makes that user a recipient through the row's
  // department: "completed" with read and completion at `now` for the creator's department, else
  // "new". Later rows of the same user are skipped.
  static std::vector<entities::LetterIncomingRecipient> buildUniqueRecipients(
      const std::vector<entities::UserDepartmentRow>& rows, const crypto::Uuid& letterID,
      const crypto::Uuid& creatorDepartmentID, const util::Time& now);

 private:
  std::shared_ptr<repository::AppSettingRepository> settings_;
  std::shared_ptr<repository::UserDepartmentRepository> memberships_;
  std::shared_ptr<repository::LetterIncomingRecipientRepository> recipients_;
};

std::shared_ptr<RecipientProcessorImpl> NewRecipientProcessor(
    std::shared_ptr<repository::AppSettingRepository> settings,
    std::shared_ptr<repository::UserDepartmentRepository> memberships,
    std::shared_ptr<repository::LetterIncomingRecipientRepository> recipients);

}  // namespace processor
