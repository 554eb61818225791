#include "processor/letter_processor.hpp"

#include "entities/letter_incoming.hpp"
#include "repository/tx_manager.hpp"

namespace processor {

transformer::LetterReferences LetterProcessorImpl::GetLetterReferences(
    const appctx::Context& ctx, const std::optional<crypto::Uuid>& priorityID,
    const std::optional<crypto::Uuid>& institutionID) {
  transformer::LetterReferences refs;
  if (priorityID && priorities_) {
    try {
      refs.Priority = priorities_->Get(ctx, *priorityID);
    } catch (const std::exception&) {
    }
  }
  if (institutionID && institutions_) {
    try {
      refs.Institution = institutions_->Get(ctx, *institutionID);
    } catch (const std::exception&) {
    }
  }
  return refs;
}

contract::IncomingLetterResponse LetterProcessorImpl::CreateIncomingLetter(
    const appctx::Context& ctx, const contract::CreateIncomingLetterRequest& req,
    const transformer::LetterReferences& refs) {
  auto caller = appctx::FromRequestContext(ctx);
  entities::LetterIncoming letter;
  letter.LetterNumber = req.LetterNumber;
  letter.ReferenceNumber = req.ReferenceNumber;
  letter.Subject = req.Subject;
  letter.Description = req.Description;
  letter.PriorityID = req.PriorityID;
  letter.SenderInstitutionID = req.SenderInstitutionID;
  letter.ReceivedDate = req.ReceivedDate;
  letter.DueDate = req.DueDate;
  letter.Status = std::string(entities::LetterIncomingStatus::New);
  letter.CreatedBy = caller.UserID;
  letters_->Create(ctx, letter);

  if (!req.Attachments.empty()) createAttachments(ctx, req.Attachments, letter.ID, caller.UserID);
  return buildLetterResponse(ctx, letter, refs);
}

void LetterProcessorImpl::createAttachments(const appctx::Context& ctx,
                                            const std::vector<contract::CreateIncomingLetterAttachment>& attachments,
                                            const crypto::Uuid& letterID, const crypto::Uuid& userID) {
  std::vector<entities::LetterIncomingAttachment> rows;
  rows.reserve(attachments.size());
  for (const auto& a : attachments) {
    entities::LetterIncomingAttachment row;
    row.LetterID = letterID;
    row.FileURL = a.FileURL;
    row.FileName = a.FileName;
    row.FileType = a.FileType;
    row.UploadedBy = userID;
    rows.push_back(std::move(row));
  }
  attachments_->CreateBulk(ctx, rows);
}

contract::IncomingLetterResponse LetterProcessorImpl::buildLetterResponse(const appctx::Context& ctx,
                                                                          const entities::LetterIncoming& letter,
                                                                          const transformer::LetterReferences& refs) {
  // A failed read answers without attachments; the savepoint keeps it from failing the
  // surrounding transaction.
  std::vector<entities::LetterIncomingAttachment> attachments;
  try {
    repository::WithSavepoint(ctx, [&] { attachments = attachments_->ListByLetter(ctx, letter.ID); });
  } catch (const std::exception&) {
    attachments.clear();
  }
  return transformer::LetterEntityToContract(letter, attachments, refs);
}

std::shared_ptr<LetterProcessorImpl> NewLetterProcessor(
    std::shared_ptr<repository::LetterIncomingRepository> letters,
    std::shared_ptr<repository::LetterIncomingAttachmentRepository> attachments,
    std::shared_ptr<repository::PriorityRepositoryImpl> priorities,
    std::shared_ptr<repository::InstitutionRepositoryImpl> institutions) {
  return std::make_shared<LetterProcessorImpl>(std::move(letters), std::move(attachments), std::move(priorities),
                                               std::move(institutions));
}

}  // namespace processor
