#pragma once
#include <string>
#include <string_view>

namespace util {

// Joins pieces of text (SQL fragments, mostly) into one string.
template <class... A>
std::string Cat(const A&... a) {
  std::string s;
  (s.append(std::string_view(a)), ...);
  return s;
}

}  // namespace util
