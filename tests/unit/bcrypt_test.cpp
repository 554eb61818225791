/*
 * Tests crypto::BcryptHash and BcryptVerify. The cases cover hash length and prefix, fresh salts,
 * the default cost, the 72-byte and NUL-byte limits that throw util::Error, the $2a$, $2b$ and
 * $2y$ labels, published vectors, and malformed hash strings, which verify as false rather than
 * throwing.
 */
#include <gtest/gtest.h>

#include "platform/crypto/bcrypt.hpp"
#include "util/error.hpp"

namespace {

using crypto::BcryptHash;
using crypto::BcryptVerify;

TEST(Bcrypt, HashesAndVerifies) {
  // Cost 4 keeps the test fast; it appears in the prefix as the two digits 04.
  std::string h = BcryptHash("s3cret-pässword", 4);
  EXPECT_EQ(h.size(), 60u);
  EXPECT_EQ(h.substr(0, 7), "$2a$04$");
  EXPECT_TRUE(BcryptVerify("s3cret-pässword", h));
  EXPECT_FALSE(BcryptVerify("s3cret-passw0rd", h));
  EXPECT_FALSE(BcryptVerify("", h));
  // Two hashes of the same password differ because each call draws a new salt.
  EXPECT_NE(BcryptHash("same", 4), BcryptHash("same", 4));
  // With no cost argument, the default cost is 10.
  EXPECT_EQ(BcryptHash("default").substr(0, 7), "$2a$10$");
}

TEST(Bcrypt, LengthLimitIs72Bytes) {
  std::string p72(72, 'x');
  EXPECT_TRUE(BcryptVerify(p72, BcryptHash(p72, 4)));
  try {
    BcryptHash(p72 + "x", 4);
    FAIL() << "no error for 73 bytes";
  } catch (const util::Error& e) {
    EXPECT_STREQ(e.what(), "bcrypt: password length exceeds 72 bytes");
  }
  // A NUL byte would end the password early: refused, never matched.
  EXPECT_THROW(BcryptHash(std::string("ab\0cd", 5), 4), util::Error);
  EXPECT_FALSE(BcryptVerify(std::string("ab\0cd", 5), BcryptHash("ab", 4)));
}

TEST(Bcrypt, AcceptsOtherMinorVersions) {
  // The same password and salt under $2a$, $2b$ and $2y$ give the same digest.
  std::string h = BcryptHash("correct horse", 4);
  for (const char* prefix : {"$2a$", "$2b$", "$2y$"}) {
    // substr(4) keeps the cost, salt and digest, so only the label changes between variants.
    std::string variant = prefix + h.substr(4);
    EXPECT_TRUE(BcryptVerify("correct horse", variant)) << variant;
    EXPECT_FALSE(BcryptVerify("wrong horse", variant)) << variant;
  }
}

// Published vectors; the 8-bit one must match under every label, as it does wherever the plain
// algorithm made the hash.
TEST(Bcrypt, VerifiesKnownHashes) {
  struct Case {
    const char* password;
    const char* hash;
  };
  const Case cases[] = {
      {"U*U", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW"},
      {"", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.7uG0VCzI2bS7j6ymqJi9CdcdxiRTWNy"},
      {"\xff\xff\xa3", "$2a$05$/OK.fbVrR/bpIqNJ5ianF.CE5elHaaO4EbggVDjb8P19RukzXSM3e"},
      {"\xff\xff\xa3", "$2b$05$/OK.fbVrR/bpIqNJ5ianF.CE5elHaaO4EbggVDjb8P19RukzXSM3e"},
      {"\xff\xff\xa3", "$2y$05$/OK.fbVrR/bpIqNJ5ianF.CE5elHaaO4EbggVDjb8P19RukzXSM3e"},
  };
  for (const auto& c : cases) EXPECT_TRUE(BcryptVerify(c.password, c.hash)) << c.hash;
}

TEST(Bcrypt, RefusesMalformedHashes) {
  std::string h = BcryptHash("pw", 4);
  // Each case breaks one part of the hash: a length of 59 or 61, an unknown label, cost 03 or 32,
  // a non-digit cost, a '!' in the salt, or a different scheme altogether.
  const std::string cases[] = {
      "",
      h.substr(0, 59),
      h + "a",
      "$2x$" + h.substr(4),
      "$1a$" + h.substr(4),
      "$2a$03$" + h.substr(7),
      "$2a$32$" + h.substr(7),
      "$2a$4a$" + h.substr(7),
      h.substr(0, 7) + "!" + h.substr(8),
      "$5$rounds=5000$abcdefghijklmnop$abcdefghijklmnopqrstuvwxyz0123456789ABCDEF",
  };
  for (const auto& c : cases) EXPECT_FALSE(BcryptVerify("pw", c)) << c;
}

}  // namespace
