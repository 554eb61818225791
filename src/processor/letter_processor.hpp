#pragma once
// Incoming letters: insertion of a letter with its attachments and the letter as answered.
#include <memory>
#include <optional>
#include <vector>

#include "appcontext/context.hpp"
#include "contract/letter_incoming.hpp"
#include "repository/institution_repository.hpp"
#include "repository/letter_incoming_attachment_repository.hpp"
#include "repository/letter_incoming_repository.hpp"
#include "repository/priority_repository.hpp"
#include "service/letter_service.hpp"
#include "transformer/letter_transformer.hpp"

namespace processor {

class LetterProcessorImpl : public service::LetterProcessor {
 public:
  LetterProcessorImpl(std::shared_ptr<repository::LetterIncomingRepository> letters,
                      std::shared_ptr<repository::LetterIncomingAttachmentRepository> attachments,
                      std::shared_ptr<repository::PriorityRepositoryImpl> priorities,
                      std::shared_ptr<repository::InstitutionRepositoryImpl> institutions)
      : letters_(std::move(letters)),
        attachments_(std::move(attachments)),
        priorities_(std::move(priorities)),
        institutions_(std::move(institutions)) {}

  // Reads the priority and the institution by id on the pool; an absent id or a failed read
  // leaves the record out. Must not run while the caller holds a transaction open on a pool that
  // may have no second connection.
  transformer::LetterReferences GetLetterReferences(const appctx::Context& ctx,
                                                    const std::optional<crypto::Uuid>& priorityID,
                                                    const std::optional<crypto::Uuid>& institutionID) override;

  // Inserts the letter (status "new", created by the caller) and its attachments in the request's
  // order (uploaded by the caller), then builds the answer: the letter's attachment rows as read
  // back (a failed read gives none) and the given references. Runs on the context's transaction.
  contract::IncomingLetterResponse CreateIncomingLetter(const appctx::Context& ctx,
                                                        const contract::CreateIncomingLetterRequest& req,
                                                        const transformer::LetterReferences& refs) override;

 private:
  void createAttachments(const appctx::Context& ctx,
                         const std::vector<contract::CreateIncomingLetterAttachment>& attachments,
                         const crypto::Uuid& letterID, const crypto::Uuid& userID);
  contract::IncomingLetterResponse buildLetterResponse(const appctx::Context& ctx,
                                                       const entities::LetterIncoming& letter,
                                                       const transformer::LetterReferences& refs);

  std::shared_ptr<repository::LetterIncomingRepository> letters_;
  std::shared_ptr<repository::LetterIncomingAttachmentRepository> attachments_;
  std::shared_ptr<repository::PriorityRepositoryImpl> priorities_;
  std::shared_ptr<repository::InstitutionRepositoryImpl> institutions_;
};

std::shared_ptr<LetterProcessorImpl> NewLetterProcessor(
    std::shared_ptr<repository::LetterIncomingRepository> letters,
    std::shared_ptr<repository::LetterIncomingAttachmentRepository> attachments,
    std::shared_ptr<repository::PriorityRepositoryImpl> priorities,
    std::shared_ptr<repository::InstitutionRepositoryImpl> institutions);

}  // namespace processor
