#pragma once
// Conversions of discussion messages (incoming and outgoing letters) into their answers, with the
// partial users they show, and the reading of the mentions object.
#include <vector>

#include "contract/letter_discussion.hpp"
#include "contract/user.hpp"
#include "entities/jsonb.hpp"
#include "entities/letter_discussion.hpp"
#include "entities/letter_outgoing.hpp"
#include "entities/user.hpp"

namespace transformer {

// The user ids that a mentions object names: the elements of its "user_ids" list that are texts
// holding UUIDs, in order, duplicates kept. No object, a "user_ids" that is absent or not a list,
// and elements of another kind name no one.
std::vector<crypto::Uuid> ExtractMentionedUserIDs(const entities::JSONB& mentions);

// A discussion's author or mentioned user as shown: "id", "name" (the account's name), "email",
// "is_active", "created_at", "updated_at", "department_response" null, no roles, and, when the
// profile was loaded, "profile" with user_id, full_name, display_name, phone, avatar_url,
// job_title, employee_no, bio, timezone and locale (preferences, notification_prefs and roles null,
// both times zero).
contract::UserResponse DiscussionUserToContract(const entities::User& user);
// The same user with a profile that carries only user_id, full_name, display_name, timezone and
// locale (how an outgoing entry shows its mentioned users).
contract::UserResponse MentionedUserToContract(const entities::User& user);

// ---- incoming letters ----

// The message's own fields; neither "user" nor "mentioned_users" filled.
contract::LetterDiscussionResponse LetterDiscussionToContract(const entities::LetterDiscussion& d);
// One answer per message, in the given order: its fields, its author when loaded, and, for each id
// its mentions name that is one of `mentionedUsers`, that user in "mentioned_users" (an id named
// twice shows twice).
std::vector<contract::LetterDiscussionResponse> DiscussionsWithPreloadedDataToContract(
    const std::vector<entities::LetterDiscussion>& discussions, const std::vector<entities::User>& mentionedUsers);

// ---- outgoing letters ----

contract::DiscussionResponse DiscussionEntityToContract(const entities::LetterOutgoingDiscussion& d);
contract::OutgoingLetterDiscussionAttachmentResponse DiscussionAttachmentToContract(
    const entities::LetterOutgoingDiscussionAttachment& a);
// The entry's fields, its author when loaded, its attachments, and the given mentioned users.
contract::OutgoingLetterDiscussionResponse OutgoingDiscussionToContract(const entities::LetterOutgoingDiscussion& d,
                                                                        std::vector<contract::UserResponse> mentioned);

// An approval row as the approvals-and-discussions view shows it: every column, the step (its
// approver role with id, name and code; its approver user with id, name and e-mail) and the
// approver (id, name, e-mail and, when the user has one, the profile as for an author) when loaded.
contract::EnhancedOutgoingLetterApprovalResponse EnhancedApprovalToContract(const entities::LetterOutgoingApproval& a);

}  // namespace transformer
