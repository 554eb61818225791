/*
 * Encodes the outgoing-letter answers and binds the outgoing-letter request bodies. ToJson builds
 * each record's object key by key and writes an optional key only when its field is set. The
 * letter encoder nests recipients, attachments and approvals through ListToJson. The Bind
 * functions read a json::Body one key at a time. BindAttachments serves both the creation body and
 * the add-attachments body, so both read the same three texts for each entry.
 */
#include "contract/letter_outgoing.hpp"

#include <boost/json.hpp>

#include "contract/list_json.hpp"
#include "platform/json/json.hpp"

namespace contract {

// A missing "attachments" gives an empty vector. In each entry a missing text becomes "", so
// {"file_url":"a"} yields FileURL "a" with an empty name and type.
std::vector<CreateOutgoingLetterAttachment> BindAttachments(const json::Body& b) {
  std::vector<CreateOutgoingLetterAttachment> out;
  if (auto list = b.ObjectList("attachments")) {
    out.reserve(list->size());
    for (const auto& a : *list) {
      out.push_back(CreateOutgoingLetterAttachment{a.Str("file_url").value_or(""), a.Str("file_name").value_or(""),
                                                   a.Str("file_type").value_or("")});
    }
  }
  return out;
}

boost::json::value ToJson(const OutgoingLetterRecipientResponse& r) {
  boost::json::object o;
  o["id"] = json::FromUuid(r.ID);
  o["letter_id"] = json::FromUuid(r.LetterID);
  // A recipient may carry a user id, a department id, both or neither; each id key appears only
  // when it is set.
  if (r.UserID) o["user_id"] = json::FromUuid(*r.UserID);
  if (r.DepartmentID) o["department_id"] = json::FromUuid(*r.DepartmentID);
  o["is_primary"] = r.IsPrimary;
  o["status"] = r.Status;
  if (r.ReadAt) o["read_at"] = json::FromTime(*r.ReadAt);
  if (r.Flag) o["flag"] = *r.Flag;
  o["is_archived"] = r.IsArchived;
  o["created_at"] = json::FromTime(r.CreatedAt);
  if (r.User) o["user"] = ToJson(*r.User);
  if (r.Department) o["department"] = ToJson(*r.Department);
  return o;
}

boost::json::value ToJson(const OutgoingLetterAttachmentResponse& r) {
  boost::json::object o;
  o["id"] = json::FromUuid(r.ID);
  o["file_url"] = r.FileURL;
  o["file_name"] = r.FileName;
  o["file_type"] = r.FileType;
  o["uploaded_at"] = json::FromTime(r.UploadedAt);
  return o;
}

boost::json::value ToJson(const OutgoingLetterApprovalResponse& r) {
  boost::json::object o;
  o["id"] = json::FromUuid(r.ID);
  o["step_order"] = r.StepOrder;
  o["parallel_group"] = r.ParallelGroup;
  o["is_required"] = r.IsRequired;
  if (r.ApproverID) o["approver_id"] = json::FromUuid(*r.ApproverID);
  o["status"] = r.Status;
  if (r.Remarks) o["remarks"] = *r.Remarks;
  if (r.ActedAt) o["acted_at"] = json::FromTime(*r.ActedAt);
  o["created_at"] = json::FromTime(r.CreatedAt);
  return o;
}

boost::json::value ToJson(const OutgoingLetterResponse& r) {
  boost::json::object o;
  o["id"] = json::FromUuid(r.ID);
  o["letter_number"] = r.LetterNumber;
  if (r.ReferenceNumber) o["reference_number"] = *r.ReferenceNumber;
  o["subject"] = r.Subject;
  if (r.Description) o["description"] = *r.Description;
  if (r.PriorityID) o["priority_id"] = json::FromUuid(*r.PriorityID);
  if (r.Priority) o["priority"] = ToJson(*r.Priority);
  if (r.ReceiverInstitutionID) o["receiver_institution_id"] = json::FromUuid(*r.ReceiverInstitutionID);
  if (r.ReceiverInstitution) o["receiver_institution"] = ToJson(*r.ReceiverInstitution);
  o["issue_date"] = json::FromTime(r.IssueDate);
  o["status"] = r.Status;
  if (r.ApprovalFlowID) o["approval_flow_id"] = json::FromUuid(*r.ApprovalFlowID);
  o["created_by"] = json::FromUuid(r.CreatedBy);
  o["created_at"] = json::FromTime(r.CreatedAt);
  o["updated_at"] = json::FromTime(r.UpdatedAt);
  // Unlike the incoming letter, whose "attachments" is always a list, these three keys are left
  // out when empty. A letter with no recipients therefore has no "recipients" key.
  if (!r.Recipients.empty()) o["recipients"] = ListToJson(r.Recipients);
  if (!r.Attachments.empty()) o["attachments"] = ListToJson(r.Attachments);
  if (!r.Approvals.empty()) o["approvals"] = ListToJson(r.Approvals);
  return o;
}

CreateOutgoingLetterRequest BindCreateOutgoingLetterRequest(const json::Body& b) {
  CreateOutgoingLetterRequest r;
  r.ReferenceNumber = b.Str("reference_number");
  r.Subject = b.Str("subject").value_or("");
  r.Description = b.Str("description");
  r.PriorityID = b.Uuid("priority_id");
  r.ReceiverInstitutionID = b.Uuid("receiver_institution_id");
  // A missing issue date becomes the zero time and a missing subject becomes "". UserID is not
  // read from the body.
  r.IssueDate = b.Time("issue_date").value_or(util::Time::Zero());
  r.Attachments = BindAttachments(b);
  return r;
}

UpdateOutgoingLetterRequest BindUpdateOutgoingLetterRequest(const json::Body& b) {
  UpdateOutgoingLetterRequest r;
  r.ReferenceNumber = b.Str("reference_number");
  r.Subject = b.Str("subject");
  r.Description = b.Str("description");
  r.PriorityID = b.Uuid("priority_id");
  r.ReceiverInstitutionID = b.Uuid("receiver_institution_id");
  // Each field stays empty when its key is absent, so only the keys given in the body carry
  // values.
  r.IssueDate = b.Time("issue_date");
  return r;
}

AddRecipientsRequest BindAddRecipientsRequest(const json::Body& b) {
  AddRecipientsRequest r;
  if (auto list = b.ObjectList("recipients")) {
    r.Recipients.reserve(list->size());
    for (const auto& e : *list) {
      CreateOutgoingLetterRecipient rec;
      rec.LetterID = e.Uuid("letter_id");
      rec.UserID = e.Uuid("user_id");
      rec.DepartmentID = e.Uuid("department_id");
      // Each recipient entry binds on its own: is_primary and is_archived default to false and
      // status to "" when missing.
      rec.IsPrimary = e.Bool("is_primary").value_or(false);
      rec.Status = e.Str("status").value_or("");
      rec.Flag = e.Str("flag");
      rec.IsArchived = e.Bool("is_archived").value_or(false);
      r.Recipients.push_back(std::move(rec));
    }
  }
  return r;
}

UpdateRecipientRequest BindUpdateRecipientRequest(const json::Body& b) {
  UpdateRecipientRequest r;
  r.UserID = b.Uuid("user_id");
  r.DepartmentID = b.Uuid("department_id");
  // The booleans stay optional here, so an explicit false differs from an absent key.
  r.IsPrimary = b.Bool("is_primary");
  r.Status = b.Str("status");
  r.Flag = b.Str("flag");
  r.IsArchived = b.Bool("is_archived");
  return r;
}

AddAttachmentsRequest BindAddAttachmentsRequest(const json::Body& b) {
  return AddAttachmentsRequest{BindAttachments(b)};
}

ApproveLetterRequest BindApproveLetterRequest(const json::Body& b) { return ApproveLetterRequest{b.Str("remarks")}; }

RejectLetterRequest BindRejectLetterRequest(const json::Body& b) {
  // A missing "reason" becomes "", while the approval's remarks above stay optional.
  return RejectLetterRequest{b.Str("reason").value_or("")};
}

}  // namespace contract
