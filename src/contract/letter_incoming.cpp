/*
 * Encodes the incoming-letter and disposition answers as JSON objects and binds their request
 * bodies. Each ToJson fills a boost::json::object key by key, writes an optional key only when its
 * field holds a value, and nests the encoders of inner records. Lists go through ListToJson, which
 * encodes each element with its own ToJson. The Bind functions read one key at a time from a
 * json::Body, whose readers give an empty optional for a missing key. Where a field is not
 * optional, an absent key becomes an empty text, the nil UUID or the zero time.
 */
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

// Optional fields become keys only when set, so a letter without a due date has no "due_date" key
// at all. "attachments" is always written, and an empty list gives [].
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

boost::json::value ToJson(const ListDispositionsResponse& r) {
  boost::json::array list;
  list.reserve(r.Dispositions.size());
  for (const auto& d : r.Dispositions) list.push_back(ToJson(d));
  boost::json::object o;
  o["dispositions"] = std::move(list);
  return o;
}

// The unread total is written as given; it is not counted from the letters of this page.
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
  // Each count sits in its own nested object: 3 and 0 give
  // {"incoming_letter":{"unread":3},"outgoing_letter":{"unread":0}}.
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

namespace {

// Writes the shared disposition keys into o and returns it. Both the plain DispositionResponse
// encoding and the enhanced one go through it, so the two always carry the same base keys.
boost::json::value DispositionFields(const DispositionResponse& r, boost::json::object o = {}) {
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

// These are declared before ListToJson so that the template's unqualified ToJson call can reach
// these overloads of the unnamed namespace.
boost::json::value ToJson(const DispositionDepartmentResponse& r);
boost::json::value ToJson(const DispositionActionSelectionResponse& r);
boost::json::value ToJson(const DispositionNoteResponse& r);
boost::json::value ToJson(const EnhancedDispositionResponse& r);
boost::json::value ToJson(const LetterCTAAction& r);

// Keeps the order of the vector; an empty vector gives [] rather than leaving the key out.
template <class T>
boost::json::array ListToJson(const std::vector<T>& v) {
  boost::json::array a;
  a.reserve(v.size());
  for (const auto& x : v) a.push_back(ToJson(x));
  return a;
}

boost::json::value ToJson(const DispositionDepartmentResponse& r) {
  boost::json::object o;
  o["id"] = json::FromUuid(r.ID);
  o["department_id"] = json::FromUuid(r.DepartmentID);
  o["created_at"] = json::FromTime(r.CreatedAt);
  if (r.Department) o["department"] = ToJson(*r.Department);
  return o;
}

boost::json::value ToJson(const DispositionActionSelectionResponse& r) {
  boost::json::object o;
  o["id"] = json::FromUuid(r.ID);
  o["action_id"] = json::FromUuid(r.ActionID);
  if (r.Action) o["action"] = ToJson(*r.Action);
  if (r.Note) o["note"] = *r.Note;
  o["created_by"] = json::FromUuid(r.CreatedBy);
  o["created_at"] = json::FromTime(r.CreatedAt);
  return o;
}

boost::json::value ToJson(const DispositionNoteResponse& r) {
  boost::json::object o;
  o["id"] = json::FromUuid(r.ID);
  if (r.UserID) o["user_id"] = json::FromUuid(*r.UserID);
  o["note"] = r.Note;
  o["created_at"] = json::FromTime(r.CreatedAt);
  if (r.User) o["user"] = ToJson(*r.User);
  return o;
}

boost::json::value ToJson(const EnhancedDispositionResponse& r) {
  // The plain disposition keys come first. boost::json::object keeps insertion order, so the
  // enhanced keys follow them in the output. Department is not optional, so "department" is always
  // written, even when its source is no department.
  boost::json::object o = DispositionFields(r.Disposition).as_object();
  o["department"] = ToJson(r.Department);
  o["departments"] = ListToJson(r.Departments);
  o["actions"] = ListToJson(r.Actions);
  o["disposition_notes"] = ListToJson(r.Notes);
  return o;
}

boost::json::value ToJson(const LetterCTAAction& r) {
  boost::json::object o;
  o["type"] = r.Type;
  o["label"] = r.Label;
  o["path"] = r.Path;
  o["method"] = r.Method;
  o["description"] = r.Description;
  return o;
}

}  // namespace

boost::json::value ToJson(const ListEnhancedDispositionsResponse& r) {
  boost::json::object o;
  o["dispositions"] = ListToJson(r.Dispositions);
  // Discussions is already an encoded array, so it is stored as is and no ToJson runs on it.
  o["discussions"] = r.Discussions;
  return o;
}

boost::json::value ToJson(const DepartmentDispositionStatusResponse& r) {
  boost::json::object o;
  o["id"] = json::FromUuid(r.ID);
  o["letter_id"] = json::FromUuid(r.LetterID);
  if (r.Letter) o["letter"] = ToJson(*r.Letter);
  if (r.FromDepartmentID) o["from_department_id"] = json::FromUuid(*r.FromDepartmentID);
  if (r.FromDepartment) o["from_department"] = ToJson(*r.FromDepartment);
  o["to_department_id"] = json::FromUuid(r.ToDepartmentID);
  if (r.ToDepartment) o["to_department"] = ToJson(*r.ToDepartment);
  o["status"] = r.Status;
  if (r.Notes) o["notes"] = *r.Notes;
  if (r.ReadAt) o["read_at"] = json::FromTime(*r.ReadAt);
  if (r.CompletedAt) o["completed_at"] = json::FromTime(*r.CompletedAt);
  o["created_at"] = json::FromTime(r.CreatedAt);
  o["updated_at"] = json::FromTime(r.UpdatedAt);
  return o;
}

boost::json::value ToJson(const ListDepartmentDispositionStatusResponse& r) {
  boost::json::object o;
  // An absent list is answered as null, while a present but empty one gives [], so the two cases
  // stay distinct in the output.
  o["dispositions"] = r.Dispositions ? boost::json::value(ListToJson(*r.Dispositions)) : boost::json::value(nullptr);
  o["pagination"] = ToJson(r.Pagination);
  return o;
}

boost::json::value ToJson(const LetterCTAResponse& r) {
  boost::json::object o;
  o["letter_incoming_id"] = json::FromUuid(r.LetterIncomingID);
  o["actions"] = ListToJson(r.Actions);
  if (r.DispositionID) o["disposition_id"] = json::FromUuid(*r.DispositionID);
  if (r.CurrentStatus) o["current_status"] = *r.CurrentStatus;
  o["message"] = r.Message;
  return o;
}

// Gives exactly the base keys that open an enhanced disposition, since both are built by
// DispositionFields.
boost::json::value ToJson(const DispositionResponse& r) { return DispositionFields(r); }

CreateLetterDispositionRequest BindCreateLetterDispositionRequest(const json::Body& b) {
  CreateLetterDispositionRequest r;
  // Filled by the caller whatever the body says; a value that is no UUID still fails the binding.
  (void)b.Uuid("from_department");
  (void)b.Uuid("created_by");
  // A missing "letter_id" becomes the nil UUID and a missing "to_department_ids" becomes an empty
  // list; this function rejects neither case.
  r.LetterID = b.Uuid("letter_id").value_or(crypto::Uuid::Nil());
  r.ToDepartmentIDs = b.UuidList("to_department_ids").value_or(std::vector<crypto::Uuid>{});
  r.Notes = b.Str("notes");
  // An absent "selected_actions" leaves the list empty. An entry without "action_id" gets the nil
  // UUID, and its note stays optional.
  if (auto list = b.ObjectList("selected_actions")) {
    r.SelectedActions.reserve(list->size());
    for (const auto& a : *list) {
      r.SelectedActions.push_back(
          CreateDispositionActionSelection{a.Uuid("action_id").value_or(crypto::Uuid::Nil()), a.Str("note")});
    }
  }
  return r;
}

UpdateDispositionStatusRequest BindUpdateDispositionStatusRequest(const json::Body& b) {
  UpdateDispositionStatusRequest r;
  (void)b.Uuid("letter_incoming_id");  // replaced by the path's id; a value that is no UUID still fails
  // A missing status binds as "" rather than failing. The texts of DispositionStatusRequest are
  // not checked here.
  r.Status = b.Str("status").value_or("");
  r.Notes = b.Str("notes");
  return r;
}

// Each field stays empty when its key is absent, so the update can tell an untouched column from a
// given value. A given "" is kept as a value.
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

// Unlike the update, missing fields fall back to defaults: the subject to "" and the received date
// to the zero time. "letter_number" is not read.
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
      // Each attachment text missing from an entry becomes "", so {"file_url":"a"} yields an empty
      // name and type.
      r.Attachments.push_back(CreateIncomingLetterAttachment{
          a.Str("file_url").value_or(""), a.Str("file_name").value_or(""), a.Str("file_type").value_or("")});
    }
  }
  return r;
}

}  // namespace contract
