/*
 * Encodes the login answer as JSON, nesting the user, role and department encodings from their own
 * contract files.
 */
#include "contract/auth.hpp"

#include <boost/json.hpp>

#include "platform/json/json.hpp"

namespace contract {

boost::json::value ToJson(const LoginResponse& r) {
  boost::json::object o;
  o["token"] = r.Token;
  o["expires_at"] = json::FromTime(r.ExpiresAt);
  o["user"] = ToJson(r.User);
  if (r.Roles) {
    boost::json::array roles;
    for (const auto& role : *r.Roles) roles.push_back(ToJson(role));
    o["roles"] = std::move(roles);
  } else {
    // An absent role list gives null, while a list that is present but empty gives [].
    o["roles"] = nullptr;
  }
  o["permissions"] = r.Permissions ? json::FromStrings(*r.Permissions) : boost::json::value(nullptr);
  o["departments"] = ToJson(r.Departments);
  return o;
}

}  // namespace contract
