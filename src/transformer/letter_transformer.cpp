#include "transformer/letter_transformer.hpp"

namespace transformer {

contract::IncomingLetterAttachmentResponse AttachmentEntityToContract(const entities::LetterIncomingAttachment& a) {
  return contract::IncomingLetterAttachmentResponse{a.ID, a.FileURL, a.FileName, a.FileType, a.UploadedAt};
}

contract::IncomingLetterResponse LetterEntityToContract(const entities::LetterIncoming& letter,
                                                        const std::vector<entities::LetterIncomingAttachment>& attachments,
                                                        const LetterReferences& refs) {
  contract::IncomingLetterResponse r;
  r.ID = letter.ID;
  r.LetterNumber = letter.LetterNumber;
  r.ReferenceNumber = letter.ReferenceNumber;
  r.Subject = letter.Subject;
  r.Description = letter.Description;
  if (refs.Priority) r.Priority = contract::PriorityToContract(*refs.Priority);
  if (refs.Institution) r.SenderInstitution = contract::InstitutionToContract(*refs.Institution);
  r.ReceivedDate = letter.ReceivedDate;
  r.DueDate = letter.DueDate;
  r.Status = letter.Status;
  r.CreatedBy = letter.CreatedBy;
  r.CreatedAt = letter.CreatedAt;
  r.UpdatedAt = letter.UpdatedAt;
  r.Attachments.reserve(attachments.size());
  for (const auto& a : attachments) r.Attachments.push_back(AttachmentEntityToContract(a));
  return r;
}

}  // namespace transformer
