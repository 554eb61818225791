#include "contract/letter_incoming.hpp"

#include <boost/json.hpp>

#include "platform/json/json.hpp"

namespace contract {

boost::json::value ToJson(const IncomingLetterAttachmentResponse& r) {
  boost::json::object o;
  o["id"] = json::FromUuid(r.ID);
  o["file_url"] = r.FileURL;
  o["file_name"] = r.FileName;
  o["file_type"] = r.FileType;
  o["uploaded_at"] = json::FromTime(r.UploadedAt);
  return o;
}

boost::json::value ToJson(const IncomingLetterResponse& r) {
  boost::json::object o;
  o["id"] = json::FromUuid(r.ID);
  o["letter_number"] = r.LetterNumber;
  if (r.ReferenceNumber) o["reference_number"] = *r.ReferenceNumber;
  o["subject"] = r.Subject;
  if (r.Description) o["description"] = *r.Description;
  if (r.Priority) o["priority"] = ToJson(*r.Priority);
  if (r.SenderInstitution) o["sender_institution"] = ToJson(*r.SenderInstitution);
  o["received_date"] = json::FromTime(r.ReceivedDate);
  if (r.DueDate) o["due_date"] = json::FromTime(*r.DueDate);
  o["status"] = r.Status;
  o["created_by"] = json::FromUuid(r.CreatedBy);
  o["created_at"] = json::FromTime(r.CreatedAt);
  o["updated_at"] = json::FromTime(r.UpdatedAt);
  boost::json::array atts;
  atts.reserve(r.Attachments.size());
  for (const auto& a : r.Attachments) atts.push_back(ToJson(a));
  o["attachments"] = std::move(atts);
  o["is_read"] = r.IsRead;
  return o;
}

boost::json::value ToJson(const DispositionResponse& r) {
  boost::json::object o;
  o["id"] = json::FromUuid(r.ID);
  o["letter_id"] = json::FromUuid(r.LetterID);
  if (r.DepartmentID) o["department_id"] = json::FromUuid(*r.DepartmentID);
  if (r.Notes) o["notes"] = *r.Notes;
  if (r.ReadAt) o["read_at"] = json::FromTime(*r.ReadAt);
  o["created_by"] = json::FromUuid(r.CreatedBy);
  o["created_at"] = json::FromTime(r.CreatedAt);
  o["updated_at"] = json::FromTime(r.UpdatedAt);
  return o;
}

boost::json::value ToJson(const ListDispositionsResponse& r) {
  boost::json::array list;
  list.reserve(r.Dispositions.size());
  for (const auto& d : r.Dispositions) list.push_back(ToJson(d));
  boost::json::object o;
  o["dispositions"] = std::move(list);
  return o;
}

boost::json::value ToJson(const ListIncomingLettersResponse& r) {
  boost::json::array letters;
  letters.reserve(r.Letters.size());
  for (const auto& l : r.Letters) letters.push_back(ToJson(l));
  boost::json::object o;
  o["letters"] = std::move(letters);
  o["pagination"] = ToJson(r.Pagination);
  o["total_unread"] = r.TotalUnread;
  return o;
}

boost::json::value ToJson(const LetterUnreadCountResponse& r) {
  boost::json::object o;
  o["incoming_letter"] = boost::json::object{{"unread", r.IncomingUnread}};
  o["outgoing_letter"] = boost::json::object{{"unread", r.OutgoingUnread}};
  return o;
}

boost::json::value ToJson(const MarkLetterReadResponse& r) {
  boost::json::object o;
  o["success"] = r.Success;
  o["message"] = r.Message;
  return o;
}

UpdateIncomingLetterRequest BindUpdateIncomingLetterRequest(const json::Body& b) {
  UpdateIncomingLetterRequest r;
  r.ReferenceNumber = b.Str("reference_number");
  r.Subject = b.Str("subject");
  r.Description = b.Str("description");
  r.PriorityID = b.Uuid("priority_id");
  r.SenderInstitutionID = b.Uuid("sender_institution_id");
  r.ReceivedDate = b.Time("received_date");
  r.DueDate = b.Time("due_date");
  r.Status = b.Str("status");
  return r;
}

CreateIncomingLetterRequest BindCreateIncomingLetterRequest(const json::Body& b) {
  CreateIncomingLetterRequest r;
  r.ReferenceNumber = b.Str("reference_number");
  r.Subject = b.Str("subject").value_or("");
  r.Description = b.Str("description");
  r.PriorityID = b.Uuid("priority_id");
  r.SenderInstitutionID = b.Uuid("sender_institution_id");
  r.ReceivedDate = b.Time("received_date").value_or(util::Time::Zero());
  r.DueDate = b.Time("due_date");
  if (auto list = b.ObjectList("attachments")) {
    r.Attachments.reserve(list->size());
    for (const auto& a : *list) {
      r.Attachments.push_back(CreateIncomingLetterAttachment{
          a.Str("file_url").value_or(""), a.Str("file_name").value_or(""), a.Str("file_type").value_or("")});
    }
  }
  return r;
}

}  // namespace contract
