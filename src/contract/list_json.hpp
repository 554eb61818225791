#pragma once
// Encoding a list of answer records as a JSON array, each element by its ToJson.
#include <boost/json/array.hpp>
#include <vector>

namespace contract {

template <class T>
boost::json::array ListToJson(const std::vector<T>& list) {
  boost::json::array a;
  a.reserve(list.size());
  for (const auto& item : list) a.push_back(ToJson(item));
  return a;
}

}  // namespace contract
