// Application settings and letter numbering against a real PostgreSQL: the repository's read
// rules, the recipient departments, the numbering rules and numbers drawn at the same time.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "entities/app_setting.hpp"
#include "logger/logger.hpp"
#include "processor/letter_number_generator.hpp"
#include "repository/app_setting_repository.hpp"
#include "repository/tx_manager.hpp"
#include "support/test_env.hpp"

namespace {

// Each test starts from an empty app_settings table. The pool is created once and is shared by
// every test through the static pointer, while the repository, generator and transaction manager
// are rebuilt for each test on top of that pool.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testenv::HasDatabase()) GTEST_SKIP() << "needs the throw-away database";
    // Sixteen idle connections is more than the eight threads of the concurrent test, so those
    // threads do not have to wait for a connection.
    if (!pool_) pool_ = new std::shared_ptr<pg::Pool>(testenv::FreshPool({.max_idle = 16}));
    (*pool_)->Exec("DELETE FROM app_settings", {});
    repo_ = repository::NewAppSettingRepository(*pool_);
    // The generator reads and writes its settings through this repository. Draw runs it inside
    // tx_, so the read and the increment share the caller's transaction.
    gen_ = processor::NewLetterNumberGenerator(repo_);
    tx_ = repository::NewTxManager(*pool_);
  }
  // Stores a value given as SQL text (NULL, or jsonb text).
  void Store(const std::string& key, std::optional<std::string> value) {
    (*pool_)->Query("INSERT INTO app_settings(key, value) VALUES($1, $2::jsonb)", key, value);
  }
  std::string StoredText(const std::string& key) {
    auto r = (*pool_)->Query("SELECT value::text AS v FROM app_settings WHERE key = $1", key);
    return r.Empty() ? "<none>" : r[0].Str("v");
  }
  // Each draw gets its own transaction, so the number and the new sequence value are committed
  // before it returns. def is the prefix used when the prefix setting gives no usable text.
  std::string Draw(const char* prefixKey, const char* seqKey, const char* def) {
    std::string n;
    tx_->WithTransaction({}, [&](const appctx::Context& txctx) { n = gen_->GenerateNumber(txctx, prefixKey, seqKey, def); });
    return n;
  }
  std::string DrawOutgoing() {
    return Draw(entities::kOutgoingLetterPrefix, entities::kOutgoingLetterSequence, entities::kDefaultOutgoingLetterPrefix);
  }
  std::string DrawIncoming() {
    return Draw(entities::kIncomingLetterPrefix, entities::kIncomingLetterSequence, entities::kDefaultIncomingLetterPrefix);
  }

  static std::shared_ptr<pg::Pool>* pool_;
  std::shared_ptr<repository::AppSettingRepository> repo_;
  std::shared_ptr<processor::LetterNumberGeneratorImpl> gen_;
  std::shared_ptr<repository::TxManager> tx_;
};

std::shared_ptr<pg::Pool>* SettingsTest::pool_ = nullptr;

// ---- repository ----

TEST_F(SettingsTest, GetReadsObjectsAndRefusesOtherValues) {
  // These are four shapes of stored value: an object, SQL NULL, JSON null and a non-object array.
  Store("obj", R"({"value": "x"})");
  Store("sqlnull", std::nullopt);
  Store("jsonnull", "null");
  Store("list", "[1]");
  appctx::Context ctx;

  auto s = repo_->Get(ctx, "obj");
  EXPECT_EQ(s.Key, "obj");
  EXPECT_EQ(s.Value.map->at("value").as_string(), "x");
  EXPECT_FALSE(s.CreatedAt.IsZero());
  // Both kinds of null read back as a present but empty map, not as an error and not as an unset
  // value.
  for (const char* k : {"sqlnull", "jsonnull"}) {
    auto e = repo_->Get(ctx, k);
    ASSERT_TRUE(e.Value.map) << k;
    EXPECT_TRUE(e.Value.map->empty()) << k;
  }
  EXPECT_THROW(repo_->Get(ctx, "list"), util::Error);
  // A missing key must be reported as not-found, with this exact message, so that callers can tell
  // it apart from other failures.
  try {
    repo_->Get(ctx, "absent");
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_TRUE(util::IsNotFound(e));
    EXPECT_STREQ(e.what(), "record not found");
  }
}

TEST_F(SettingsTest, UpsertInsertsThenOverwritesAndStampsTheUpdate) {
  appctx::Context ctx;
  entities::JSONB v;
  v.map = boost::json::object{{"value", "A"}};
  repo_->Upsert(ctx, "k", v);
  (*pool_)->Exec("UPDATE app_settings SET created_at = now() - interval '1 day', updated_at = now() - interval '1 day'",
                 {});
  // The second upsert hits the same key after the row has been backdated by a day. The flags below
  // then show that the value was replaced and updated_at was refreshed, while created_at survived
  // from the insert.
  v.map = boost::json::object{{"value", "B"}};
  repo_->Upsert(ctx, "k", v);
  auto r = (*pool_)->Query(
      "SELECT value->>'value' AS v, updated_at > now() - interval '1 hour' AS fresh, "
      "created_at < now() - interval '1 hour' AS kept FROM app_settings WHERE key = 'k'");
  EXPECT_EQ(r[0].Str("v"), "B");
  EXPECT_TRUE(r[0].Bool("fresh"));
  EXPECT_TRUE(r[0].Bool("kept"));
}

// The member name is matched regardless of case. A missing row, or an element that is not a UUID,
// yields no recipients and a warning. A bare list instead of an object makes the call throw.
TEST_F(SettingsTest, DepartmentRecipients) {
  const std::string a = "6f1c3b7e-2d4a-4c1e-9b3a-1a2b3c4d5e6f";
  const std::string b = "0a1b2c3d-4e5f-4a6b-8c7d-8e9f0a1b2c3d";
  struct Case {
    const char* name;
    std::optional<std::string> stored;  // nullopt: no row
    bool fails;
    std::vector<std::string> want;
    bool warns;
  };
  const Case cases[] = {
      {"missing", std::nullopt, false, {}, true},
      {"two", R"({"department_ids": [")" + a + R"(", ")" + b + R"("]})", false, {a, b}, false},
      {"key case", R"({"Department_IDs": [")" + a + R"("]})", false, {a}, false},
      {"empty list", R"({"department_ids": []})", false, {}, false},
      {"no member", R"({"other": 1})", false, {}, false},
      {"null member", R"({"department_ids": null})", false, {}, false},
      {"one bad element", R"({"department_ids": [")" + a + R"(", "nope"]})", false, {}, true},
      {"not a list", R"({"department_ids": "x"})", false, {}, true},
      {"bare list", "[\"" + a + "\"]", true, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    (*pool_)->Exec("DELETE FROM app_settings", {});
    // A nullopt stored value means no row is written, which is the "missing" case.
    if (c.stored) Store(entities::kIncomingLetterDepartmentRecipients, *c.stored);
    std::string log;
    // Log output goes into log while the call runs and is detached again before the checks.
    // Whether a warning was written is judged by the setting's name appearing in the text.
    logger::SetupForTest(logger::Level::Info, true, &log);
    std::vector<crypto::Uuid> got;
    bool failed = false;
    try {
      got = repo_->GetDepartmentRecipients(appctx::Context());
    } catch (const std::exception&) {
      failed = true;
    }
    logger::SetupForTest(logger::Level::Info, true, nullptr);
    EXPECT_EQ(failed, c.fails);
    std::vector<std::string> texts;
    for (const auto& u : got) texts.push_back(u.String());
    EXPECT_EQ(texts, c.want);
    EXPECT_EQ(log.find("INCOMING_LETTER_DEPARTMENT_RECIPIENTS") != std::string::npos, c.warns) << log;
  }
}

// ---- numbering ----

TEST_F(SettingsTest, NumberingRules) {
  // The number is the prefix text followed by the previous sequence plus one, padded to four
  // digits. A stored value that is not a number (a string, a list, a missing member or NULL)
  // restarts the count at 1. A prefix that is not non-empty text falls back to the default.
  struct Case {
    const char* name;
    bool outgoing;
    std::optional<std::string> prefix;    // stored value of the prefix setting
    std::optional<std::string> sequence;  // stored value of the sequence setting
    const char* number;
    const char* stored;  // sequence afterwards
  };
  // Worked cases: 41 becomes IN/0042. 41.9 is truncated to 41 and gives 0042, while -0.5 truncates
  // to 0 and gives 0001. 9999 gives 10000, which is wider than the padding. -5 gives -4, printed
  // "-004" because the sign uses one of the four places. The % characters in the prefix are copied
  // as they are.
  const Case cases[] = {
      {"empty table, outgoing", true, std::nullopt, std::nullopt, "TVRO0001", R"({"value": 1})"},
      {"empty table, incoming", false, std::nullopt, std::nullopt, "TVRI0001", R"({"value": 1})"},
      {"prefix and sequence", false, R"({"value": "IN/"})", R"({"value": 41})", "IN/0042", R"({"value": 42})"},
      {"empty prefix text", true, R"({"value": ""})", R"({"value": 5})", "TVRO0006", R"({"value": 6})"},
      {"prefix as a number", true, R"({"value": 7})", std::nullopt, "TVRO0001", R"({"value": 1})"},
      {"prefix is not a format", true, R"({"value": "%s%d%n/"})", R"({"value": 2})", "%s%d%n/0003", R"({"value": 3})"},
      {"prefix row holds a list", true, "[1]", std::nullopt, "TVRO0001", R"({"value": 1})"},
      {"fraction truncated", true, std::nullopt, R"({"value": 41.9})", "TVRO0042", R"({"value": 42})"},
      {"past four digits", true, std::nullopt, R"({"value": 9999})", "TVRO10000", R"({"value": 10000})"},
      {"number as text", true, std::nullopt, R"({"value": "41"})", "TVRO0001", R"({"value": 1})"},
      {"negative", true, std::nullopt, R"({"value": -5})", "TVRO-004", R"({"value": -4})"},
      {"negative fraction", true, std::nullopt, R"({"value": -0.5})", "TVRO0001", R"({"value": 1})"},
      {"sequence without member", true, std::nullopt, R"({"other": 3})", "TVRO0001", R"({"value": 1})"},
      {"sequence SQL NULL", true, std::nullopt, "<null>", "TVRO0001", R"({"value": 1})"},
      {"sequence holds a list", true, std::nullopt, "[3]", "TVRO0001", R"({"value": 1})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    (*pool_)->Exec("DELETE FROM app_settings", {});
    const char* pk = c.outgoing ? entities::kOutgoingLetterPrefix : entities::kIncomingLetterPrefix;
    const char* sk = c.outgoing ? entities::kOutgoingLetterSequence : entities::kIncomingLetterSequence;
    if (c.prefix) Store(pk, *c.prefix);
    // The marker "<null>" stands for storing SQL NULL rather than JSON text.
    if (c.sequence) Store(sk, *c.sequence == "<null>" ? std::nullopt : c.sequence);
    EXPECT_EQ(c.outgoing ? DrawOutgoing() : DrawIncoming(), c.number);
    EXPECT_EQ(StoredText(sk), c.stored);
  }
}

// The number drawn inside a transaction that later fails is rolled back together with it. The
// sequence stays at 7, a row first created by the failed work disappears, and the next draw hands
// out 0008 again.
TEST_F(SettingsTest, FailedCreationLeavesTheSequence) {
  Store(entities::kIncomingLetterSequence, R"({"value": 7})");
  EXPECT_THROW(tx_->WithTransaction({},
                                    [&](const appctx::Context& txctx) {
                                      EXPECT_EQ(gen_->GenerateNumber(txctx, entities::kIncomingLetterPrefix,
                                                                     entities::kIncomingLetterSequence, "TVRI"),
                                                "TVRI0008");
                                      throw util::Error("letter insert failed");
                                    }),
               util::Error);
  EXPECT_EQ(StoredText(entities::kIncomingLetterSequence), R"({"value": 7})");
  // a sequence created by the failed creation is gone too
  EXPECT_THROW(tx_->WithTransaction({},
                                    [&](const appctx::Context& txctx) {
                                      gen_->GenerateNumber(txctx, entities::kOutgoingLetterPrefix,
                                                           entities::kOutgoingLetterSequence, "TVRO");
                                      throw util::Error("letter insert failed");
                                    }),
               util::Error);
  EXPECT_EQ(StoredText(entities::kOutgoingLetterSequence), "<none>");
  EXPECT_EQ(DrawIncoming(), "TVRI0008");
}

// Eight threads draw ten numbers each, 80 in all. The row lock must serialise the increments so
// that no number repeats and none is skipped.
TEST_F(SettingsTest, ConcurrentDrawsYieldDistinctConsecutiveNumbers) {
  // More connections than draws in flight, so that every draw waits on the row lock, not the pool.
  constexpr int kThreads = 8;
  constexpr int kDraws = 10;
  std::mutex mu;
  std::vector<std::string> numbers;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kDraws; ++i) {
        try {
          std::string n = DrawOutgoing();
          // The mutex only guards the shared vector; the database alone decides which number each
          // draw gets.
          std::lock_guard lk(mu);
          numbers.push_back(n);
        } catch (...) {
          ++failures;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  std::set<std::string> distinct(numbers.begin(), numbers.end());
  // A set of exactly 80 means none of the 80 numbers collected was a duplicate.
  ASSERT_EQ(distinct.size(), static_cast<std::size_t>(kThreads * kDraws));
  char want[16];
  int i = 1;
  // All the numbers have the same four-digit width, so text order matches numeric order and the
  // set can be compared one by one with 0001 to 0080.
  for (const auto& n : distinct) {  // TVRO0001 .. TVRO0080 sort as text
    std::snprintf(want, sizeof want, "TVRO%04d", i++);
    EXPECT_EQ(n, want);
  }
  EXPECT_EQ(StoredText(entities::kOutgoingLetterSequence), R"({"value": 80})");
}

}  // namespace
