#pragma once
// A row of `titles`: the catalogue of job titles (read only by the program).
#include <optional>
#include <string>

#include "platform/crypto/uuid.hpp"
#include "util/time.hpp"

namespace entities {

struct Title {
  crypto::Uuid ID;
  std::string Name;
  std::optional<std::string> Code;
  std::optional<std::string> Description;
  util::Time CreatedAt;
  util::Time UpdatedAt;
};

}  // namespace entities
