#pragma once
// Removing repeats from a list of ids.
#include <unordered_set>
#include <utility>
#include <vector>

namespace util {

// The values in their first-seen order, each once.
template <class T>
std::vector<T> Distinct(std::vector<T> values) {
  std::vector<T> out;
  std::unordered_set<T> seen;
  for (auto& v : values) {
    if (seen.insert(v).second) out.push_back(std::move(v));
  }
  return out;
}

}  // namespace util
