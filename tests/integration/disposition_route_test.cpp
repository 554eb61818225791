// Disposition routes through HTTP against a real PostgreSQL: one-target creates against whole-set
// bulk requests, updates and switching, the listings, and the bulk transaction's rollback.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <future>
#include <set>

#include "handler/disposition_route_handler.hpp"
#include "repository/disposition_route_repository.hpp"
#include "service/disposition_route_service.hpp"
#include "support/standin_guards.hpp"
#include "support/test_env.hpp"

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;
using Strings = std::vector<std::string>;

class DispositionRouteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP inside SetUp also skips the test body, so no test in this fixture touches a null
    // pool when there is no database.
    if (!testenv::HasDatabase()) GTEST_SKIP() << "needs the throw-away database";
    pool_ = testenv::FreshPool(pg::PoolSettings{.max_idle = 4, .max_open = 8});
    repo_ = repository::NewDispositionRouteRepository(pool_);
    router::Router r;
    r.authMiddleware = std::make_shared<testenv::StandInGuards>();
    r.dispRouteHandler = handler::NewDispositionRouteHandler(service::NewDispositionRouteService(repo_));
    server_ = std::make_unique<testenv::TestServer>(r.Init());

    // Departments named so that Z sorts before A by name.
    A = Dept("Operations", "OPS");
    // Finance has an empty code, which Dept stores as NULL, so its answers carry no "code" key
    // (see the create test).
    B = Dept("Finance", "");
    E = Dept("Legal", "LEG");
    F = Dept("Archive", "ARC");
    Z = Dept("Board", "BRD");
  }

  // Inserts a department at ltree path 'root' and returns its id; NULLIF turns an empty code into
  // SQL NULL.
  std::string Dept(const std::string& name, const std::string& code) {
    return pool_
        ->Query("INSERT INTO departments (name, code, path) VALUES ($1, NULLIF($2, ''), 'root'::ltree) RETURNING id",
                name, code)[0]
        .Str("id");
  }
  // Inserts a route directly, past the HTTP layer, so a test can set up two routes for one pair,
  // inactive routes or a target id with no department row; the default "null" is cast to jsonb,
  // giving JSON null rather than SQL NULL.
  std::string Route(const std::string& from, const std::string& to, bool active = true,
                    const std::string& allowed = "null") {
    return pool_
        ->Query(
            "INSERT INTO disposition_routes (from_department_id, to_department_id, is_active, allowed_actions) "
            "VALUES ($1::uuid, $2::uuid, $3, $4::jsonb) RETURNING id",
            from, to, active, allowed)[0]
        .Str("id");
  }

  testenv::HttpResult Do(const std::string& method, const std::string& path, const std::string& body = "",
                         Headers extra = {}) {
    // The permission header is always sent; extra headers are appended after these two, so they
    // add to them.
    Headers h = {{"Authorization", "Bearer ok"}, {"X-Test-Perms", "disposition_routes_manage"}};
    h.insert(h.end(), extra.begin(), extra.end());
    return server_->Do(method, "/api/v1/disposition-routes" + path, body, h);
  }
  // boost::json::parse throws on a body that is not JSON, so a non-JSON answer fails the test at
  // this call.
  static boost::json::value Parse(const testenv::HttpResult& r) { return boost::json::parse(r.body); }
  // at("data") throws when the answer has no "data" key, as error answers do not.
  static boost::json::value Data(const testenv::HttpResult& r) { return Parse(r).at("data"); }

  // The extra text is spliced in raw before the closing brace, so it must begin with a comma;
  // Body(A, {B}, R"(,"is_active":false)") gives
  // {"from_department_id":"<A>","to_department_ids":["<B>"],"is_active":false}.
  std::string Body(const std::string& from, const Strings& to, const std::string& extra = "") {
    boost::json::array ids;
    for (const auto& t : to) ids.emplace_back(t);
    return R"({"from_department_id":")" + from + R"(","to_department_ids":)" + boost::json::serialize(ids) + extra +
           "}";
  }

  // The stored routes of a source department as "target-name:active" (inactive marked "-"), by
  // target name then id.
  Strings Stored(const std::string& from) {
    Strings out;
    for (auto row : pool_->Query(
             "SELECT d.name, r.is_active FROM disposition_routes r JOIN departments d ON d.id = r.to_department_id "
             "WHERE r.from_department_id = $1::uuid ORDER BY d.name, r.id",
             from)) {
      out.push_back(row.Str("name") + (row.Bool("is_active") ? "" : "-"));
    }
    return out;
  }
  // Reads allowed_actions as jsonb text, which PostgreSQL writes in its own form, with a space
  // after each colon and comma and keys reordered, hence expected strings such as {"x": 1}.
  std::string StoredAllowed(const std::string& id) {
    return pool_->Query("SELECT allowed_actions::text AS a FROM disposition_routes WHERE id = $1::uuid", id)[0].Str("a");
  }
  // The target names of a list of route answers.
  static Strings Targets(const boost::json::value& routes) {
    Strings out;
    // at() throws when an answer lacks to_department or its name, failing the test there.
    for (const auto& r : routes.as_array()) out.emplace_back(r.at("to_department").at("name").as_string());
    return out;
  }
  // boost::json::object keeps insertion order, so comparing this list with a fixed one checks both
  // the set of answer fields and their order.
  static Strings Keys(const boost::json::value& v) {
    Strings out;
    for (const auto& kv : v.as_object()) out.emplace_back(kv.key());
    return out;
  }

  // Department ids filled in by SetUp; only B has no code.
  std::string A, B, E, F, Z;
  std::shared_ptr<pg::Pool> pool_;
  std::shared_ptr<repository::DispositionRouteRepository> repo_;
  std::unique_ptr<testenv::TestServer> server_;
};

// Every case goes both to POST on the base path and to PUT /bulk, and both must give the same 400
// text, so the two share one request shape and its validation messages.
TEST_F(DispositionRouteTest, BindingFailures) {
  auto rule = [](const std::string& field, const std::string& tag) {
    return "Key: 'CreateDispositionRouteRequest." + field + "' Error:Field validation for '" + field +
           "' failed on the '" + tag + "' tag";
  };
  // An all-zero uuid fails the "required" rule just as a missing field does (first case against
  // second).
  const std::string nil = "00000000-0000-0000-0000-000000000000";
  struct Case {
    std::string body, error;
  };
  const Case cases[] = {
      {R"({"to_department_ids":[")" + B + R"("]})", "invalid body: " + rule("FromDepartmentID", "required")},
      {Body(nil, {B}), "invalid body: " + rule("FromDepartmentID", "required")},
      {R"({"from_department_id":")" + A + R"("})", "invalid body: " + rule("ToDepartmentIDs", "required")},
      {Body(A, {}), "invalid body: " + rule("ToDepartmentIDs", "min")},
      {"{}", "invalid body: " + rule("FromDepartmentID", "required") + "\n" + rule("ToDepartmentIDs", "required")},
  };
  for (const char* method : {"POST", "PUT"}) {
    for (const auto& tc : cases) {
      auto res = Do(method, std::string(method) == "PUT" ? "/bulk" : "", tc.body);
      EXPECT_EQ(res.status, 400) << method << " " << tc.body;
      EXPECT_EQ(Parse(res), (boost::json::value{{"error", tc.error}, {"message", ""}, {"code", 400}})) << tc.body;
    }
    // Type failures carry the binding's own text after the prefix.
    for (const std::string& body : {Body(A, {"nope"}), Body(A, {B}, R"(,"allowed_actions":[1])"), std::string("{")}) {
      auto res = Do(method, std::string(method) == "PUT" ? "/bulk" : "", body);
      EXPECT_EQ(res.status, 400) << body;
      // rfind with position 0 only matches at the start, so this checks a prefix, not the whole
      // message.
      EXPECT_EQ(std::string(Parse(res).at("error").as_string()).rfind("invalid body: ", 0), 0u) << res.body;
    }
  }

  // A real route id lets the last two cases get past the id check and fail on their body instead.
  auto id = Route(A, B);
  struct IdCase {
    std::string method, path, body, error;
  };
  const IdCase idCases[] = {
      {"GET", "/nope", "", "invalid id"},
      {"PUT", "/nope", "{}", "invalid id"},
      {"PUT", "/nope/active", "", "invalid id"},
      {"PUT", "/" + id, "{", "invalid body"},
      {"PUT", "/" + id, R"({"is_active":"no"})", "invalid body"},
  };
  for (const auto& tc : idCases) {
    auto res = Do(tc.method, tc.path, tc.body);
    EXPECT_EQ(res.status, 400) << tc.method << " " << tc.path;
    EXPECT_EQ(Parse(res).at("error"), tc.error.c_str()) << tc.method << " " << tc.path;
  }
  // None of the rejected requests changed the stored route.
  EXPECT_EQ(Stored(A), Strings{"Finance"});
}

// Each write is sent with another permission and must get 403; the GET carries no X-Test-Perms at
// all and still gets 200, so reads need no permission.
TEST_F(DispositionRouteTest, WritesNeedThePermission) {
  auto id = Route(A, B);
  const std::pair<std::string, std::string> writes[] = {
      {"POST", ""}, {"PUT", "/bulk"}, {"PUT", "/" + id}, {"PUT", "/" + id + "/active?active=false"}};
  for (const auto& [method, path] : writes) {
    auto res = server_->Do(method, "/api/v1/disposition-routes" + path, Body(A, {E}),
                           {{"Authorization", "Bearer ok"}, {"X-Test-Perms", "something_else"}});
    EXPECT_EQ(res.status, 403) << method << " " << path;
  }
  auto res = server_->Do("GET", "/api/v1/disposition-routes", "", {{"Authorization", "Bearer ok"}});
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(Stored(A), Strings{"Finance"});
}

TEST_F(DispositionRouteTest, OneTargetTouchesOnlyItsPairAndBulkReplacesTheSet) {
  Route(A, E);
  Route(A, F);

  // A single-target POST creates only the A→Finance pair and leaves the routes to Legal and
  // Archive as they were.
  auto res = Do("POST", "", Body(A, {B}));
  ASSERT_EQ(res.status, 201) << res.body;
  auto route = Data(res);
  EXPECT_EQ(Keys(route), (Strings{"id", "from_department_id", "to_department_id", "is_active", "created_at",
                                  "updated_at", "from_department", "to_department"}));
  EXPECT_EQ(route.at("from_department"), (boost::json::value{{"id", A}, {"name", "Operations"}, {"code", "OPS"}}));
  EXPECT_EQ(route.at("to_department"), (boost::json::value{{"id", B}, {"name", "Finance"}}));  // no code
  EXPECT_EQ(route.at("is_active"), true);
  EXPECT_EQ(Stored(A), (Strings{"Archive", "Finance", "Legal"}));

  // The same body in bulk switches off the routes it does not list.
  res = Do("PUT", "/bulk", Body(A, {B}));
  ASSERT_EQ(res.status, 200) << res.body;
  auto bulk = Data(res);
  // Finance already exists from the POST, so created is 0 and updated is 1; Archive and Legal are
  // switched off but not counted in updated.
  EXPECT_EQ(bulk.at("created"), 0);
  EXPECT_EQ(bulk.at("updated"), 1);
  EXPECT_EQ(Targets(bulk.at("routes")), Strings{"Finance"});
  EXPECT_EQ(Stored(A), (Strings{"Archive-", "Finance", "Legal-"}));

  // A POST with several targets is a bulk request answered 201.
  res = Do("POST", "", Body(A, {B, E}));
  ASSERT_EQ(res.status, 201) << res.body;
  bulk = Data(res);
  EXPECT_EQ(Keys(bulk), (Strings{"created", "updated", "routes"}));
  EXPECT_EQ(bulk.at("created"), 0);
  // Finance and Legal both already exist (Legal inactive), so both are updated and Legal is
  // switched back on, with nothing created.
  EXPECT_EQ(bulk.at("updated"), 2);
  EXPECT_EQ(Targets(bulk.at("routes")).size(), 2u);
  EXPECT_EQ(Stored(A), (Strings{"Archive-", "Finance", "Legal"}));
  // Still three rows: the bulk calls updated rows in place.
  EXPECT_EQ(pool_->Query("SELECT count(*) AS n FROM disposition_routes")[0].Int("n"), 3);
}

// Six identical requests run at once while a trigger delays each insert by 0.2 s; a single target
// must end with all six answers naming one id, and the bulk case with created summing to 2, as if
// they had run one after another.
TEST_F(DispositionRouteTest, SimultaneousCreatesOfOnePairAnswerAsInSequence) {
  // A slow insert keeps the first new route out of sight while the other calls read the pairs.
  pool_->Query(
      "CREATE FUNCTION slow_route() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
      "PERFORM pg_sleep(0.2); RETURN NEW; END $$");
  pool_->Query("CREATE TRIGGER slow_route BEFORE INSERT ON disposition_routes FOR EACH ROW "
               "EXECUTE FUNCTION slow_route()");
  constexpr int kN = 6;
  struct Case {
    const char* what;
    const char* method;
    const char* path;
    Strings targets;
    int status;
  };
  const Case cases[] = {{"one target", "POST", "", {B}, 201}, {"bulk", "PUT", "/bulk", {E, F}, 200}};
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    // Starts each case from no routes; the slow trigger stays in place for both cases.
    pool_->Query("DELETE FROM disposition_routes");
    std::vector<std::future<testenv::HttpResult>> results;
    for (int i = 0; i < kN; ++i) {
      // The lambda takes tc by reference; every future is waited for in this iteration, before tc
      // moves on.
      results.push_back(std::async(std::launch::async, [&] { return Do(tc.method, tc.path, Body(A, tc.targets)); }));
    }
    std::set<std::string> ids;
    std::int64_t created = 0;
    for (auto& f : results) {
      auto res = f.get();
      ASSERT_EQ(res.status, tc.status) << res.body;
      auto data = Data(res);
      // A single target gets a route answer with an id; several targets get the bulk answer with
      // created and updated counts.
      if (tc.targets.size() == 1) {
        ids.insert(std::string(data.at("id").as_string()));
      } else {
        created += data.at("created").as_int64();
        EXPECT_EQ(data.at("created").as_int64() + data.at("updated").as_int64(), 2);
        EXPECT_EQ(data.at("routes").as_array().size(), 2u);
      }
    }
    // One call inserted the routes, the others updated them.
    if (tc.targets.size() == 1) {
      EXPECT_EQ(ids.size(), 1u);
    } else {
      EXPECT_EQ(created, 2);
    }
    EXPECT_EQ(pool_->Query("SELECT count(*) AS n FROM disposition_routes")[0].Int("n"),
              static_cast<std::int64_t>(tc.targets.size()));
  }
}

// The steps run in order on the same source, each seeing what the one before left: {B,B} updates
// the one Finance route and inserts another (1 created, 1 updated); {E,E} inserts Legal twice and
// switches off both Finance routes; the inactive step answers with no routes.
TEST_F(DispositionRouteTest, BulkCountsRepeatedTargetsAndFlags) {
  Route(A, B);
  struct Step {
    const char* what;
    std::string body;
    std::int64_t created, updated;
    Strings answered, stored;
  };
  const Step steps[] = {
      {"an existing target twice: updated, then inserted again", Body(A, {B, B}), 1, 1, {"Finance", "Finance"},
       {"Finance", "Finance"}},
      {"a new target twice is inserted twice", Body(A, {E, E}), 2, 0, {"Legal", "Legal"},
       {"Finance-", "Finance-", "Legal", "Legal"}},
      {"inactive: listed targets stored inactive, the rest switched off", Body(A, {B}, R"(,"is_active":false)"), 0, 1,
       {}, {"Finance-", "Finance-", "Legal-", "Legal-"}},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    auto res = Do("PUT", "/bulk", s.body);
    ASSERT_EQ(res.status, 200) << res.body;
    auto bulk = Data(res);
    EXPECT_EQ(bulk.at("created"), s.created);
    EXPECT_EQ(bulk.at("updated"), s.updated);
    EXPECT_EQ(Targets(bulk.at("routes")), s.answered);
    EXPECT_EQ(Stored(A), s.stored);
  }
}

// Finance is updated and Board is inserted before the insert of Archive fails, so everything being
// as before shows that one transaction covered the whole request.
TEST_F(DispositionRouteTest, BulkFailureRollsBackTheWholeRequest) {
  auto keep = Route(A, B, true, R"({"x":1})");
  Route(A, E);
  // Inserting a route to F fails inside the transaction, after B was updated.
  pool_->Query(
      "CREATE FUNCTION refuse_f() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
      "IF NEW.to_department_id = '" + F + "'::uuid THEN RAISE EXCEPTION 'no route to F'; END IF; "
      "RETURN NEW; END $$");
  pool_->Query("CREATE TRIGGER refuse_f BEFORE INSERT ON disposition_routes FOR EACH ROW EXECUTE FUNCTION refuse_f()");

  // updated_at as text is kept so that an update of Finance that was rolled back can be told apart
  // from one that committed.
  auto before = pool_->Query("SELECT updated_at::text AS t FROM disposition_routes WHERE id = $1::uuid", keep)[0].Str("t");
  auto res = Do("PUT", "/bulk", Body(A, {B, Z, F}, R"(,"is_active":false,"allowed_actions":{"y":2})"));
  EXPECT_EQ(res.status, 500);
  // PostgreSQL's message and SQLSTATE reach the 500 body unchanged.
  EXPECT_EQ(Parse(res).at("error"), "ERROR: no route to F (SQLSTATE P0001)");
  EXPECT_EQ(Stored(A), (Strings{"Finance", "Legal"}));
  EXPECT_EQ(StoredAllowed(keep), R"({"x": 1})");
  EXPECT_EQ(pool_->Query("SELECT updated_at::text AS t FROM disposition_routes WHERE id = $1::uuid", keep)[0].Str("t"),
            before);
}

// Several routes to one target (left by a repeated target or by concurrent requests) are all
// switched off when a later bulk request does not list that target.
TEST_F(DispositionRouteTest, BulkSwitchesOffEveryDuplicateOfAnUnlistedTarget) {
  // Two routes for the same pair, both active.
  Route(A, B);
  Route(A, B);
  auto res = Do("PUT", "/bulk", Body(A, {E}));
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_EQ(Targets(Data(res).at("routes")), Strings{"Legal"});
  // Both Finance routes are switched off, not just one.
  EXPECT_EQ(Stored(A), (Strings{"Finance-", "Finance-", "Legal"}));
}

// Every step posts the same pair A→Finance, so only the first inserts and the rest update that
// row; a single row is left at the end.
TEST_F(DispositionRouteTest, OneTargetCreateKeepsOrReplacesAllowedActions) {
  struct Step {
    const char* what;
    std::string extra;
    bool active;
    std::string stored;
    bool answered;  // "allowed_actions" present in the answer
  };
  const Step steps[] = {
      {"new inactive pair without an object: JSON null", R"(,"is_active":false)", false, "null", false},
      {"an object is stored", R"(,"allowed_actions":{"b":[1,2],"a":"x"})", true, R"({"a": "x", "b": [1, 2]})", true},
      {"no object keeps it; the flag is written", R"(,"is_active":false)", false, R"({"a": "x", "b": [1, 2]})", true},
      {"an empty object replaces it and is left out", R"(,"allowed_actions":{})", true, "{}", false},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    auto res = Do("POST", "", Body(A, {B}, s.extra));
    ASSERT_EQ(res.status, 201) << res.body;
    auto route = Data(res);
    EXPECT_EQ(route.at("is_active"), s.active);
    EXPECT_EQ(route.as_object().contains("allowed_actions"), s.answered);
    if (s.answered) {
      EXPECT_EQ(route.at("allowed_actions"), (boost::json::value{{"a", "x"}, {"b", {1, 2}}}));
    }
    EXPECT_EQ(StoredAllowed(std::string(route.at("id").as_string())), s.stored);
  }
  EXPECT_EQ(pool_->Query("SELECT count(*) AS n FROM disposition_routes")[0].Int("n"), 1);
}

TEST_F(DispositionRouteTest, UpdateGetAndSetActive) {
  auto id = Route(A, B, true, R"({"k":true})");
  auto updatedAt = [&] {
    return pool_->Query("SELECT updated_at::text AS t FROM disposition_routes WHERE id = $1::uuid", id)[0].Str("t");
  };

  auto before = updatedAt();
  auto res = Do("PUT", "/" + id, "{}");
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_EQ(Data(res).at("is_active"), true);
  EXPECT_EQ(Data(res).at("allowed_actions"), (boost::json::value{{"k", true}}));
  // An empty body changes no field but still moves updated_at.
  EXPECT_NE(updatedAt(), before);

  res = Do("PUT", "/" + id, R"({"is_active":false,"allowed_actions":{"m":null}})");
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_EQ(Data(res).at("is_active"), false);
  EXPECT_EQ(Data(res).at("to_department").at("name"), "Finance");
  EXPECT_EQ(StoredAllowed(id), R"({"m": null})");

  res = Do("GET", "/" + id);
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_EQ(Data(res).at("id"), id.c_str());
  EXPECT_EQ(Data(res).at("is_active"), false);

  // A well-formed id with no row behind it; GET and PUT both answer 500 with "record not found"
  // rather than 404.
  const std::string missing = "/0b7e4a52-8f6f-4c3a-9a43-2c1f5d0e9b11";
  for (const char* method : {"GET", "PUT"}) {
    res = Do(method, missing, "{}");
    EXPECT_EQ(res.status, 500) << method;
    EXPECT_EQ(Parse(res).at("error"), "record not found") << method;
  }

  struct Case {
    std::string query;
    bool active;
  };
  // Only the exact text "false" switches the route off; "False", "0", an empty value and no
  // parameter all switch it on. A "false" between those cases makes each of them really turn the
  // route back on.
  const Case cases[] = {{"?active=false", false}, {"?active=False", true}, {"?active=false", false},
                        {"?active=0", true},      {"?active=false", false}, {"", true},
                        {"?active=", true}};
  for (const auto& tc : cases) {
    res = Do("PUT", "/" + id + "/active" + tc.query);
    ASSERT_EQ(res.status, 200) << tc.query;
    EXPECT_EQ(Parse(res), (boost::json::value{{"message", "updated"}})) << tc.query;
    EXPECT_EQ(Stored(A), Strings{tc.active ? "Finance" : "Finance-"}) << tc.query;
  }
  // Setting the flag on an id with no row still answers 200 "updated".
  res = Do("PUT", missing + "/active?active=false");
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(Parse(res), (boost::json::value{{"message", "updated"}}));
}

TEST_F(DispositionRouteTest, ListingsShowActiveRoutesOnly) {
  auto res = Do("GET", "/grouped");
  ASSERT_EQ(res.status, 200) << res.body;
  // With no routes the grouped listing gives JSON null, while the plain listing gives an empty
  // array.
  EXPECT_EQ(Data(res), (boost::json::value{{"dispositions", nullptr}}));
  res = Do("GET", "");
  EXPECT_EQ(Data(res), (boost::json::value{{"routes", boost::json::array()}, {"total", 0}}));

  Route(A, B);
  Route(A, E);
  Route(A, B);  // a second route for one pair is listed once per group
  Route(Z, B);
  Route(A, F, false);
  Route(F, A, false);
  // A target id with no department row behind it.
  const std::string ghost = "5d1b2c3e-4f50-4a6b-8c7d-9e0f1a2b3c4d";
  Route(Z, ghost);

  res = Do("GET", "/grouped");
  ASSERT_EQ(res.status, 200) << res.body;
  auto groups = Data(res).at("dispositions").as_array();
  // Archive's only outgoing route is inactive, so only Board and Operations form groups, Board
  // first by name.
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].at("from_department"), (boost::json::value{{"id", Z}, {"name", "Board"}}));
  EXPECT_EQ(groups[1].at("from_department"), (boost::json::value{{"id", A}, {"name", "Operations"}}));
  // Operations has two routes to Finance and one to Legal; the pair is listed once, giving 2.
  EXPECT_EQ(groups[1].at("to_departments").as_array().size(), 2u);
  // Board's group holds Finance and the ghost target, whose name comes back empty.
  EXPECT_EQ(groups[0].at("to_departments").as_array().size(), 2u);
  for (const auto& t : groups[0].at("to_departments").as_array()) {
    EXPECT_EQ(t.at("name"), t.at("id") == ghost.c_str() ? "" : "Finance") << t;
  }

  res = Do("GET", "");
  auto all = Data(res);
  // Five active routes: Operations→Finance twice, Operations→Legal, Board→Finance and Board→ghost.
  EXPECT_EQ(all.at("total"), 5);
  EXPECT_EQ(all.at("routes").as_array().size(), 5u);
  for (const auto& r : all.at("routes").as_array()) {
    if (r.at("to_department_id") != ghost.c_str()) continue;
    // The ghost target gets an all-zero id and an empty name in the plain listing.
    EXPECT_EQ(r.at("to_department"),
              (boost::json::value{{"id", "00000000-0000-0000-0000-000000000000"}, {"name", ""}}));
  }

  // The caller's department: its active routes by target id; no department gives none.
  res = Do("GET", "/department", "", {{"X-Test-Dept", A}});
  ASSERT_EQ(res.status, 200) << res.body;
  Strings targets;
  auto mine = Data(res);
  for (const auto& r : mine.at("routes").as_array()) targets.emplace_back(r.at("to_department_id").as_string());
  // Both Finance routes count here, and the answer comes sorted by target id.
  Strings expected = {B, B, E};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(targets, expected);
  // No department and a department with inactive routes only both give an empty list.
  for (const auto& dept : {std::string(), F}) {
    res = Do("GET", "/department", "", {{"X-Test-Dept", dept}});
    EXPECT_EQ(Data(res), (boost::json::value{{"routes", boost::json::array()}})) << dept;
  }

  // A source of inactive routes only still counts for the call-to-action block.
  appctx::Context ctx;
  // Archive has only inactive outgoing routes and is still eligible; Legal is only ever a target,
  // so it is not.
  EXPECT_TRUE(repo_->IsEligibleForDisposition(ctx, *crypto::Uuid::Parse(F)));
  EXPECT_TRUE(repo_->IsEligibleForDisposition(ctx, *crypto::Uuid::Parse(A)));
  EXPECT_FALSE(repo_->IsEligibleForDisposition(ctx, *crypto::Uuid::Parse(E)));
}

}  // namespace
