// The department routes against a real database: paths on create and update, the descendants'
// rewrite and its transaction, the refused cycle, the paged list and both organisation charts.
#include <gtest/gtest.h>

#include <future>

#include <boost/json.hpp>

#include "handler/master_handler.hpp"
#include "logger/logger.hpp"
#include "repository/department_repository.hpp"
#include "repository/disposition_action_repository.hpp"
#include "repository/institution_repository.hpp"
#include "repository/label_repository.hpp"
#include "repository/priority_repository.hpp"
#include "repository/tx_manager.hpp"
#include "service/master_service.hpp"
#include "support/standin_guards.hpp"
#include "support/test_env.hpp"

namespace {

namespace bj = boost::json;

constexpr const char* kZero = "00000000-0000-0000-0000-000000000000";

struct Reply {
  int status = 0;
  bj::value body;
};

// Each test gets its own pool and a server over the master service, with every repository on that
// pool. The department configuration starts empty, and tests that need a configured root or
// exclusions call Start again, which replaces the server.
class DepartmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without a database the test is skipped rather than failed, and nothing below runs.
    if (!testenv::HasDatabase()) GTEST_SKIP() << "no test database";
    // Errors are captured into log_. TearDown sets the logger back to Info with nullptr, so it
    // stops writing into this fixture's string.
    logger::SetupForTest(logger::Level::Error, true, &log_);
    pool_ = testenv::FreshPool({4, 8, 0});
    Start({});
  }

  // (Re)starts the server with a department configuration.
  void Start(config::DepartmentConfig cfg) {
    // The old server is destroyed before the new one is built, so a restart in the middle of a
    // test does not leave two servers over the same pool.
    srv_.reset();
    // The configuration holds a subtree root path and a list of exclusion patterns, as the list
    // and chart tests pass them, e.g. {"org.hq", {"*.legal", "org.hq.fin"}}.
    auto svc = service::NewMasterService(
        repository::NewLabelRepository(pool_), repository::NewPriorityRepository(pool_),
        repository::NewInstitutionRepository(pool_), repository::NewDispositionActionRepository(pool_),
        repository::NewDepartmentRepository(pool_), repository::NewTxManager(pool_), std::move(cfg));
    router::Router r;
    r.authMiddleware = std::make_shared<testenv::StandInGuards>();
    r.masterHandler = handler::NewMasterHandler(svc);
    srv_ = std::make_unique<testenv::TestServer>(r.Init());
  }

  // Every request goes under /api/v1/master with a bearer token and the master_manage permission
  // header. An empty response body leaves body null, so Str, Err or Data on such a reply would
  // throw.
  Reply Call(const std::string& method, const std::string& target, const std::string& body = "") {
    auto res = srv_->Do(method, "/api/v1/master" + target, body,
                        {{"Authorization", "Bearer ok"}, {"X-Test-Perms", "master_manage"}});
    Reply r;
    r.status = res.status;
    if (!res.body.empty()) r.body = bj::parse(res.body);
    return r;
  }

  // Rows are inserted straight into the table, past the service, so a test can seed any path:
  // duplicates, orphans whose parent path has no row, or paths the service would not build. The
  // generated id comes back as text.
  std::string Add(const std::string& name, const std::string& code, const std::string& path) {
    auto res = pool_->Query("INSERT INTO departments (name, code, path) VALUES ($1, $2, $3::ltree) RETURNING id", name,
                            code, path);
    return res[0].Uuid("id").String();
  }
  std::string PathOf(const std::string& id) {
    auto res = pool_->Query("SELECT path::text AS p FROM departments WHERE id = $1::uuid", id);
    return res.Empty() ? "<none>" : res[0].Str("p");
  }
  std::int64_t Count() { return pool_->Query("SELECT count(*) AS n FROM departments")[0].Int("n"); }

  static std::string Str(const bj::value& v, const char* key) {
    // A missing key gives "<absent>" instead of throwing, so presence and value are checked in one
    // comparison. A value that is not a string still throws.
    const auto* p = v.as_object().if_contains(key);
    return p ? std::string(p->as_string()) : "<absent>";
  }
  static std::string Err(const Reply& r) { return Str(r.body, "error"); }
  static const bj::object& Data(const Reply& r) { return r.body.at("data").as_object(); }

  void TearDown() override {
    srv_.reset();
    logger::SetupForTest(logger::Level::Info, true, nullptr);
  }

  std::string log_;
  std::shared_ptr<pg::Pool> pool_;
  std::unique_ptr<testenv::TestServer> srv_;
};

TEST_F(DepartmentTest, CreateBuildsThePathFromTheParent) {
  std::string hq = Add("Head Office", "hq", "org.hq");

  // The path is the parent's path with the code appended: parent org.hq and code fin give
  // org.hq.fin, checked both in the answer and in the stored row.
  auto under = Call("POST", "/departments", R"({"name":"Finance","code":"fin","parent_id":")" + hq + R"("})");
  ASSERT_EQ(under.status, 201) << bj::serialize(under.body);
  EXPECT_EQ(Str(Data(under), "path"), "org.hq.fin");
  EXPECT_EQ(Str(Data(under), "parent_id"), hq);
  EXPECT_EQ(Str(Data(under), "parent_name"), "Head Office");
  EXPECT_EQ(PathOf(Str(Data(under), "id")), "org.hq.fin");

  // Without parent_id the path is the code alone, and the answer leaves out both parent fields. A
  // second department with the same name and code as the first is accepted.
  auto top = Call("POST", "/departments", R"({"name":"Finance","code":"fin"})");
  ASSERT_EQ(top.status, 201);
  EXPECT_EQ(Str(Data(top), "path"), "fin");
  EXPECT_FALSE(Data(top).contains("parent_id"));
  EXPECT_FALSE(Data(top).contains("parent_name"));

  std::int64_t before = Count();
  // An unknown parent on create answers 500 "record not found", unlike the 404 an unknown parent
  // gets on update. The unchanged row count shows nothing was inserted.
  auto unknown = Call("POST", "/departments",
                      R"({"name":"X","code":"x","parent_id":"6b1c5f0e-2f4a-4c1e-9d3b-0a1b2c3d4e5f"})");
  EXPECT_EQ(unknown.status, 500);
  EXPECT_EQ(Err(unknown), "record not found");
  EXPECT_EQ(Count(), before);

  // A name of the wrong JSON type is refused as a body error before any lookup.
  auto bad = Call("POST", "/departments", R"({"name":1})");
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(Err(bad), "invalid body");
}

TEST_F(DepartmentTest, UpdateRewritesThePathAndTheDescendants) {
  struct Case {
    const char* name;
    std::string body;  // "$OTHER" stands for the id of org.ops
    std::string path, child, grandchild;
    std::string parentId, parentName;  // "<absent>" when left out
  };
  // Tracing "code only": Finance moves from org.hq.fin to org.hq.acc, and each descendant keeps
  // its tail under the new prefix, so org.hq.fin.tax.vat becomes org.hq.acc.tax.vat.
  const Case cases[] = {
      {"code only", R"({"code":"acc"})", "org.hq.acc", "org.hq.acc.tax", "org.hq.acc.tax.vat", "$HQ", "Head Office"},
      {"name only", R"({"name":"Money"})", "org.hq.fin", "org.hq.fin.tax", "org.hq.fin.tax.vat", "$HQ", "Head Office"},
      {"to the top", std::string(R"({"parent_id":")") + kZero + R"("})", "fin", "fin.tax", "fin.tax.vat", kZero,
       "<absent>"},
      {"under another", R"({"parent_id":"$OTHER","code":"f2"})", "org.ops.f2", "org.ops.f2.tax", "org.ops.f2.tax.vat",
       "$OTHER", "Operations"},
      // a code holding a dot puts the new path below the old one: the department itself moves once
      // (no row sits at org.hq.fin any more, so the answer names no parent)
      {"code with a dot", R"({"code":"fin.x"})", "org.hq.fin.x", "org.hq.fin.x.tax", "org.hq.fin.x.tax.vat",
       "<absent>", "<absent>"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // Each case reseeds the same seven rows, because the previous case has moved them.
    pool_->Query("DELETE FROM departments");
    Add("Org", "org", "org");
    std::string hq = Add("Head Office", "hq", "org.hq");
    std::string ops = Add("Operations", "ops", "org.ops");
    std::string fin = Add("Finance", "fin", "org.hq.fin");
    std::string tax = Add("Tax", "tax", "org.hq.fin.tax");
    std::string vat = Add("VAT", "vat", "org.hq.fin.tax.vat");
    // org.hq.fin2 starts with the text org.hq.fin but is not below it, so it stays put only if
    // descendants are chosen by whole labels rather than by text.
    std::string sibling = Add("Finance Two", "fin2", "org.hq.fin2");
    // Replaces every occurrence of each placeholder with the seeded id. The search restarts from
    // the front after each replacement, and this ends because a UUID holds no "$".
    auto subst = [&](std::string s) {
      for (auto [key, val] : {std::pair<std::string, std::string>{"$OTHER", ops}, {"$HQ", hq}}) {
        for (auto p = s.find(key); p != std::string::npos; p = s.find(key)) s.replace(p, key.size(), val);
      }
      return s;
    };

    auto r = Call("PUT", "/departments/" + fin, subst(tc.body));
    ASSERT_EQ(r.status, 200) << bj::serialize(r.body);
    EXPECT_EQ(Str(Data(r), "path"), tc.path);
    // kZero and "<absent>" contain no placeholder, so they pass through unchanged.
    EXPECT_EQ(Str(Data(r), "parent_id"), subst(tc.parentId));
    EXPECT_EQ(Str(Data(r), "parent_name"), tc.parentName);
    EXPECT_EQ(PathOf(fin), tc.path);
    EXPECT_EQ(PathOf(tax), tc.child);
    EXPECT_EQ(PathOf(vat), tc.grandchild);
    EXPECT_EQ(PathOf(sibling), "org.hq.fin2");  // a path that only starts with the same text
  }
}

TEST_F(DepartmentTest, MovingUnderItselfOrADescendantIsRefused) {
  Add("Org", "org", "org");
  std::string fin = Add("Finance", "fin", "org.fin");
  std::string tax = Add("Tax", "tax", "org.fin.tax");
  std::string twin = Add("Finance twin", "fin", "org.fin");  // paths are not unique

  // The twin has a different id but the same path as Finance, and it is refused too, so the cycle
  // check goes by path and not only by id.
  for (const std::string& parent : {fin, tax, twin}) {
    SCOPED_TRACE(parent);
    // The body also renames Finance, and the final GET shows the old name kept, so a refused move
    // writes nothing at all.
    auto r = Call("PUT", "/departments/" + fin, R"({"name":"Moved","parent_id":")" + parent + R"("})");
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(Err(r), "invalid parent_id");
    EXPECT_EQ(PathOf(fin), "org.fin");
    EXPECT_EQ(PathOf(tax), "org.fin.tax");
  }
  auto get = Call("GET", "/departments/" + fin);
  EXPECT_EQ(Str(Data(get), "name"), "Finance");
}

TEST_F(DepartmentTest, AFailedRewriteLeavesTheTreeUnchanged) {
  Add("Org", "org", "org");
  std::string fin = Add("Finance", "fin", "org.fin");
  std::string tax = Add("Tax", "tax", "org.fin.tax");
  // The trigger lets Finance's own row change but raises as soon as Tax's path would change, so
  // the descendants' rewrite fails partway through the update.
  pool_->Query(
      "CREATE FUNCTION refuse_move() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
      "IF NEW.name = 'Tax' AND NEW.path <> OLD.path THEN RAISE EXCEPTION 'tax cannot move'; END IF; "
      "RETURN NEW; END $$");
  pool_->Query("CREATE TRIGGER refuse_move BEFORE UPDATE ON departments FOR EACH ROW EXECUTE FUNCTION refuse_move()");

  // Finance's own changes and the descendants' rewrite must share one transaction. The old paths
  // and the old name after the 500 show that all of it was rolled back.
  auto r = Call("PUT", "/departments/" + fin, R"({"code":"acc","name":"Accounts"})");
  EXPECT_EQ(r.status, 500);
  // The database message and its SQLSTATE are passed through as the error text.
  EXPECT_EQ(Err(r), "ERROR: tax cannot move (SQLSTATE P0001)");
  EXPECT_EQ(PathOf(fin), "org.fin");
  EXPECT_EQ(PathOf(tax), "org.fin.tax");
  EXPECT_EQ(Str(Data(Call("GET", "/departments/" + fin)), "name"), "Finance");
}

TEST_F(DepartmentTest, FailureAnswers) {
  std::string fin = Add("Finance", "fin", "fin");
  const std::string missing = "6b1c5f0e-2f4a-4c1e-9d3b-0a1b2c3d4e5f";
  struct Case {
    std::string method, target, body;
    int status;
    std::string error;
  };
  // Some answers differ by route. A bad id on the chart route reads "invalid department id" while
  // the other routes say "invalid id". A parent_id that is not a UUID fails as a body error, not
  // an id error.
  const Case cases[] = {
      {"GET", "/departments/" + missing, "", 404, "department not found"},
      {"GET", "/departments/" + missing + "/chart", "", 404, "department not found"},
      {"PUT", "/departments/" + missing, R"({"name":"x"})", 404, "department not found"},
      {"PUT", "/departments/" + fin, R"({"parent_id":")" + missing + R"("})", 404, "department not found"},
      {"GET", "/departments/abc", "", 400, "invalid id"},
      {"PUT", "/departments/abc", R"({"name":"x"})", 400, "invalid id"},
      {"DELETE", "/departments/abc", "", 400, "invalid id"},
      {"GET", "/departments/abc/chart", "", 400, "invalid department id"},
      {"PUT", "/departments/" + fin, R"({"parent_id":"nope"})", 400, "invalid body"},
      {"PUT", "/departments/" + fin, "", 400, "invalid body"},
      {"GET", "/departments?page=abc", "", 400, "invalid query parameters"},
      {"GET", "/departments?limit=1.5", "", 400, "invalid query parameters"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.method + " " + tc.target + " " + tc.body);
    auto r = Call(tc.method, tc.target, tc.body);
    EXPECT_EQ(r.status, tc.status);
    EXPECT_EQ(Err(r), tc.error);
    // Every failure answer repeats its status as code and carries an empty message.
    EXPECT_EQ(r.body.at("code").as_int64(), tc.status);
    EXPECT_EQ(Str(r.body, "message"), "");
  }
  // None of the failing PUTs touched Finance.
  EXPECT_EQ(PathOf(fin), "fin");
}

TEST_F(DepartmentTest, DeleteLeavesTheChildren) {
  std::string fin = Add("Finance", "fin", "fin");
  std::string tax = Add("Tax", "tax", "fin.tax");
  // Deleting an id that has no row answers the same 200 as a real delete.
  for (const std::string& id : {fin, std::string("6b1c5f0e-2f4a-4c1e-9d3b-0a1b2c3d4e5f")}) {
    auto r = Call("DELETE", "/departments/" + id);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(bj::serialize(r.body), R"({"message":"department deleted successfully"})");
  }
  EXPECT_EQ(PathOf(fin), "<none>");
  // Only the row itself goes. Its child keeps the path fin.tax although nothing sits at fin any
  // more.
  EXPECT_EQ(PathOf(tax), "fin.tax");
  // The orphan's parent is gone: it answers without one.
  EXPECT_FALSE(Data(Call("GET", "/departments/" + tax)).contains("parent_id"));
}

TEST_F(DepartmentTest, ListPagesSearchesAndExcludes) {
  for (int i = 0; i < 105; ++i) {
    char name[16];
    // Zero-padding makes name order match number order (D009 < D010 < D100). That is why page 3 of
    // 50 starts at D100 and holds only D100..D104.
    std::snprintf(name, sizeof name, "D%03d", i);
    Add(name, "d" + std::to_string(i), "org.d" + std::to_string(i));
  }
  struct Case {
    std::string query;
    std::int64_t page, limit, rows;
    std::string first;
    // Outside searches, the total counts all 105 rows whatever page and limit are asked for.
    std::int64_t total = 105;
  };
  // Limit 0 falls back to 10 and 500 is capped at 100. A negative page becomes 1. The largest
  // int64 page is echoed back and gives no rows instead of failing.
  const Case cases[] = {
      {"", 1, 10, 10, "D000"},
      {"?limit=0", 1, 10, 10, "D000"},
      {"?limit=500", 1, 100, 100, "D000"},
      {"?page=-3&limit=5", 1, 5, 5, "D000"},
      {"?page=3&limit=50", 3, 50, 5, "D100"},
      {"?page=4&limit=50", 4, 50, 0, ""},
      {"?page=9223372036854775807&limit=100", 9223372036854775807LL, 100, 0, ""},
      {"?search=d10", 1, 10, 6, "D010", 6},  // code d10 and D100..D104
      {"?search=d_0_", 1, 10, 10, "D000", 15},  // ILIKE wildcards act as such
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.query);
    auto r = Call("GET", "/departments" + tc.query);
    ASSERT_EQ(r.status, 200) << bj::serialize(r.body);
    const auto& d = Data(r);
    EXPECT_EQ(d.at("page").as_int64(), tc.page);
    EXPECT_EQ(d.at("limit").as_int64(), tc.limit);
    const auto& rows = d.at("departments").as_array();
    EXPECT_EQ(static_cast<std::int64_t>(rows.size()), tc.rows);
    if (!rows.empty()) {
      EXPECT_EQ(Str(rows[0], "name"), tc.first);
    }
    EXPECT_EQ(d.at("total").as_int64(), tc.total);
  }

  // Configured subtree and exclusions: the list keeps org.hq's subtree and hides only what the
  // lquery entry matches.
  pool_->Query("DELETE FROM departments");
  for (auto [name, path] : std::initializer_list<std::pair<const char*, const char*>>{
           {"Org", "org"}, {"HQ", "org.hq"}, {"Fin", "org.hq.fin"}, {"Tax", "org.hq.fin.tax"},
           {"Ops", "org.ops"}, {"Hqx", "org.hq.hqx"}, {"Legal", "org.hq.legal"}}) {
    std::string p = path;
    // The code is the last label. For org.hq.fin, rfind finds the last dot and the code is fin.
    // For org, rfind gives npos, npos + 1 wraps to 0, and the whole path is the code.
    Add(name, p.substr(p.rfind('.') + 1), p);
  }
  Start({"org.hq", {"*.legal", "org.hq.fin"}});
  auto r = Call("GET", "/departments?limit=100");
  ASSERT_EQ(r.status, 200);
  std::vector<std::string> names;
  for (const auto& row : Data(r).at("departments").as_array()) names.push_back(Str(row, "name"));
  // Tax at org.hq.fin.tax survives although org.hq.fin is excluded, because the exclusion removes
  // the row whose whole path matches, not its descendants. *.legal takes Legal, and Org and Ops
  // lie outside the root. Rows come in name order.
  EXPECT_EQ(names, (std::vector<std::string>{"HQ", "Hqx", "Tax"}));
  EXPECT_EQ(Data(r).at("total").as_int64(), 3);
}

// Encodes the chart as "name@level(children...)" for compact comparison.
std::string Shape(const bj::array& nodes) {
  std::string s;
  for (const auto& n : nodes) {
    const auto& o = n.as_object();
    if (!s.empty()) s += " ";
    // Each node prints as name@level, with siblings separated by spaces and children in brackets,
    // e.g. "Org@1(HQ@2)".
    s += std::string(o.at("name").as_string()) + "@" + std::to_string(o.at("level").as_int64());
    if (const auto* ch = o.if_contains("children")) {
      // The answer must leave out an empty children list entirely; an empty array that is present
      // fails here.
      EXPECT_FALSE(ch->as_array().empty()) << "an empty children list is left out";
      s += "(" + Shape(ch->as_array()) + ")";
    }
  }
  return s;
}

TEST_F(DepartmentTest, OrganisationCharts) {
  // With no rows the chart is an empty array, not null, and total_nodes is 0.
  auto empty = Call("GET", "/departments/chart");
  ASSERT_EQ(empty.status, 200);
  EXPECT_EQ(bj::serialize(empty.body.at("data")), R"({"chart":[],"total_nodes":0})");

  Add("Org", "org", "org");
  std::string hq = Add("HQ", "hq", "org.hq");
  Add("Zeta", "fin", "org.hq.fin");
  Add("Alpha", "legal", "org.hq.legal");
  Add("Tax", "tax", "org.hq.fin.tax");
  Add("Hqx", "hqx", "org.hqx");
  Add("Ops", "ops", "org.ops");
  Add("Lost", "lost", "org.gone.lost");  // its parent path has no row
  Add("Beta", "beta", "beta");

  struct Case {
    const char* name;
    config::DepartmentConfig cfg;
    std::string target;
    std::string shape;
    std::int64_t total;
  };
  // Nine rows are seeded, and the whole-tree total is 9 even though Lost, whose parent path
  // org.gone has no row, is missing from the shape. Levels count labels (org.hq.fin.tax is 4), and
  // siblings go by name, so Alpha comes before Zeta. Without a root, excluding org.hq gives a
  // total of 8: only HQ leaves the count, while Alpha, Zeta and Tax drop out of the shape with no
  // parent to hang from.
  const Case cases[] = {
      {"whole tree", {}, "/departments/chart",
       "Beta@1 Org@1(HQ@2(Alpha@3 Zeta@3(Tax@4)) Hqx@2 Ops@2)", 9},
      {"configured subtree", {"org.hq", {}}, "/departments/chart", "HQ@1(Alpha@2 Zeta@2(Tax@3))", 4},
      {"by id keeps the offset", {"org.ops", {}}, "/departments/" + hq + "/chart", "HQ@1(Alpha@2 Zeta@2(Tax@3))", 4},
      {"root path", {}, "/departments/chart?root_path=org.hq.fin", "Zeta@3(Tax@4)", 2},
      {"root path drops substrings", {{}, {"hq"}}, "/departments/chart?root_path=org", "Org@1(Ops@2)", 3},
      {"lquery exclusion without root", {{}, {"org.hq"}}, "/departments/chart", "Beta@1 Org@1(Hqx@2 Ops@2)", 8},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // Each case restarts the server with its own configuration. A configured root and a chart by
    // id number their root level 1, while root_path keeps absolute depth, so org.hq.fin comes out
    // at level 3.
    Start(tc.cfg);
    auto r = Call("GET", tc.target);
    ASSERT_EQ(r.status, 200) << bj::serialize(r.body);
    EXPECT_EQ(Shape(Data(r).at("chart").as_array()), tc.shape);
    EXPECT_EQ(Data(r).at("total_nodes").as_int64(), tc.total);
  }
}

// Crossed moves at the same moment (A under B, B under A): one of the two must see the other's
// move and be refused, else the tree stores a cycle.
TEST_F(DepartmentTest, CrossedMovesNeverStoreACycle) {
  Add("Root", "r", "r");
  std::string a = Add("A", "a", "r.a");
  std::string b = Add("B", "b", "r.b");
  // True when p equals q or lies below it by whole labels: under("r.b.a", "r.b") holds,
  // under("r.ba", "r.b") does not.
  auto under = [](const std::string& p, const std::string& q) { return p.rfind(q + ".", 0) == 0 || p == q; };
  int refused = 0;
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    // Each round puts both departments back directly under r, rebuilding each path from its code.
    pool_->Query("UPDATE departments SET path = ('r.' || code)::ltree WHERE code IN ('a', 'b')");
    // A's move runs on another thread while B's runs on this one, so the two requests overlap.
    auto moveA = std::async(std::launch::async, [&] {
      return Call("PUT", "/departments/" + a, R"({"parent_id":")" + b + R"("})");
    });
    auto moveB = Call("PUT", "/departments/" + b, R"({"parent_id":")" + a + R"("})");
    auto first = moveA.get();
    std::string pa = PathOf(a), pb = PathOf(b);
    // If each were under the other, the tree would store a cycle. The next assertion requires that
    // one of the two actually moved.
    ASSERT_FALSE(under(pa, pb) && under(pb, pa)) << pa << " " << pb;
    ASSERT_TRUE(pa == "r.b.a" || pb == "r.a.b") << pa << " " << pb;
    // exactly one of the two moves went through; the other saw it and was refused
    ASSERT_EQ((first.status == 200) + (moveB.status == 200), 1) << first.status << " " << moveB.status;
    const Reply& lost = first.status == 200 ? moveB : first;
    EXPECT_EQ(lost.status, 400);
    EXPECT_EQ(Err(lost), "invalid parent_id");
    ++refused;
  }
  // Reaching 200 means every round got through all of its assertions.
  EXPECT_EQ(refused, 200);
}

// Codes and chart roots must be tree label paths (letters, digits, "_", dot-separated labels);
// anything else is refused before it reaches the database.
TEST_F(DepartmentTest, InvalidCodesAndRootPathsAnswer400) {
  std::string fin = Add("Finance", "fin", "fin");
  struct Case {
    std::string method, target, body, error;
  };
  // A code holding NUL fails earlier, as a body error. A missing code counts the same as an empty
  // one. A 300-letter root path is refused just like a malformed one.
  const Case cases[] = {
      {"POST", "/departments", R"({"name":"X"})", "invalid code"},
      {"POST", "/departments", R"({"name":"X","code":""})", "invalid code"},
      {"POST", "/departments", R"({"name":"X","code":"a b"})", "invalid code"},
      {"POST", "/departments", R"({"name":"X","code":"a..b"})", "invalid code"},
      {"POST", "/departments", R"({"name":"X","code":"' OR '1'='1"})", "invalid code"},
      {"POST", "/departments", R"({"name":"X","code":"a\u0000b"})", "invalid body"},
      {"PUT", "/departments/" + fin, R"({"code":""})", "invalid code"},
      {"PUT", "/departments/" + fin, R"({"code":"x."})", "invalid code"},
      {"GET", "/departments/chart?root_path=%ff", "", "invalid root_path"},
      {"GET", "/departments/chart?root_path=%27%20OR%20%271%27=%271", "", "invalid root_path"},
      {"GET", "/departments/chart?root_path=a.", "", "invalid root_path"},
      {"GET", "/departments/chart?root_path=" + std::string(300, 'a'), "", "invalid root_path"},
  };
  std::int64_t before = Count();
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.method + " " + tc.target + " " + tc.body);
    auto r = Call(tc.method, tc.target, tc.body);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(Err(r), tc.error);
  }
  // No refused create inserted a row, and the refused updates left Finance's path alone.
  EXPECT_EQ(Count(), before);
  EXPECT_EQ(PathOf(fin), "fin");
  // invalid UTF-8 in a search is no database error
  auto list = Call("GET", "/departments?search=%ff%fe");
  EXPECT_EQ(list.status, 200);
  // A plain single label as root_path is still accepted.
  EXPECT_EQ(Call("GET", "/departments/chart?root_path=fin").status, 200);
}

}  // namespace
