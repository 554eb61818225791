#include <gtest/gtest.h>

#include <set>

#include "platform/crypto/random.hpp"
#include "platform/crypto/uuid.hpp"

namespace {

using crypto::Uuid;

TEST(Uuid, ParsesEveryAcceptedForm) {
  const std::string want = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";
  for (const char* text : {"6ba7b810-9dad-11d1-80b4-00c04fd430c8", "6BA7B810-9DAD-11D1-80B4-00C04FD430C8",
                           "{6ba7b810-9dad-11d1-80b4-00c04fd430c8}", "urn:uuid:6ba7b810-9dad-11d1-80b4-00c04fd430c8",
                           "URN:UUID:6ba7b810-9dad-11d1-80b4-00c04fd430c8", "6ba7b8109dad11d180b400c04fd430c8"}) {
    auto u = Uuid::Parse(text);
    ASSERT_TRUE(u) << text;
    EXPECT_EQ(u->String(), want) << text;
  }
}

TEST(Uuid, RefusesMalformedText) {
  for (const char* text : {"", "6ba7b810-9dad-11d1-80b4-00c04fd430c", "6ba7b810-9dad-11d1-80b4-00c04fd430c8a",
                           "6ba7b8109-dad-11d1-80b4-00c04fd430c8", "6ba7b810-9dad-11d1-80b4-00c04fd430cg",
                           "[6ba7b810-9dad-11d1-80b4-00c04fd430c8]", "urn:uid:-6ba7b810-9dad-11d1-80b4-00c04fd430c8",
                           "6ba7b8109dad11d180b400c04fd430c8 ", "6ba7b810 9dad 11d1 80b4 00c04fd430c8"}) {
    EXPECT_FALSE(Uuid::Parse(text)) << text;
    EXPECT_TRUE(Uuid::ParseOrNil(text).IsNil()) << text;
  }
}

TEST(Uuid, RandomIsVersion4AndDistinct) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    std::string s = Uuid::Random().String();
    EXPECT_EQ(s[14], '4') << s;
    EXPECT_NE(std::string("89ab").find(s[19]), std::string::npos) << s;
    seen.insert(s);
  }
  EXPECT_EQ(seen.size(), 100u);
  EXPECT_EQ(Uuid::Nil().String(), "00000000-0000-0000-0000-000000000000");
  EXPECT_TRUE(Uuid::Nil().IsNil());
}

TEST(Random, HexHasTwoLowerCaseDigitsPerByte) {
  std::string h = crypto::RandomHex(16);
  EXPECT_EQ(h.size(), 32u);
  EXPECT_EQ(h.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(crypto::RandomBytes(7).size(), 7u);
}

}  // namespace
