/*
 * Encodes letter discussion messages, outgoing-letter discussions with their attachments, and
 * approval records as JSON, and binds the discussion create and update bodies. MessageJson builds
 * the shared message keys. The outgoing-letter encoding starts from its object and adds
 * attachments, so both kinds keep one layout. The approvals-and-discussions answer puts the
 * approval and discussion encodings side by side.
 */
#include "contract/letter_discussion.hpp"

#include <boost/json.hpp>

#include "platform/json/json.hpp"

namespace contract {

namespace {

// Takes a LetterDiscussionResponse reference, and the outgoing-letter encoding also passes its own
// response here.
boost::json::object MessageJson(const LetterDiscussionResponse& r) {
  boost::json::object o;
  o["id"] = json::FromUuid(r.ID);
  o["letter_id"] = json::FromUuid(r.LetterID);
  if (r.ParentID) o["parent_id"] = json::FromUuid(*r.ParentID);
  o["user_id"] = json::FromUuid(r.UserID);
  o["message"] = r.Message;
  // Mentions are written only when they form an object with at least one key. An array, string,
  // null or {} is dropped.
  if (r.Mentions.is_object() && !r.Mentions.get_object().empty()) o["mentions"] = r.Mentions;
  o["created_at"] = json::FromTime(r.CreatedAt);
  o["updated_at"] = json::FromTime(r.UpdatedAt);
  if (r.EditedAt) o["edited_at"] = json::FromTime(*r.EditedAt);
  if (r.User) o["user"] = ToJson(*r.User);
  // An empty list of mentioned users leaves out the key, and a non-empty one is encoded by the
  // user contract's list overload.
  if (!r.MentionedUsers.empty()) o["mentioned_users"] = ToJson(r.MentionedUsers);
  return o;
}

}  // namespace

boost::json::value ToJson(const LetterDiscussionResponse& r) { return MessageJson(r); }

// The short discussion form carries no letter, parent, mentions or edit time.
boost::json::value ToJson(const DiscussionResponse& r) {
  boost::json::object o;
  o["id"] = json::FromUuid(r.ID);
  o["user_id"] = json::FromUuid(r.UserID);
  o["message"] = r.Message;
  o["created_at"] = json::FromTime(r.CreatedAt);
  o["updated_at"] = json::FromTime(r.UpdatedAt);
  return o;
}

boost::json::value ToJson(const OutgoingLetterDiscussionAttachmentResponse& r) {
  boost::json::object o;
  o["id"] = json::FromUuid(r.ID);
  o["discussion_id"] = json::FromUuid(r.DiscussionID);
  o["file_url"] = r.FileURL;
  o["file_name"] = r.FileName;
  o["file_type"] = r.FileType;
  // "uploaded_by" is left out when the uploader is unknown.
  if (r.UploadedBy) o["uploaded_by"] = json::FromUuid(*r.UploadedBy);
  o["uploaded_at"] = json::FromTime(r.UploadedAt);
  return o;
}

boost::json::value ToJson(const OutgoingLetterDiscussionResponse& r) {
  boost::json::object o = MessageJson(r);
  // The "attachments" key is left out when there are none.
  if (!r.Attachments.empty()) {
    boost::json::array atts;
    atts.reserve(r.Attachments.size());
    for (const auto& a : r.Attachments) atts.push_back(ToJson(a));
    o["attachments"] = std::move(atts);
  }
  return o;
}

boost::json::value ToJson(const EnhancedOutgoingLetterApprovalResponse& r) {
  boost::json::object o;
  o["id"] = json::FromUuid(r.ID);
  o["letter_id"] = json::FromUuid(r.LetterID);
  o["step_id"] = json::FromUuid(r.StepID);
  o["step_order"] = r.StepOrder;
  o["parallel_group"] = r.ParallelGroup;
  o["is_required"] = r.IsRequired;
  if (r.ApproverID) o["approver_id"] = json::FromUuid(*r.ApproverID);
  o["status"] = r.Status;
  if (r.Remarks) o["remarks"] = *r.Remarks;
  if (r.ActedAt) o["acted_at"] = json::FromTime(*r.ActedAt);
  o["created_at"] = json::FromTime(r.CreatedAt);
  // The step and the approver are nested only when they were loaded.
  if (r.Step) o["step"] = ToJson(*r.Step);
  if (r.Approver) o["approver"] = ToJson(*r.Approver);
  return o;
}

boost::json::value ToJson(const OutgoingLetterApprovalDiscussionsResponse& r) {
  boost::json::array approvals;
  approvals.reserve(r.Approvals.size());
  for (const auto& a : r.Approvals) approvals.push_back(ToJson(a));
  boost::json::array discussions;
  discussions.reserve(r.Discussions.size());
  for (const auto& d : r.Discussions) discussions.push_back(ToJson(d));
  // Both keys are always present, each [] when empty.
  return boost::json::object{{"approvals", std::move(approvals)}, {"discussions", std::move(discussions)}};
}

CreateLetterDiscussionRequest BindCreateLetterDiscussionRequest(const json::Body& b) {
  // The positional order is parent, message, mentions. A missing message becomes an empty string.
  return CreateLetterDiscussionRequest{b.Uuid("parent_id"), b.Str("message").value_or(""), b.Map("mentions")};
}

UpdateLetterDiscussionRequest BindUpdateLetterDiscussionRequest(const json::Body& b) {
  // The message stays optional here, unlike BindUpdateDiscussionRequest, which turns a missing one
  // into an empty string.
  return UpdateLetterDiscussionRequest{b.Str("message"), b.Map("mentions")};
}

CreateDiscussionRequest BindCreateDiscussionRequest(const json::Body& b) {
  // The attachments are bound from the same body by BindAttachments.
  return CreateDiscussionRequest{b.Uuid("parent_id"), b.Str("message").value_or(""), b.Map("mentions"),
                                 BindAttachments(b)};
}

UpdateDiscussionRequest BindUpdateDiscussionRequest(const json::Body& b) {
  // A missing message becomes an empty string, so an absent message cannot be told apart from an
  // empty one.
  return UpdateDiscussionRequest{b.Str("message").value_or(""), b.Map("mentions")};
}

}  // namespace contract
