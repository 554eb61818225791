#pragma once
// Conversion of an outgoing letter with its loaded relations into the answer record.
#include "contract/letter_discussion.hpp"
#include "contract/letter_outgoing.hpp"
#include "entities/letter_outgoing.hpp"

namespace transformer {

// Copies the letter's columns; adds the priority and the receiver institution when loaded, and
// one answer per loaded recipient (with "user" and "department" when those are loaded),
// attachment and approval row, each list in load order.
contract::OutgoingLetterResponse TransformLetterToResponse(const entities::LetterOutgoing& letter);

contract::OutgoingLetterRecipientResponse OutgoingRecipientToContract(const entities::LetterOutgoingRecipient& r);
contract::OutgoingLetterAttachmentResponse OutgoingAttachmentToContract(const entities::LetterOutgoingAttachment& a);
contract::OutgoingLetterApprovalResponse OutgoingApprovalToContract(const entities::LetterOutgoingApproval& a);

// An approval row as the approval views show it: its columns, "step" when the step was loaded
// (role with id, name and code, approver user partial; without the two approver id keys) and
// "approver" as a partial user (id, name, e-mail) when loaded.
contract::EnhancedOutgoingLetterApprovalResponse ApprovalViewToContract(const entities::LetterOutgoingApproval& a);

}  // namespace transformer
