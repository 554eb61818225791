#pragma once
// Rows of `app_settings`: a setting's name and its JSON object value.
#include <string>
#include <vector>

#include "entities/jsonb.hpp"
#include "platform/crypto/uuid.hpp"
#include "util/time.hpp"

namespace entities {

// Keys of the settings the letter subsystems use.
inline constexpr const char* kIncomingLetterPrefix = "INCOMING_LETTER_PREFIX";
inline constexpr const char* kIncomingLetterSequence = "INCOMING_LETTER_SEQUENCE";
inline constexpr const char* kOutgoingLetterPrefix = "OUTGOING_LETTER_PREFIX";
inline constexpr const char* kOutgoingLetterSequence = "OUTGOING_LETTER_SEQUENCE";
inline constexpr const char* kIncomingLetterDepartmentRecipients = "INCOMING_LETTER_DEPARTMENT_RECIPIENTS";

// Built-in prefixes used when the prefix setting gives none.
inline constexpr const char* kDefaultIncomingLetterPrefix = "TVRI";
inline constexpr const char* kDefaultOutgoingLetterPrefix = "TVRO";

// JSON keys: "key", "value", "created_at", "updated_at".
struct AppSetting {
  std::string Key;
  JSONB Value;  // a NULL column reads as an empty map
  util::Time CreatedAt;
  util::Time UpdatedAt;
};

// The value of INCOMING_LETTER_DEPARTMENT_RECIPIENTS: {"department_ids": [UUID text, ...]}.
struct DepartmentRecipientsSetting {
  std::vector<crypto::Uuid> DepartmentIDs;
};

}  // namespace entities
