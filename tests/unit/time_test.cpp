#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "util/time.hpp"

namespace {

using util::Time;

constexpr std::int64_t kSec = 1'000'000'000;
// 2024-05-01T10:00:00Z
constexpr std::int64_t kMay1 = 1'714'557'600;

TEST(TimeRfc3339, Renders) {
  struct Case {
    std::int64_t nanos;
    std::int32_t offset;
    const char* want;
  };
  const Case cases[] = {
      {kMay1 * kSec, 0, "2024-05-01T10:00:00Z"},
      {kMay1 * kSec + 500'000'000, 7 * 3600, "2024-05-01T17:00:00.5+07:00"},
      {kMay1 * kSec + 123'456'000, -(3 * 3600 + 1800), "2024-05-01T06:30:00.123456-03:30"},
      {kMay1 * kSec + 1, 0, "2024-05-01T10:00:00.000000001Z"},
      {-1, 0, "1969-12-31T23:59:59.999999999Z"},
      // An offset with seconds shows its whole minutes only.
      {kMay1 * kSec, 7 * 3600 + 7 * 60 + 12, "2024-05-01T17:07:12+07:07"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Time::FromUnixNanos(c.nanos, c.offset).Rfc3339(), c.want) << c.want;
  }
  EXPECT_EQ(Time::Zero().Rfc3339(), "0001-01-01T00:00:00Z");
  EXPECT_EQ(Time{}.PgText(), "0001-01-01 00:00:00+00");
}

TEST(TimeParsePg, ReadsDatabaseText) {
  struct Case {
    const char* text;
    std::int64_t nanos;
    std::int32_t offset;
  };
  const Case cases[] = {
      {"2024-05-01 17:00:00+07", kMay1 * kSec, 7 * 3600},
      {"2024-05-01 17:00:00.123+07", kMay1 * kSec + 123'000'000, 7 * 3600},
      {"2024-05-01 06:30:00.000001-03:30", kMay1 * kSec + 1000, -(3 * 3600 + 1800)},
      {"2024-05-01 10:07:12+00:07:12", kMay1 * kSec, 432},
  };
  for (const auto& c : cases) {
    auto t = Time::ParsePg(c.text);
    ASSERT_TRUE(t) << c.text;
    EXPECT_FALSE(t->IsZero()) << c.text;
    EXPECT_EQ(t->unix_nanos, c.nanos) << c.text;
    EXPECT_EQ(t->offset_seconds, c.offset) << c.text;
  }
  // Year 1, whatever the offset it comes back with, is the zero time.
  for (const char* zero : {"0001-01-01 07:07:12+07:07:12", "0001-01-01 00:00:00+00"}) {
    auto t = Time::ParsePg(zero);
    ASSERT_TRUE(t) << zero;
    EXPECT_TRUE(t->IsZero()) << zero;
    EXPECT_EQ(t->Rfc3339(), "0001-01-01T00:00:00Z");
  }
  for (const char* bad : {"", "infinity", "-infinity", "2024-05-01 17:00:00", "2024-05-01 17:00:00+07 BC",
                          "2024-02-30 10:00:00+00", "2024-05-01 24:00:00+00", "2024-05-01 17:00:00+07:60",
                          "2024-05-01 17:00:00.+07", "2024-05-01 17:00:00+7"}) {
    EXPECT_FALSE(Time::ParsePg(bad)) << bad;
  }
}

TEST(TimeParseRfc3339, AcceptsAndRoundTrips) {
  struct Case {
    const char* text;
    std::int64_t nanos;
    const char* rendered;
  };
  const Case cases[] = {
      {"2024-05-01T10:00:00Z", kMay1 * kSec, "2024-05-01T10:00:00Z"},
      {"2024-05-01t10:00:00z", kMay1 * kSec, "2024-05-01T10:00:00Z"},
      {"2024-05-01T17:00:00.5+07:00", kMay1 * kSec + 500'000'000, "2024-05-01T17:00:00.5+07:00"},
      {"2024-05-01T10:00:00.123456789Z", kMay1 * kSec + 123'456'789, "2024-05-01T10:00:00.123456789Z"},
      {"2024-05-01T10:00:00.1234567891Z", kMay1 * kSec + 123'456'789, "2024-05-01T10:00:00.123456789Z"},
      {"2024-05-01T10:00:00.100-00:00", kMay1 * kSec + 100'000'000, "2024-05-01T10:00:00.1Z"},
      {"2024-02-29T00:00:00+00:00", 1'709'164'800 * kSec, "2024-02-29T00:00:00Z"},
  };
  for (const auto& c : cases) {
    auto t = Time::ParseRfc3339(c.text);
    ASSERT_TRUE(t) << c.text;
    EXPECT_EQ(t->unix_nanos, c.nanos) << c.text;
    EXPECT_EQ(t->Rfc3339(), c.rendered) << c.text;
    auto back = Time::ParseRfc3339(t->Rfc3339());
    ASSERT_TRUE(back) << c.text;
    EXPECT_TRUE(back->SameInstant(*t)) << c.text;
    auto pg = Time::ParsePg(t->PgText());
    ASSERT_TRUE(pg) << t->PgText();
    EXPECT_TRUE(pg->SameInstant(*t)) << t->PgText();
  }
  auto zero = Time::ParseRfc3339("0001-01-01T07:00:00+07:00");
  ASSERT_TRUE(zero);
  EXPECT_TRUE(zero->IsZero());
  for (const char* bad :
       {"", "2024-05-01", "2024-05-01T10:00:00", "2024-05-01 10:00:00Z", "2024-05-01T10:00Z",
        "2024-5-01T10:00:00Z", "2024-05-01T10:00:00.Z", "2024-05-01T10:00:00+0700", "2024-05-01T10:00:00+07",
        "2024-05-01T10:00:00+24:00", "2024-13-01T10:00:00Z", "2023-02-29T10:00:00Z", "2024-05-01T10:00:60Z",
        "2024-05-01T10:00:00Z ", "2024-05-01T10:00:00,5Z", "9999-12-31T23:59:59Z"}) {
    EXPECT_FALSE(Time::ParseRfc3339(bad)) << bad;
  }
}

// An offset carrying seconds goes to the database in full, so the instant survives.
TEST(TimePgText, KeepsOffsetSeconds) {
  Time t = Time::FromUnixNanos(kMay1 * kSec + 250'000'000, 7 * 3600 + 7 * 60 + 12);
  EXPECT_EQ(t.PgText(), "2024-05-01 17:07:12.25+07:07:12");
  EXPECT_EQ(Time::FromUnixNanos(kMay1 * kSec, -1800).PgText(), "2024-05-01 09:30:00-00:30");
}

class TimeLocalZone : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TZ");
    had_tz_ = old != nullptr;
    if (had_tz_) old_tz_ = old;
    setenv("TZ", "Asia/Jakarta", 1);
    tzset();
  }
  void TearDown() override {
    if (had_tz_) {
      setenv("TZ", old_tz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  bool had_tz_ = false;
  std::string old_tz_;
};

TEST_F(TimeLocalZone, NowAndDateUseTheProcessZone) {
  Time now = Time::Now();
  EXPECT_FALSE(now.IsZero());
  EXPECT_EQ(now.offset_seconds, 7 * 3600);
  EXPECT_EQ(now.unix_nanos % 1000, 0);

  auto d = Time::ParseDate("2024-05-01");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->Rfc3339(), "2024-05-01T00:00:00+07:00");
  for (const char* bad : {"2024-5-01", "2024-05-01T00:00:00Z", "2024-02-30", " 2024-05-01", "20240501"}) {
    EXPECT_FALSE(Time::ParseDate(bad)) << bad;
  }
}

TEST(TimeOrder, ZeroIsEarliest) {
  Time a = Time::FromUnixNanos(-5 * kSec, 0);
  Time b = a.AddNanos(kSec);
  EXPECT_TRUE(Time::Zero() < a);
  EXPECT_FALSE(a < Time::Zero());
  EXPECT_FALSE(Time::Zero() < Time::Zero());
  EXPECT_TRUE(a < b);
  EXPECT_TRUE(Time::Zero().SameInstant(Time{}));
  EXPECT_TRUE(Time::FromUnixNanos(0, 0).SameInstant(Time::FromUnixNanos(0, 3600)));
}

}  // namespace
