#pragma once
// Page arithmetic of the paged lists.
#include <cstdint>
#include <limits>

namespace util {

// limit × (page − 1), saturating: a page far past the end is an empty page, never an overflow.
// Pages below 2 and limits below 1 give 0.
inline std::int64_t PageOffset(std::int64_t page, std::int64_t limit) {
  if (page <= 1 || limit <= 0) return 0;
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  if (page - 1 > kMax / limit) return kMax;
  return (page - 1) * limit;
}

}  // namespace util
