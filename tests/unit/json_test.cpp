/*
 * Exercises the JSON layer: Encode's escaping, UTF-8 repair and number formatting, the From
 * helpers, ParseStored's key sorting, and Body, which parses a request body and binds typed fields
 * by name. Body::Parse must succeed before any getter is used. Getters return std::nullopt for
 * missing or null fields and throw BindError on a type mismatch. Several cases pin down the exact
 * text of those BindError messages.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <functional>
#include <limits>

#include "platform/json/json.hpp"

namespace {

using json::BindError;
using json::Body;

TEST(JsonEncode, EscapesAndRepairsStrings) {
  struct Case {
    boost::json::value v;
    const char* want;
  };
  // Literals are split after hex escapes because a following letter such as x would otherwise be
  // read as part of a longer \x escape.
  const Case cases[] = {
      {boost::json::string("<b>a & b</b>"), R"("\u003cb\u003ea \u0026 b\u003c/b\u003e")"},
      {boost::json::string("ok\xff" "x\xe2\x80" "y"), R"("ok\ufffdx\ufffd\ufffdy")"},
      {boost::json::string("\xed\xa0\x80"), R"("\ufffd\ufffd\ufffd")"},       // surrogate
      {boost::json::string("\xc0\xaf"), R"("\ufffd\ufffd")"},                 // overlong
      {boost::json::string("line\xe2\x80\xa8para\xe2\x80\xa9"), R"("line\u2028para\u2029")"},
      {boost::json::string("é€😀 \"q\" \\ \n\x01"), "\"é€😀 \\\"q\\\" \\\\ \\n\\u0001\""},
      {boost::json::object{{"<k>", "&"}}, R"({"\u003ck\u003e":"\u0026"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(json::Encode(c.v), c.want);
}

// Doubles print in shortest round-trip form, and integral values lose their .0. Plain notation
// holds up to 1e20, while 1e21 switches to exponent form; on the small side, 1e-6 stays plain and
// 1e-7 does not. Signed and unsigned integers, including the uint64 maximum, print exactly.
// Infinity becomes null.
TEST(JsonEncode, WritesNumbersInShortestForm) {
  boost::json::value v = boost::json::array{1.5, 1.0, -0.25, 1e6, 1e20, 1e21, 1e-6, 1e-7, 123456789.125,
                                            std::int64_t{-3}, std::uint64_t{18446744073709551615ull}};
  EXPECT_EQ(json::Encode(v), "[1.5,1,-0.25,1000000,100000000000000000000,1e+21,0.000001,1e-7,123456789.125,-3,"
                             "18446744073709551615]");
  EXPECT_EQ(json::Encode(boost::json::array{std::numeric_limits<double>::infinity(), true, nullptr}),
            "[null,true,null]");
}

// Empty lists encode as [] rather than null, and a missing optional time encodes as null. The zero
// time is written as year one in UTC, and UUIDs come out lower case whatever the case they were
// parsed from.
TEST(JsonEncode, Helpers) {
  EXPECT_EQ(json::Encode(json::FromStrings({})), "[]");
  EXPECT_EQ(json::Encode(json::FromUuids({})), "[]");
  EXPECT_EQ(json::Encode(json::FromOptTime(std::nullopt)), "null");
  EXPECT_EQ(json::Encode(json::FromTime(util::Time::Zero())), R"("0001-01-01T00:00:00Z")");
  auto u = crypto::Uuid::Parse("6BA7B810-9DAD-11D1-80B4-00C04FD430C8");
  EXPECT_EQ(json::Encode(json::FromUuids({*u})), R"(["6ba7b810-9dad-11d1-80b4-00c04fd430c8"])");
}

// Keys are ordered by byte value at every depth, including objects nested in arrays. Upper case
// sorts before lower, a prefix sorts before its extensions, and the multibyte é sorts after all
// ASCII keys. Malformed input throws std::runtime_error, not BindError.
TEST(JsonParseStored, SortsKeysRecursively) {
  auto v = json::ParseStored(R"({"b": 1, "a": [{"z": 1, "B": 2, "é": 0, "aa": 3}], "A": {"y": 1, "x": 2}})");
  EXPECT_EQ(json::Encode(v), R"({"A":{"x":2,"y":1},"a":[{"B":2,"aa":3,"z":1,"é":0}],"b":1})");
  EXPECT_THROW(json::ParseStored("{"), std::runtime_error);
}

// Lookups ignore key case, and among matching keys the one written last wins, so duplicates never
// raise an error. A null value counts as absent. A body of null or an empty object binds to an
// empty object.
TEST(JsonBind, KeysAndNulls) {
  Body b = Body::Parse(R"({"Name": "first", "NAME": "second", "age": null, "extra": 1, "n": "x", "n": "y",
                          "k": "1", "K": "2", "k": "3", "Flag": false})");
  EXPECT_EQ(b.Str("name"), "second");  // case-insensitive, last of the repeated key wins
  EXPECT_EQ(b.Str("n"), "y");
  EXPECT_EQ(b.Str("k"), "3");  // the exact repeat written last beats the case variant
  EXPECT_EQ(b.Bool("flag"), false);
  EXPECT_FALSE(b.Has("age"));
  EXPECT_EQ(b.Int("age"), std::nullopt);
  EXPECT_EQ(b.Str("missing"), std::nullopt);

  EXPECT_TRUE(Body::Parse("null").object().empty());
  EXPECT_TRUE(Body::Parse(" {} ").object().empty());
}

// Empty and whitespace-only bodies report EOF, and a non-object top level reports the unmarshal
// message. Cut-short input, trailing text, trailing commas and numbers beyond double range are
// refused too. Any exception other than BindError escapes the try and fails the test.
TEST(JsonBind, RefusedBodies) {
  struct Case {
    const char* body;
    const char* message;  // exact text, or nullptr when only the failure matters
  };
  const Case cases[] = {
      {"", "EOF"},
      {" \r\n\t", "EOF"},
      {"[]", "json: cannot unmarshal array into value of type object"},
      {"\"x\"", nullptr},
      {"{\"a\":", nullptr},
      {"{\"a\":1} x", nullptr},
      {"{\"a\":1,}", nullptr},
      {"{\"a\":1e400}", nullptr},
  };
  for (const auto& c : cases) {
    try {
      Body::Parse(c.body);
      ADD_FAILURE() << "accepted: " << c.body;
    } catch (const BindError& e) {
      if (c.message != nullptr) {
        EXPECT_STREQ(e.what(), c.message) << c.body;
      }
    }
  }
}

// Int accepts only integer literals within int64, so 1.0 and 1e2 are refused even though their
// values are whole. Number widens integers to double. UuidList keeps a null entry as the nil UUID,
// and Object returns a nested Body with the same case-insensitive lookup. Map keeps the body's key
// order, unlike ParseStored.
TEST(JsonBind, TypeChecks) {
  Body b = Body::Parse(R"({"i": 7, "big": 18446744073709551615, "one": 1.0, "half": 1.5, "exp": 1e2, "s": "7",
      "u": "6ba7b810-9dad-11d1-80b4-00c04fd430c8", "badu": "6ba7b810", "t": "2024-05-01T17:00:00+07:00",
      "badt": "2024-05-01", "us": ["6ba7b810-9dad-11d1-80b4-00c04fd430c8", null],
      "badus": ["6ba7b810-9dad-11d1-80b4-00c04fd430c8", "nope"], "ss": ["a", "b"], "mixed": ["a", 1],
      "obj": {"X": 1}, "objs": [{"y": "z"}, null], "m": {"b": 1, "a": [1]}, "neg": -5})");

  EXPECT_EQ(b.Int("i"), 7);
  EXPECT_EQ(b.Int("neg"), -5);
  EXPECT_EQ(b.Number("half"), 1.5);
  EXPECT_EQ(b.Number("i"), 7.0);
  EXPECT_EQ(b.Uuid("u")->String(), "6ba7b810-9dad-11d1-80b4-00c04fd430c8");
  EXPECT_EQ(b.Time("t")->unix_nanos, 1'714'557'600'000'000'000);
  EXPECT_EQ(b.UuidList("us")->size(), 2u);
  EXPECT_TRUE(b.UuidList("us")->at(1).IsNil());
  EXPECT_EQ(b.StrList("ss"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(b.Object("obj")->Int("x"), 1);
  EXPECT_EQ(b.ObjectList("objs")->at(0).Str("Y"), "z");
  EXPECT_EQ(json::Encode(*b.Map("m")), R"({"b":1,"a":[1]})");

  struct Bad {
    const char* what;
    std::function<void()> call;
  };
  const Bad bad[] = {
      {"uint64 past int64", [&] { b.Int("big"); }},
      {"1.0 as int", [&] { b.Int("one"); }},
      {"1.5 as int", [&] { b.Int("half"); }},
      {"1e2 as int", [&] { b.Int("exp"); }},
      {"text as int", [&] { b.Int("s"); }},
      {"number as text", [&] { b.Str("i"); }},
      {"text as number", [&] { b.Number("s"); }},
      {"number as bool", [&] { b.Bool("i"); }},
      {"short uuid", [&] { b.Uuid("badu"); }},
      {"date as time", [&] { b.Time("badt"); }},
      {"bad uuid in list", [&] { b.UuidList("badus"); }},
      {"number in text list", [&] { b.StrList("mixed"); }},
      {"text as list", [&] { b.StrList("s"); }},
      {"list as object", [&] { b.Object("ss"); }},
      {"text as map", [&] { b.Map("s"); }},
  };
  for (const auto& c : bad) EXPECT_THROW(c.call(), BindError) << c.what;

  // The mismatch message names the JSON kind found, then the field name, then the target type.
  try {
    b.Int("s");
  } catch (const BindError& e) {
    EXPECT_STREQ(e.what(), "json: cannot unmarshal string into field s of type int");
  }
}

// The database cannot store U+0000: text holding it is refused wherever it sits, never cut short.
TEST(JsonBind, RefusesNulInText) {
  Body b = Body::Parse(R"({"s": "subj\u0000hidden", "ss": ["a", "b\u0000"], "m": {"k": ["x\u0000"]},
      "mk": {"a\u0000": 1}, "o": {"s": "\u0000"}, "ok": "plain"})");
  EXPECT_THROW(b.Str("s"), BindError);
  EXPECT_THROW(b.StrList("ss"), BindError);
  EXPECT_THROW(b.Map("m"), BindError);
  EXPECT_THROW(b.Map("mk"), BindError);
  EXPECT_THROW(b.Object("o")->Str("s"), BindError);
  EXPECT_EQ(b.Str("ok"), "plain");
  try {
    b.Str("s");
  } catch (const BindError& e) {
    EXPECT_STREQ(e.what(), "json: invalid NUL character in field s");
  }
}

// Invalid UTF-8 in a string is replaced by the three-byte encoding of U+FFFD instead of being
// refused, unlike NUL.
TEST(JsonBind, RepairsInvalidUtf8InStrings) {
  Body b = Body::Parse("{\"s\": \"a\xff" "b\"}");
  EXPECT_EQ(b.Str("s"), "a\xef\xbf\xbd" "b");
}

}  // namespace
