#pragma once
// The user list and the mention list of the /users routes.
#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "contract/response.hpp"
#include "contract/user.hpp"

namespace contract {

// Filled from the query string of GET /users.
struct ListUsersRequest {
  std::int64_t Page = 1;
  std::int64_t Limit = 10;
  std::optional<std::string> Role;
  std::optional<bool> IsActive;
  std::optional<std::string> Search;
  std::optional<std::string> RoleCode;
};

// {"users": [...], "pagination": {...}}.
struct ListUsersResponse {
  std::vector<UserResponse> Users;
  PaginationResponse Pagination;
};

// {"users": [...], "count": length of users}.
struct MentionUsersResponse {
  std::vector<UserResponse> Users;
  std::int64_t Count = 0;
};

boost::json::value ToJson(const ListUsersResponse& r);
boost::json::value ToJson(const MentionUsersResponse& r);

}  // namespace contract
