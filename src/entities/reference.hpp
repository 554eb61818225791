/*
 * Plain data structs with no methods; each one carries an ID and creation and update times.
 */
#pragma once
// Rows of the reference catalogues: labels, priorities, institutions and disposition actions.
// Optional columns are absent-or-present values.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/crypto/uuid.hpp"
#include "util/time.hpp"

namespace entities {

struct DispositionAction {
  crypto::Uuid ID;
  std::string Code;
  std::string Label;
  std::optional<std::string> Description;
  bool RequiresNote = false;
  std::optional<std::string> GroupName;
  // Absent rather than zero when no number is held, so an unordered action can be told apart from
  // one placed at zero.
  std::optional<std::int64_t> SortOrder;
  // A default-constructed action starts active and needs no note.
  bool IsActive = true;
  util::Time CreatedAt;
  util::Time UpdatedAt;
};

struct Label {
  crypto::Uuid ID;
  std::string Name;
  std::optional<std::string> Color;
  util::Time CreatedAt;
  util::Time UpdatedAt;
};

struct Priority {
  crypto::Uuid ID;
  std::string Name;
  std::int64_t Level = 0;
  util::Time CreatedAt;
  util::Time UpdatedAt;
};

// Name and Type are always text; each contact field may be absent on its own.
struct Institution {
  crypto::Uuid ID;
  std::string Name;
  std::string Type;
  std::optional<std::string> Address;
  std::optional<std::string> ContactPerson;
  std::optional<std::string> Phone;
  std::optional<std::string> Email;
  util::Time CreatedAt;
  util::Time UpdatedAt;
};

}  // namespace entities
