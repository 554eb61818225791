#pragma once
// Conversion of an incoming letter with its attachments and references into the answer record.
#include <optional>
#include <vector>

#include "contract/letter_incoming.hpp"
#include "entities/letter_incoming.hpp"
#include "entities/reference.hpp"

namespace transformer {

// The reference records shown with a letter; an absent one leaves its key out of the answer.
struct LetterReferences {
  std::optional<entities::Priority> Priority;
  std::optional<entities::Institution> Institution;
};

// Copies the letter's fields, converts the attachment rows in the given order and the references
// that are present. Never sets "is_read".
contract::IncomingLetterResponse LetterEntityToContract(const entities::LetterIncoming& letter,
                                                        const std::vector<entities::LetterIncomingAttachment>& attachments,
                                                        const LetterReferences& refs);

contract::IncomingLetterAttachmentResponse AttachmentEntityToContract(const entities::LetterIncomingAttachment& a);

// ---- dispositions ----
contract::DispositionResponse DispositionToContract(const entities::LetterIncomingDisposition& d);
// The department, or the nil id with empty texts when there is none (the system's own department).
contract::DepartmentResponse DepartmentOrBlank(const std::optional<entities::Department>& d);
// Each disposition with its source department, department rows, chosen actions and notes, in order.
std::vector<contract::EnhancedDispositionResponse> EnhancedDispositionsWithPreloadedDataToContract(
    const std::vector<entities::DispositionWithDetails>& dispositions);

}  // namespace transformer
