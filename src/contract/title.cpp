/*
 * Encodes job titles as JSON, writing code and description only when present, and wraps a list of
 * titles under "titles" as a plain array, which is [] when empty.
 */
#include "contract/title.hpp"

#include <boost/json.hpp>

#include "platform/json/json.hpp"

namespace contract {

boost::json::value ToJson(const TitleResponse& r) {
  boost::json::object o;
  o["id"] = json::FromUuid(r.ID);
  o["name"] = r.Name;
  if (r.Code) o["code"] = *r.Code;
  if (r.Description) o["description"] = *r.Description;
  return o;
}

boost::json::value ToJson(const ListTitlesResponse& r) {
  boost::json::array a;
  a.reserve(r.Titles.size());
  for (const auto& t : r.Titles) a.push_back(ToJson(t));
  boost::json::object o;
  o["titles"] = std::move(a);
  return o;
}

}  // namespace contract
