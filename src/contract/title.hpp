#pragma once
// How job titles are shown.
#include <boost/json/value.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/crypto/uuid.hpp"

namespace contract {

// Keys in order: "id", "name", "code" and "description" (both left out when null).
struct TitleResponse {
  crypto::Uuid ID;
  std::string Name;
  std::optional<std::string> Code;
  std::optional<std::string> Description;
};

// {"titles": [...]} ([] when there are none).
struct ListTitlesResponse {
  std::vector<TitleResponse> Titles;
};

boost::json::value ToJson(const TitleResponse& r);
boost::json::value ToJson(const ListTitlesResponse& r);

}  // namespace contract
