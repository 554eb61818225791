/*
 * Converts discussion entities for incoming and outgoing letters into answer records, and reads
 * mentioned user ids out of a mentions JSON object with Boost.JSON. CopyMessage fills the fields
 * that both message kinds share and is called with incoming and outgoing messages alike.
 * PartialUser is the one place that shapes a user: account fields plus a profile stripped of
 * preferences, last-seen and times, and for the short form of personal details too.
 */
#include "transformer/letter_discussion_transformer.hpp"

#include <boost/json.hpp>
#include <unordered_map>

#include "transformer/user_transformer.hpp"

namespace transformer {

namespace {

// The account fields and, when loaded, the profile: all ten shown keys, or (not fullProfile) only
// user_id, full_name, display_name, timezone and locale; the others keep their empty values.
contract::UserResponse PartialUser(const entities::User& user, bool fullProfile) {
  // Only the six account fields are copied, and the department and roles keep the answer's
  // defaults.
  contract::UserResponse r;
  r.ID = user.ID;
  r.Name = user.Name;
  r.Email = user.Email;
  r.IsActive = user.IsActive;
  r.CreatedAt = user.CreatedAt;
  r.UpdatedAt = user.UpdatedAt;
  if (user.Profile) {
    contract::UserProfileResponse p = ProfileToContract(*user.Profile);
    // Both forms clear preferences and notification settings, drop last-seen and zero the
    // profile's own times.
    p.Preferences = nullptr;
    p.NotificationPrefs = nullptr;
    p.LastSeenAt.reset();
    p.CreatedAt = util::Time::Zero();
    p.UpdatedAt = util::Time::Zero();
    if (!fullProfile) {
      p.Phone.reset();
      p.AvatarURL.reset();
      p.JobTitle.reset();
      p.EmployeeNo.reset();
      p.Bio.reset();
    }
    r.Profile = std::move(p);
  }
  return r;
}

// The fields both kinds of message share.
void CopyMessage(contract::LetterDiscussionResponse& r, const entities::DiscussionMessage& d) {
  r.ID = d.ID;
  r.LetterID = d.LetterID;
  r.ParentID = d.ParentID;
  r.UserID = d.UserID;
  r.Message = d.Message;
  // The mentions object is passed on as JSON, unparsed.
  r.Mentions = d.Mentions.ToJson();
  r.CreatedAt = d.CreatedAt;
  r.UpdatedAt = d.UpdatedAt;
  r.EditedAt = d.EditedAt;
  // The author appears only when loaded; LetterDiscussionToContract removes it again.
  if (d.User) r.User = DiscussionUserToContract(*d.User);
}

}  // namespace

std::vector<crypto::Uuid> ExtractMentionedUserIDs(const entities::JSONB& mentions) {
  std::vector<crypto::Uuid> ids;
  if (!mentions.map) return ids;
  const auto* list = mentions.map->if_contains("user_ids");
  if (list == nullptr || !list->is_array()) return ids;
  for (const auto& e : list->get_array()) {
    if (!e.is_string()) continue;
    // Example: a list holding one valid UUID text, the number 7 and "abc" yields one id.
    if (auto id = crypto::Uuid::Parse(std::string_view(e.get_string()))) ids.push_back(*id);
  }
  return ids;
}

contract::UserResponse DiscussionUserToContract(const entities::User& user) { return PartialUser(user, true); }

contract::UserResponse MentionedUserToContract(const entities::User& user) { return PartialUser(user, false); }

contract::LetterDiscussionResponse LetterDiscussionToContract(const entities::LetterDiscussion& d) {
  contract::LetterDiscussionResponse r;
  CopyMessage(r, d);
  // Resets the author that CopyMessage may have set, so this form never shows it.
  r.User.reset();
  return r;
}

std::vector<contract::LetterDiscussionResponse> DiscussionsWithPreloadedDataToContract(
    const std::vector<entities::LetterDiscussion>& discussions, const std::vector<entities::User>& mentionedUsers) {
  // Pointers into mentionedUsers are valid only for this call; emplace keeps the first user when
  // an id appears twice in the input.
  std::unordered_map<crypto::Uuid, const entities::User*> byID;
  for (const auto& u : mentionedUsers) byID.emplace(u.ID, &u);
  std::vector<contract::LetterDiscussionResponse> out;
  out.reserve(discussions.size());
  for (const auto& d : discussions) {
    contract::LetterDiscussionResponse r;
    CopyMessage(r, d);
    // Ids with no loaded user are skipped. Found users get the full-profile form, unlike mentions
    // on outgoing entries.
    for (const auto& id : ExtractMentionedUserIDs(d.Mentions)) {
      auto it = byID.find(id);
      if (it != byID.end()) r.MentionedUsers.push_back(DiscussionUserToContract(*it->second));
    }
    out.push_back(std::move(r));
  }
  return out;
}

contract::DiscussionResponse DiscussionEntityToContract(const entities::LetterOutgoingDiscussion& d) {
  return contract::DiscussionResponse{d.ID, d.UserID, d.Message, d.CreatedAt, d.UpdatedAt};
}

contract::OutgoingLetterDiscussionAttachmentResponse DiscussionAttachmentToContract(
    const entities::LetterOutgoingDiscussionAttachment& a) {
  return contract::OutgoingLetterDiscussionAttachmentResponse{a.ID,       a.DiscussionID, a.FileURL,   a.FileName,
                                                              a.FileType, a.UploadedBy,   a.UploadedAt};
}

contract::OutgoingLetterDiscussionResponse OutgoingDiscussionToContract(const entities::LetterOutgoingDiscussion& d,
                                                                        std::vector<contract::UserResponse> mentioned) {
  contract::OutgoingLetterDiscussionResponse r;
  CopyMessage(r, d);
  // The mentioned users come from the caller and are not checked against d.Mentions here.
  r.MentionedUsers = std::move(mentioned);
  r.Attachments.reserve(d.Attachments.size());
  for (const auto& a : d.Attachments) r.Attachments.push_back(DiscussionAttachmentToContract(a));
  return r;
}

contract::EnhancedOutgoingLetterApprovalResponse EnhancedApprovalToContract(const entities::LetterOutgoingApproval& a) {
  contract::EnhancedOutgoingLetterApprovalResponse r;
  r.ID = a.ID;
  r.LetterID = a.LetterID;
  r.StepID = a.StepID;
  r.StepOrder = a.StepOrder;
  r.ParallelGroup = a.ParallelGroup;
  r.IsRequired = a.IsRequired;
  r.ApproverID = a.ApproverID;
  r.Status = a.Status;
  r.Remarks = a.Remarks;
  r.ActedAt = a.ActedAt;
  r.CreatedAt = a.CreatedAt;
  if (a.Step) {
    r.Step = contract::ApprovalFlowStepToContract(*a.Step);
    // After the step conversion, the role's code is copied explicitly onto the converted step's
    // role.
    if (a.Step->ApproverRole) r.Step->ApproverRole->Code = a.Step->ApproverRole->Code;
  }
  if (a.Approver) {
    contract::UserResponse u = DiscussionUserToContract(*a.Approver);
    // The approver reuses the author form but reports IsActive false and zero times, so those
    // three fields never reflect the stored user.
    u.IsActive = false;
    u.CreatedAt = util::Time::Zero();
    u.UpdatedAt = util::Time::Zero();
    r.Approver = std::move(u);
  }
  return r;
}

}  // namespace transformer
