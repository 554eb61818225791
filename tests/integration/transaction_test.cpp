// Transactions against a real PostgreSQL: rollback and commit, independent nested transactions,
// what a statement sees inside and outside, a commit the server turned into a rollback,
// savepoints, the pool's settings and the jsonb column type.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <atomic>
#include <chrono>
#include <thread>

#include "entities/jsonb.hpp"
#include "repository/tx_manager.hpp"
#include "support/test_env.hpp"

namespace {

using repository::DBFromContext;
using repository::TxManager;

// The suite creates a database of its own and two probe tables once, and every test shares them.
// Because tag is UNIQUE, each test uses tags and jsonb ids no other test uses.
class TransactionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Without a database the suite set-up does nothing, and each test's SetUp skips it.
    if (!testenv::HasDatabase()) return;
    db_name_ = new std::string(testenv::CreateDatabase());
    pool_ = new std::shared_ptr<pg::Pool>(Open({.max_idle = 8}));
    (*pool_)->Exec("CREATE TABLE tx_probe (id serial PRIMARY KEY, tag text NOT NULL UNIQUE)", {});
    (*pool_)->Exec("CREATE TABLE jsonb_probe (id int PRIMARY KEY, v jsonb DEFAULT '{\"d\": 1}')", {});
  }
  // Opens an extra pool on the suite database, for tests that need their own connection limits.
  static std::shared_ptr<pg::Pool> Open(pg::PoolSettings s) {
    auto p = pg::Pool::Open(testenv::DatabaseConfig(*db_name_).DSN());
    p->SetSettings(s);
    return p;
  }
  void SetUp() override {
    if (!testenv::HasDatabase()) GTEST_SKIP() << "needs the throw-away database";
    tx_ = repository::NewTxManager(*pool_);
  }

  // What a repository on this table sees through the context.
  static long Count(const appctx::Context& ctx, const std::string& tag) {
    // DBFromContext picks the connection of the transaction held in ctx, or the shared pool when
    // there is none, so the count shows what that context can see.
    return DBFromContext(ctx, **pool_).Query("SELECT count(*) AS n FROM tx_probe WHERE tag = $1", tag)[0].Int("n");
  }
  static void Insert(const appctx::Context& ctx, const std::string& tag) {
    DBFromContext(ctx, **pool_).Query("INSERT INTO tx_probe(tag) VALUES($1)", tag);
  }

  static std::string* db_name_;
  static std::shared_ptr<pg::Pool>* pool_;
  std::shared_ptr<TxManager> tx_;
};

std::string* TransactionTest::db_name_ = nullptr;
std::shared_ptr<pg::Pool>* TransactionTest::pool_ = nullptr;

// The error thrown by the work reaches the caller unchanged, and both inserts are gone, whether
// checked through the context or directly through the pool.
TEST_F(TransactionTest, FailedWorkRollsBackEveryWriteAndKeepsItsError) {
  appctx::Context ctx;
  try {
    tx_->WithTransaction(ctx, [&](const appctx::Context& txctx) {
      Insert(txctx, "rb-1");
      Insert(txctx, "rb-2");
      throw util::Error("work failed");
    });
    FAIL() << "no error";
  } catch (const util::Error& e) {
    EXPECT_STREQ(e.what(), "work failed");
  }
  EXPECT_EQ(Count(ctx, "rb-1"), 0);
  EXPECT_EQ(Count(ctx, "rb-2"), 0);
  EXPECT_EQ((*pool_)->Query("SELECT count(*) AS n FROM tx_probe WHERE tag LIKE 'rb-%'")[0].Int("n"), 0);
}

// A WithTransaction called with a transaction context opens a separate transaction rather than
// joining the outer one. Its commit therefore survives the outer rollback, and it cannot see the
// outer transaction's uncommitted row.
TEST_F(TransactionTest, InnerTransactionIsIndependentOfTheOuterOne) {
  appctx::Context ctx;
  EXPECT_THROW(tx_->WithTransaction(ctx,
                                    [&](const appctx::Context& outer) {
                                      Insert(outer, "outer");
                                      tx_->WithTransaction(outer, [&](const appctx::Context& inner) {
                                        Insert(inner, "inner");
                                        // the inner transaction does not see the outer one's rows
                                        EXPECT_EQ(Count(inner, "outer"), 0);
                                      });
                                      // committed by itself: visible from the outer transaction
                                      EXPECT_EQ(Count(outer, "inner"), 1);
                                      throw util::Error("outer failed");
                                    }),
               util::Error);
  EXPECT_EQ(Count(ctx, "inner"), 1);
  EXPECT_EQ(Count(ctx, "outer"), 0);
}

TEST_F(TransactionTest, WritesAreVisibleInsideOnlyUntilTheCommit) {
  appctx::Context ctx;
  tx_->WithTransaction(ctx, [&](const appctx::Context& txctx) {
    Insert(txctx, "vis");
    EXPECT_EQ(Count(txctx, "vis"), 1);
    EXPECT_EQ(Count(ctx, "vis"), 0);
  });
  EXPECT_EQ(Count(ctx, "vis"), 1);
}

// After a failed statement PostgreSQL answers COMMIT with a rollback. The manager must raise that
// as an error with SQLSTATE 25P02 instead of reporting success, and the first insert must also be
// gone.
TEST_F(TransactionTest, CommitTurnedIntoRollbackIsAnError) {
  appctx::Context ctx;
  try {
    tx_->WithTransaction(ctx, [&](const appctx::Context& txctx) {
      Insert(txctx, "aborted-1");
      try {
        Insert(txctx, "aborted-1");  // unique violation, swallowed by the work
      } catch (const pg::DbError&) {
      }
    });
    FAIL() << "a transaction with a failed statement was reported as committed";
  } catch (const pg::DbError& e) {
    EXPECT_EQ(e.SqlState(), "25P02") << e.what();
  }
  EXPECT_EQ(Count(ctx, "aborted-1"), 0);
}

TEST_F(TransactionTest, SavepointKeepsTheRestOfTheTransaction) {
  appctx::Context ctx;
  tx_->WithTransaction(ctx, [&](const appctx::Context& txctx) {
    Insert(txctx, "sp-before");
    // The duplicate insert fails inside the savepoint, so only the savepoint is rolled back and
    // the transaction can go on.
    EXPECT_THROW(repository::WithSavepoint(txctx, [&] { Insert(txctx, "sp-before"); }), pg::DbError);
    repository::WithSavepoint(txctx, [&] { Insert(txctx, "sp-kept"); });
    Insert(txctx, "sp-after");
  });
  EXPECT_EQ(Count(ctx, "sp-before"), 1);
  EXPECT_EQ(Count(ctx, "sp-kept"), 1);
  EXPECT_EQ(Count(ctx, "sp-after"), 1);
}

TEST_F(TransactionTest, RepeatedStatementsKeepTheirResultsAndErrors) {
  // A statement is prepared on a connection from its second run on, with or without parameters: the
  // results and errors stay those of the text, a failure inside a transaction reports its own cause,
  // and a text of several statements still runs.
  auto pool = Open({.max_idle = 1, .max_open = 1});
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(pool->Exec("SELECT 40 + 2", {})[0].Int(0), 42);
    EXPECT_EQ(pool->Query("SELECT $1::int + 2", 40)[0].Int(0), 42);
    EXPECT_EQ(pool->Exec("SELECT 1; SELECT 7", {})[0].Int(0), 7);
  }
  pg::Tx tx(pool->Acquire());
  // Each statement runs inside a savepoint, so a failure can be inspected through its SQLSTATE
  // (42703 for an unknown column) without aborting tx.
  auto state = [&](std::string_view sql, const pg::Params& params) {
    try {
      tx.Savepoint([&] { tx.Exec(sql, params); });
    } catch (const pg::DbError& e) {
      return e.SqlState();
    }
    return std::string("no error");
  };
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(state("SELECT no_such_column FROM tx_probe", {}), "42703") << "run " << i;
    EXPECT_EQ(state("SELECT no_such_column FROM tx_probe WHERE id = $1", {pg::ToParam(1)}), "42703") << "run " << i;
  }
  // The transaction is still usable after the failures above and commits normally.
  EXPECT_EQ(tx.Exec("SELECT count(*) FROM tx_probe WHERE id < $1", {pg::ToParam(0)})[0].Int(0), 0);
  tx.Commit();
}

TEST_F(TransactionTest, FinishedTransactionIsNotReplacedByThePool) {
  appctx::Context ctx;
  appctx::Context kept;
  // The context is kept after its transaction has finished. Using it must throw rather than
  // quietly fall back to the pool, and no row may appear.
  tx_->WithTransaction(ctx, [&](const appctx::Context& txctx) { kept = txctx; });
  EXPECT_THROW(Insert(kept, "late"), util::Error);
  EXPECT_EQ(Count(ctx, "late"), 0);
}

TEST_F(TransactionTest, CancelledCallerGetsNoCommit) {
  // The flag is raised during the work, so the commit is refused with "context canceled" and the
  // insert is rolled back.
  auto flag = std::make_shared<std::atomic<bool>>(false);
  appctx::Context ctx = appctx::Context().WithCancel(flag);
  try {
    tx_->WithTransaction(ctx, [&](const appctx::Context& txctx) {
      Insert(txctx, "cancelled");
      flag->store(true);
    });
    FAIL() << "no error";
  } catch (const util::Error& e) {
    EXPECT_STREQ(e.what(), "context canceled");
  }
  EXPECT_EQ(Count(appctx::Context(), "cancelled"), 0);
}

// ---- pool settings ----

TEST_F(TransactionTest, PoolWithoutIdleConnectionsKeepsNone) {
  // With max_idle 0 the connection is closed after use, leaving nothing idle or open. With 2, the
  // one connection used stays idle.
  auto pool = Open({.max_idle = 0});
  pool->Exec("SELECT 1", {});
  EXPECT_EQ(pool->IdleCount(), 0);
  EXPECT_EQ(pool->OpenCount(), 0);
  auto kept = Open({.max_idle = 2});
  kept->Exec("SELECT 1", {});
  EXPECT_EQ(kept->IdleCount(), 1);
}

TEST_F(TransactionTest, NestedTransactionWaitsForTheOnlyConnectionUntilCancelled) {
  // The outer transaction holds the only connection, so the inner one waits for a free connection
  // until the canceller raises the flag after 300 ms. The inner work never runs, the wait lasts at
  // least that long, and no extra connection is opened.
  auto pool = Open({.max_idle = 1, .max_open = 1});
  auto tx = repository::NewTxManager(pool);
  auto flag = std::make_shared<std::atomic<bool>>(false);
  appctx::Context ctx = appctx::Context().WithCancel(flag);
  bool inner_ran = false;
  auto start = std::chrono::steady_clock::now();
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    flag->store(true);
  });
  try {
    tx->WithTransaction(ctx, [&](const appctx::Context& outer) {
      tx->WithTransaction(outer, [&](const appctx::Context&) { inner_ran = true; });
    });
    ADD_FAILURE() << "no error";
  } catch (const util::Error& e) {
    EXPECT_STREQ(e.what(), "context canceled");
  }
  canceller.join();
  EXPECT_FALSE(inner_ran);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  EXPECT_LE(pool->OpenCount(), 1);
}

TEST_F(TransactionTest, ConnectionsAreRetiredAfterTheirLifetime) {
  auto pool = Open({.max_idle = 2, .max_lifetime_seconds = 1});
  // The server backend id identifies the physical connection. It stays the same on reuse within
  // the one-second lifetime and changes once that lifetime has passed.
  auto pid = [&] { return pool->Query("SELECT pg_backend_pid() AS p")[0].Int("p"); };
  auto first = pid();
  EXPECT_EQ(pid(), first);  // reused while young
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EXPECT_NE(pid(), first);
}

// ---- jsonb columns ----

TEST_F(TransactionTest, JsonbReadsByStoredValue) {
  // SQL NULL and {} both scan as a set, empty map, JSON null scans as unset, and any value that is
  // not an object throws. Case 7 comes back with its keys in jsonb's stored order, a before b.
  struct Case {
    int id;
    const char* stored;  // SQL expression
    bool fails;
    bool set;
    const char* json;  // the map when set
  };
  const Case cases[] = {
      {1, "NULL", false, true, "{}"},
      {2, "'{}'::jsonb", false, true, "{}"},
      {3, "'null'::jsonb", false, false, ""},
      {4, "'[1,2]'::jsonb", true, false, ""},
      {5, "'\"text\"'::jsonb", true, false, ""},
      {6, "'7'::jsonb", true, false, ""},
      {7, "'{\"b\": [1, {\"c\": null}], \"a\": \"x\"}'::jsonb", false, true, R"({"a":"x","b":[1,{"c":null}]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    (*pool_)->Exec("INSERT INTO jsonb_probe(id, v) VALUES(" + std::to_string(c.id) + ", " + c.stored + ")", {});
    auto r = (*pool_)->Query("SELECT v FROM jsonb_probe WHERE id = $1", c.id);
    entities::JSONB j;
    if (c.fails) {
      EXPECT_THROW(j.Scan(r[0], "v"), util::Error);
      continue;
    }
    j.Scan(r[0], "v");
    ASSERT_EQ(j.map.has_value(), c.set);
    if (c.set) {
      EXPECT_EQ(boost::json::serialize(j.ToJson()), c.json);
    }
  }
}

TEST_F(TransactionTest, JsonbWritesNullForUnsetAndTheObjectOtherwise) {
  entities::JSONB unset, empty, full;
  empty.map = boost::json::object();
  full.map = boost::json::object{{"value", 42}, {"name", "IN/"}};
  struct Case {
    int id;
    const entities::JSONB* v;
    const char* type;
    const char* text;
  };
  // An unset value is written as JSON null, not SQL NULL, so isnull stays false. The text of case
  // 13 shows PostgreSQL's jsonb key order, with the shorter key name first.
  const Case cases[] = {{11, &unset, "null", "null"}, {12, &empty, "object", "{}"},
                        {13, &full, "object", R"({"name": "IN/", "value": 42})"}};
  for (const auto& c : cases) {
    (*pool_)->Query("INSERT INTO jsonb_probe(id, v) VALUES($1, $2::jsonb)", c.id, c.v->Value());
    auto r = (*pool_)->Query("SELECT v IS NULL AS isnull, jsonb_typeof(v) AS t, v::text AS txt FROM jsonb_probe WHERE id = $1", c.id);
    EXPECT_FALSE(r[0].Bool("isnull")) << c.id;
    EXPECT_EQ(r[0].Str("t"), c.type) << c.id;
    EXPECT_EQ(r[0].Str("txt"), c.text) << c.id;
  }
  // Left out of the insert, the column default applies.
  (*pool_)->Exec("INSERT INTO jsonb_probe(id) VALUES(14)", {});
  // The insert left the column out, so the default {"d": 1} applies and FromRow must read it back.
  auto j = entities::JSONB::FromRow((*pool_)->Query("SELECT v FROM jsonb_probe WHERE id = 14")[0], "v");
  ASSERT_TRUE(j.map);
  EXPECT_EQ(j.map->at("d").as_int64(), 1);
}

}  // namespace
