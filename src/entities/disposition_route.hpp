#pragma once
// A row of `disposition_routes`: the department `FromDepartmentID` may pass incoming letters on to
// `ToDepartmentID`. FromDepartment and ToDepartment hold the two departments when they were read
// with the route and exist.
#include <optional>

#include "entities/department.hpp"
#include "entities/jsonb.hpp"
#include "platform/crypto/uuid.hpp"
#include "util/time.hpp"

namespace entities {

struct DispositionRoute {
  crypto::Uuid ID;
  crypto::Uuid FromDepartmentID;
  crypto::Uuid ToDepartmentID;
  bool IsActive = true;
  // Stored and returned unchanged, never interpreted. Unset map: the JSON literal null.
  JSONB AllowedActions;
  util::Time CreatedAt;
  util::Time UpdatedAt;

  std::optional<Department> FromDepartment;
  std::optional<Department> ToDepartment;
};

}  // namespace entities
