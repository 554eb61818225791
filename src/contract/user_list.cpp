/*
 * Builds the JSON objects for the two user-list answers and leaves the users array and pagination
 * to other ToJson overloads.
 */
#include "contract/user_list.hpp"

#include <boost/json.hpp>

namespace contract {

boost::json::value ToJson(const ListUsersResponse& r) {
  boost::json::object o;
  o["users"] = ToJson(r.Users);
  o["pagination"] = ToJson(r.Pagination);
  return o;
}

boost::json::value ToJson(const MentionUsersResponse& r) {
  boost::json::object o;
  o["users"] = ToJson(r.Users);
  // Written as set by the caller, not recounted from Users.
  o["count"] = r.Count;
  return o;
}

}  // namespace contract
