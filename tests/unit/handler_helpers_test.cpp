/*
 * Checks handler::QueryInt, which reads the integer query parameter n, against one table of raw
 * query strings under three rules. Read builds a fresh request, response and context for every
 * call, so no case can affect another. The rows show lenient giving 1 when n is absent, 0 for
 * unparsable text and clamped values when out of range. Strict gives 0 for an absent or empty
 * value and no value for bad text. Keep falls back to 7 in both situations.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "handler/helpers.hpp"

namespace {

constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
constexpr auto kMin = std::numeric_limits<std::int64_t>::min();

// The parameter name is fixed to n, so each query string must spell n= to be found at all.
std::optional<std::int64_t> Read(const std::string& query, const handler::QueryIntRule& rule) {
  http::Request req;
  req.raw_query = query;
  http::Response res;
  http::Ctx c(req, res);
  return handler::QueryInt(c, "n", rule);
}

TEST(QueryInt, ReadsUnderEachRule) {
  const handler::QueryIntRule lenient{.absent = 1, .invalid = 0, .saturate = true};
  const handler::QueryIntRule strict{.emptyIsAbsent = true};
  const handler::QueryIntRule keep{.absent = 7, .invalid = 7};
  struct Case {
    const char* query;
    std::optional<std::int64_t> lenient, strict, keep;
  };
  // Each row lists the query and then the expected result under lenient, strict and keep, in that
  // order. 9223372036854775808 is one past the int64 maximum: lenient clamps it to kMax, strict
  // rejects it and keep falls back to 7.
  const Case cases[] = {
      {"", 1, 0, 7},
      {"n=", 0, 0, 7},
      {"n=42", 42, 42, 42},
      {"n=%2B42", 42, 42, 42},
      {"n=-42", -42, -42, -42},
      {"n=+42", 0, std::nullopt, 7},  // "+" decodes to a blank
      {"n=%2B-4", 0, std::nullopt, 7},
      {"n=4x", 0, std::nullopt, 7},
      {"n=1.5", 0, std::nullopt, 7},
      {"n=-", 0, std::nullopt, 7},
      {"n=9223372036854775807", kMax, kMax, kMax},
      {"n=-9223372036854775808", kMin, kMin, kMin},
      {"n=9223372036854775808", kMax, std::nullopt, 7},
      {"n=-9223372036854775809", kMin, std::nullopt, 7},
      {"n=99999999999999999999999", kMax, std::nullopt, 7},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.query);
    EXPECT_EQ(Read(tc.query, lenient), tc.lenient);
    EXPECT_EQ(Read(tc.query, strict), tc.strict);
    EXPECT_EQ(Read(tc.query, keep), tc.keep);
  }
}

}  // namespace
