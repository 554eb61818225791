#pragma once
// A row of `departments`. The place in the tree is the materialised path of department codes
// (an ltree value, held here as its text); a department's parent is the row whose path is its own
// path less the last label.
#include <string>

#include "platform/crypto/uuid.hpp"
#include "util/time.hpp"

namespace entities {

struct Department {
  crypto::Uuid ID;
  std::string Name;
  std::string Code;
  std::string Path;
  util::Time CreatedAt;
  util::Time UpdatedAt;
};

}  // namespace entities
