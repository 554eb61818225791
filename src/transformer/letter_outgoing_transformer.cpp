/*
 * Converts an outgoing letter and its loaded recipients, attachments and approval rows into answer
 * records. Users here take a minimal form of id, name and e-mail with no profile.
 * ApprovalViewToContract builds on the discussion transformer's EnhancedApprovalToContract, then
 * strips the step's approver ids and replaces the approver with that minimal form.
 */
#include "transformer/letter_outgoing_transformer.hpp"

#include "transformer/letter_discussion_transformer.hpp"

namespace transformer {

namespace {

// Unlike the discussion transformer's user form, this one carries no profile and no account flag
// or times.
contract::UserResponse PartialUser(const entities::User& user) {
  contract::UserResponse u;  // id, name and e-mail; every other key keeps its empty value
  u.ID = user.ID;
  u.Name = user.Name;
  u.Email = user.Email;
  return u;
}

}  // namespace

contract::OutgoingLetterRecipientResponse OutgoingRecipientToContract(const entities::LetterOutgoingRecipient& r) {
  contract::OutgoingLetterRecipientResponse out;
  out.ID = r.ID;
  out.LetterID = r.LetterID;
  out.UserID = r.UserID;
  out.DepartmentID = r.DepartmentID;
  out.IsPrimary = r.IsPrimary;
  out.Status = r.Status;
  out.ReadAt = r.ReadAt;
  out.Flag = r.Flag;
  out.IsArchived = r.IsArchived;
  out.CreatedAt = r.CreatedAt;
  if (r.UserRecord) out.User = PartialUser(*r.UserRecord);
  if (r.DepartmentRecord) {
    // The department's fourth field is always an empty string here.
    out.Department = contract::DepartmentResponse{r.DepartmentRecord->ID, r.DepartmentRecord->Name,
                                                  r.DepartmentRecord->Code, ""};
  }
  return out;
}

contract::OutgoingLetterAttachmentResponse OutgoingAttachmentToContract(const entities::LetterOutgoingAttachment& a) {
  return contract::OutgoingLetterAttachmentResponse{a.ID, a.FileURL, a.FileName, a.FileType, a.UploadedAt};
}

contract::OutgoingLetterApprovalResponse OutgoingApprovalToContract(const entities::LetterOutgoingApproval& a) {
  // The plain approval answer carries neither the step nor the approver, and no letter or step id.
  return contract::OutgoingLetterApprovalResponse{a.ID,         a.StepOrder, a.ParallelGroup, a.IsRequired, a.ApproverID,
                                                  a.Status,     a.Remarks,   a.ActedAt,       a.CreatedAt};
}


contract::EnhancedOutgoingLetterApprovalResponse ApprovalViewToContract(const entities::LetterOutgoingApproval& a) {
  contract::EnhancedOutgoingLetterApprovalResponse r = EnhancedApprovalToContract(a);
  if (r.Step) {
    // Only these two keys are removed from the converted step.
    r.Step->ApproverRoleID.reset();
    r.Step->ApproverUserID.reset();
  }
  // Overwrites the approver that EnhancedApprovalToContract built with its profile, so the view
  // shows id, name and e-mail only.
  if (a.Approver) r.Approver = PartialUser(*a.Approver);
  return r;
}

contract::OutgoingLetterResponse TransformLetterToResponse(const entities::LetterOutgoing& letter) {
  contract::OutgoingLetterResponse r;
  r.ID = letter.ID;
  r.LetterNumber = letter.LetterNumber;
  r.ReferenceNumber = letter.ReferenceNumber;
  r.Subject = letter.Subject;
  r.Description = letter.Description;
  r.PriorityID = letter.PriorityID;
  // PriorityID is always copied, but the priority record only when loaded; the receiver
  // institution follows the same rule.
  if (letter.PriorityRecord) r.Priority = contract::PriorityToContract(*letter.PriorityRecord);
  r.ReceiverInstitutionID = letter.ReceiverInstitutionID;
  if (letter.ReceiverInstitution) r.ReceiverInstitution = contract::InstitutionToContract(*letter.ReceiverInstitution);
  r.IssueDate = letter.IssueDate;
  r.Status = letter.Status;
  r.ApprovalFlowID = letter.ApprovalFlowID;
  r.CreatedBy = letter.CreatedBy;
  r.CreatedAt = letter.CreatedAt;
  r.UpdatedAt = letter.UpdatedAt;
  // Each list is reserved to the loaded size and keeps the load order.
  r.Recipients.reserve(letter.Recipients.size());
  for (const auto& rec : letter.Recipients) r.Recipients.push_back(OutgoingRecipientToContract(rec));
  r.Attachments.reserve(letter.Attachments.size());
  for (const auto& a : letter.Attachments) r.Attachments.push_back(OutgoingAttachmentToContract(a));
  r.Approvals.reserve(letter.Approvals.size());
  for (const auto& a : letter.Approvals) r.Approvals.push_back(OutgoingApprovalToContract(a));
  return r;
}

}  // namespace transformer
