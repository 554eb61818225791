#pragma once
#include <map>
#include <string>

#include "platform/crypto/uuid.hpp"

namespace constant {

// Creator and source department of the dispositions the system makes itself.
inline const crypto::Uuid SystemUserID = *crypto::Uuid::Parse("11111111-2222-3333-4444-555555555555");
inline const crypto::Uuid SystemDepartmentID = *crypto::Uuid::Parse("11111111-2222-3333-4444-555555555555");

// Error codes of the answer envelope and their HTTP statuses.
inline const std::map<std::string, int> HttpErrorMap = {
    {"303", 400}, {"304", 400}, {"305", 400}, {"310", 400}, {"404", 404}, {"900", 500},
};

}  // namespace constant
