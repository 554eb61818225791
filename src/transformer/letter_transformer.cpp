/*
 * Converts incoming letters and their dispositions into answer records. The caller passes in a
 * letter's attachments, priority and sender institution rather than reading them from the letter.
 * Dispositions arrive with their source department, target departments, actions and notes already
 * loaded, so the code here only copies fields and maps related records.
 */
#include "transformer/letter_transformer.hpp"

namespace transformer {

contract::IncomingLetterAttachmentResponse AttachmentEntityToContract(const entities::LetterIncomingAttachment& a) {
  return contract::IncomingLetterAttachmentResponse{a.ID, a.FileURL, a.FileName, a.FileType, a.UploadedAt};
}

// The priority and sender institution are set only when refs holds them, and attachments keep the
// caller's order.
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

// ---- dispositions ----

contract::DispositionResponse DispositionToContract(const entities::LetterIncomingDisposition& d) {
  // Copies the disposition row only; the enhanced conversion adds departments, actions and notes.
  contract::DispositionResponse r;
  r.ID = d.ID;
  r.LetterID = d.LetterID;
  r.DepartmentID = d.DepartmentID;
  r.Notes = d.Notes;
  r.ReadAt = d.ReadAt;
  r.CreatedBy = d.CreatedBy;
  r.CreatedAt = d.CreatedAt;
  r.UpdatedAt = d.UpdatedAt;
  return r;
}

contract::DepartmentResponse DepartmentOrBlank(const std::optional<entities::Department>& d) {
  // A missing department still yields a record, with the nil UUID and empty strings, so the key is
  // always present.
  if (!d) return contract::DepartmentResponse{crypto::Uuid::Nil(), "", "", ""};
  return contract::DepartmentToContract(*d);
}

std::vector<contract::EnhancedDispositionResponse> EnhancedDispositionsWithPreloadedDataToContract(
    const std::vector<entities::DispositionWithDetails>& dispositions) {
  std::vector<contract::EnhancedDispositionResponse> out;
  out.reserve(dispositions.size());
  for (const auto& d : dispositions) {
    contract::EnhancedDispositionResponse r;
    r.Disposition = DispositionToContract(d.Disposition);
    r.Department = DepartmentOrBlank(d.Source);
    // Each target pairs its link row with a department that is shown only when loaded; the link
    // row's id and department id are always copied.
    for (const auto& [row, dept] : d.Departments) {
      contract::DispositionDepartmentResponse x{row.ID, row.DepartmentID, row.CreatedAt, std::nullopt};
      if (dept) x.Department = contract::DepartmentToContract(*dept);
      r.Departments.push_back(std::move(x));
    }
    for (const auto& a : d.Actions) {
      contract::DispositionActionSelectionResponse x;
      x.ID = a.ID;
      x.ActionID = a.ActionID;
      // The chosen action's record appears only when loaded, while ActionID is always copied.
      if (a.Action) x.Action = contract::DispositionActionToContract(*a.Action);
      x.Note = a.Note;
      x.CreatedBy = a.CreatedBy;
      x.CreatedAt = a.CreatedAt;
      r.Actions.push_back(std::move(x));
    }
    for (const auto& n : d.Notes) {
      contract::DispositionNoteResponse x;
      x.ID = n.ID;
      x.UserID = n.UserID;
      x.Note = n.Note;
      x.CreatedAt = n.CreatedAt;
      // A loaded author shows its account fields only, with no profile or roles.
      if (n.Author) {
        contract::UserResponse u;
        u.ID = n.Author->ID;
        u.Name = n.Author->Name;
        u.Email = n.Author->Email;
        u.IsActive = n.Author->IsActive;
        u.CreatedAt = n.Author->CreatedAt;
        u.UpdatedAt = n.Author->UpdatedAt;
        x.User = std::move(u);
      }
      r.Notes.push_back(std::move(x));
    }
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace transformer
