// Roles, permissions and modules through HTTP against a real PostgreSQL: the role editor, the
// plain role and permission forms, the grouped permission list and the role detail.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <future>

#include "handler/rbac_handler.hpp"
#include "repository/rbac_repository.hpp"
#include "service/rbac_service.hpp"
#include "support/standin_guards.hpp"
#include "support/test_env.hpp"

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;
const Headers kAdmin = {{"Authorization", "Bearer ok"}, {"X-Test-Perms", "rbac_manage"}};

// Each test gets a new server and pool and the same seed: three modules and five permissions. Two
// of the permissions have no usable module: rbac_manage has a NULL module_id and orphan_x points
// at a random id that matches no module row. The grouped list and the role detail tests rely on
// this.
class RBACTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every test here reads and writes real tables, so without the database the whole fixture is
    // skipped rather than failed.
    if (!testenv::HasDatabase()) GTEST_SKIP() << "needs the throw-away database";
    pool_ = testenv::FreshPool(pg::PoolSettings{.max_idle = 4, .max_open = 8});
    router::Router r;
    r.authMiddleware = std::make_shared<testenv::StandInGuards>();
    // The handler, service and repository share the pool the test itself queries, so rows the test
    // inserts or reads are the ones the server sees.
    r.rbacHandler = handler::NewRBACHandler(service::NewRBACService(repository::NewRBACRepository(pool_)));
    // Both router fields are set before Init builds the engine the test server runs.
    server_ = std::make_unique<testenv::TestServer>(r.Init());

    // Modules by name: Archive (no permissions), Letters, Users.
    for (auto [name, code] : {std::pair{"Users", "user"}, {"Letters", "letter"}, {"Archive", "archive"}}) {
      pool_->Query("INSERT INTO modules (name, code) VALUES ($1, $2)", std::string(name), std::string(code));
    }
    // user_read gets an empty description on purpose: the role detail test expects that field to
    // be left out, while the permission list still carries it as "".
    pool_->Query(
        "INSERT INTO permissions (module_id, action, code, description) VALUES "
        "((SELECT id FROM modules WHERE code = 'user'), 'read', 'user_read', ''), "
        "((SELECT id FROM modules WHERE code = 'user'), 'create', 'user_create', 'Create users'), "
        "((SELECT id FROM modules WHERE code = 'letter'), 'create', 'letter_create', 'Create letters'), "
        "(NULL, 'manage', 'rbac_manage', 'Manage roles'), "
        "(gen_random_uuid(), 'x', 'orphan_x', 'Module row gone')");
  }

  // Every call goes under /api/v1 with kAdmin, which carries rbac_manage;
  // WritesNeedTheManagePermission shows the write routes answer 403 without it.
  testenv::HttpResult Do(const std::string& method, const std::string& path, const std::string& body = "") {
    return server_->Do(method, "/api/v1" + path, body, kAdmin);
  }
  static boost::json::value Parse(const testenv::HttpResult& r) { return boost::json::parse(r.body); }

  // Takes the first row; role codes are unique, since a second role with the same code fails with
  // SQLSTATE 23505 in PlainCreateRoleLinksKnownCodes.
  std::string RoleID(const std::string& code) {
    return pool_->Query("SELECT id FROM roles WHERE code = $1", code)[0].Str("id");
  }
  // RETURNING id hands back the generated id, so callers never look the role up by code.
  std::string InsertRole(const std::string& name, const std::string& code, const std::string& description = "") {
    return pool_->Query("INSERT INTO roles (name, code, description) VALUES ($1, $2, $3) RETURNING id", name, code,
                        description)[0]
        .Str("id");
  }
  // Links one row per matching permission, so unknown codes link nothing and add no error.
  void Link(const std::string& roleID, const std::vector<std::string>& codes) {
    pool_->Query(
        "INSERT INTO role_permissions (role_id, permission_id) SELECT $1::uuid, id FROM permissions "
        "WHERE code = ANY($2::text[])",
        roleID, codes);
  }
  // The codes of the role's permissions as stored, by code.
  std::vector<std::string> StoredCodes(const std::string& roleID) {
    std::vector<std::string> out;
    // The LEFT JOIN keeps links whose permission row was deleted and shows them as "?"
    // (PermissionForms relies on this). ORDER BY 1 sorts by code, so the insert order does not
    // affect comparisons.
    for (auto row : pool_->Query(
             "SELECT coalesce(p.code, '?') AS code FROM role_permissions rp LEFT JOIN permissions p "
             "ON p.id = rp.permission_id WHERE rp.role_id = $1::uuid ORDER BY 1",
             roleID)) {
      out.push_back(row.Str("code"));
    }
    return out;
  }
  // boost::json objects keep insertion order, so comparing Keys checks both which fields a
  // response has and their order.
  static std::vector<std::string> Keys(const boost::json::value& v) {
    std::vector<std::string> out;
    for (const auto& kv : v.as_object()) out.emplace_back(kv.key());
    return out;
  }
  static std::vector<std::string> Strings(const boost::json::value& list, const char* key) {
    std::vector<std::string> out;
    for (const auto& e : list.as_array()) out.emplace_back(e.at(key).as_string());
    return out;
  }
  // "module: action action | module: action" of a role detail.
  static std::string Groups(const boost::json::value& detail) {
    std::string out;
    for (const auto& g : detail.at("permissions").as_array()) {
      if (!out.empty()) out += " | ";
      out += std::string(g.at("module").at("code").as_string()) + ":";
      for (const auto& a : g.at("actions").as_array()) out += " " + std::string(a.at("action").as_string());
    }
    return out;
  }

  std::shared_ptr<pg::Pool> pool_;
  std::unique_ptr<testenv::TestServer> server_;
};

using Codes = std::vector<std::string>;

// The steps run in order against the same role, so each step's expectations build on the state the
// previous step left.
TEST_F(RBACTest, RoleEditorCreatesAndUpdatesByCode) {
  struct Step {
    const char* what;
    std::string body;
    std::string name, description;  // expected after the step
    Codes stored;
    std::string groups;
  };
  // The first step drops the unknown action "fly" and the unknown module "ghost" without failing.
  // The second sends "NAME" in capitals and still expects the name to change, so key matching is
  // case-insensitive.
  const Step steps[] = {
      {"new code creates the role; unknown modules and actions are skipped",
       R"({"name":"Clerk","code":"clerk","description":"Front desk","permissions":[
           {"module":"user","actions":["read","create","fly"]},{"module":"ghost","actions":["create"]},
           {"module":"letter","actions":["create"]}]})",
       "Clerk", "Front desk", {"letter_create", "user_create", "user_read"}, "letter: create | user: create read"},
      {"existing code updates the name, keeps the description when none is given",
       R"({"NAME":"Senior clerk","code":"clerk","permissions":[{"module":"user","actions":["read"]}]})",
       "Senior clerk", "Front desk", {"user_read"}, "user: read"},
      {"an empty list removes every permission", R"({"name":"Senior clerk","code":"clerk","description":"Desk","permissions":[]})",
       "Senior clerk", "Desk", {}, ""},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    auto res = Do("POST", "/roles", s.body);
    ASSERT_EQ(res.status, 200) << res.body;
    auto detail = Parse(res);
    EXPECT_EQ(detail.at("code"), "clerk");
    EXPECT_EQ(detail.at("name"), s.name.c_str());
    EXPECT_EQ(detail.at("description"), s.description.c_str());
    EXPECT_EQ(Groups(detail), s.groups);
    // The database is checked as well as the response, so a response that only echoes the request
    // would fail.
    EXPECT_EQ(StoredCodes(RoleID("clerk")), s.stored);
    // The editor answers with the stored id of the role it matched by code, not a new one.
    EXPECT_EQ(detail.at("id"), RoleID("clerk").c_str());
  }
  // Updating by code never adds a second row: after three POSTs there is still only one role.
  EXPECT_EQ(pool_->Query("SELECT count(*) AS n FROM roles")[0].Int("n"), 1);
}

TEST_F(RBACTest, SimultaneousRoleEditsBehaveAsInSequence) {
  // Every call answers 200 with the one role and the sent permissions, as when they run one after
  // another: one creates the role (unless it exists), the others update it.
  const std::string editor =
      R"({"name":"Clerk","code":"clerk","description":"Desk","permissions":[{"module":"user","actions":["read","create"]}]})";
  const std::string plain = R"({"permission_codes":["user_create","user_read"]})";
  struct Case {
    const char* what;
    bool existing;   // the role exists before the calls, with other permissions
    bool withPlain;  // every other call is a plain update of the role's permissions
  };
  const Case cases[] = {
      {"new code", false, false},
      {"existing code", true, false},
      {"editor and plain updates mixed", true, true},
  };
  // A slow insert keeps the first new role out of sight while the other calls look its code up.
  pool_->Query(
      "CREATE FUNCTION slow_role() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
      "PERFORM pg_sleep(0.2); RETURN NEW; END $$");
  pool_->Query("CREATE TRIGGER slow_role BEFORE INSERT ON roles FOR EACH ROW EXECUTE FUNCTION slow_role()");
  constexpr int kN = 20;
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    // Both tables are cleared between cases, so each case starts with no role or only the role it
    // inserts below.
    pool_->Query("DELETE FROM roles");
    pool_->Query("DELETE FROM role_permissions");
    // id stays empty for the "new code" case; that case never sends plain updates, because
    // withPlain is only set together with existing.
    std::string id;
    if (tc.existing) {
      id = InsertRole("Old", "clerk");
      Link(id, {"letter_create"});
    }
    std::vector<std::future<testenv::HttpResult>> results;
    for (int i = 0; i < kN; ++i) {
      // With withPlain, odd indices send the plain PUT and even ones the editor POST, so 10 of the
      // 20 calls are of each kind.
      bool usePlain = tc.withPlain && i % 2 == 1;
      // The lambda captures id and the fixture by reference. All futures are read before the case
      // ends, so id stays alive while they run.
      results.push_back(std::async(std::launch::async, [&, usePlain] {
        return usePlain ? Do("PUT", "/rbac/roles/" + id, plain) : Do("POST", "/roles", editor);
      }));
    }
    for (auto& f : results) {
      auto res = f.get();
      EXPECT_EQ(res.status, 200) << res.body;
      if (res.status != 200) continue;
      auto v = Parse(res);
      // Plain updates wrap the role in "data", while the editor answers with the bare detail; the
      // key tells the two kinds of response apart.
      if (v.as_object().contains("data")) {
        EXPECT_EQ(Strings(v.at("data").at("permissions"), "code"), (Codes{"user_create", "user_read"}));
      } else {
        EXPECT_EQ(v.at("name"), "Clerk");
        EXPECT_EQ(Groups(v), "user: create read");
      }
    }
    // Exactly one role after 20 racing calls is the check that concurrent creates by the same code
    // end up as one row.
    EXPECT_EQ(pool_->Query("SELECT count(*) AS n FROM roles")[0].Int("n"), 1);
    EXPECT_EQ(StoredCodes(RoleID("clerk")), (Codes{"user_create", "user_read"}));
  }
}

TEST_F(RBACTest, RoleEditorBindingFailures) {
  const std::string tag = "' failed on the 'required' tag";
  // For example, line("Name") gives "Key: 'CreateOrUpdateRoleRequest.Name' Error:Field validation
  // for 'Name' failed on the 'required' tag".
  auto line = [&](const std::string& f) {
    return "Key: 'CreateOrUpdateRoleRequest." + f + "' Error:Field validation for '" + f + tag;
  };
  struct Case {
    std::string body, error;
  };
  // A null permissions list fails the same way as a missing one, and an empty name counts as
  // missing. Several failures are joined by newlines in the order Name, Code, Permissions. An
  // empty body reports EOF, and a string where a list is expected reports a type error.
  const Case cases[] = {
      {R"({"name":"A","code":"a"})", "invalid body: " + line("Permissions")},
      {R"({"name":"A","code":"a","permissions":null})", "invalid body: " + line("Permissions")},
      {R"({"name":"","permissions":[]})", "invalid body: " + line("Name") + "\n" + line("Code")},
      {"{}", "invalid body: " + line("Name") + "\n" + line("Code") + "\n" + line("Permissions")},
      {"", "invalid body: EOF"},
      {R"({"name":"A","code":"a","permissions":[{"module":"user","actions":"read"}]})",
       "invalid body: json: cannot unmarshal string into field actions of type []string"},
  };
  for (const auto& tc : cases) {
    auto res = Do("POST", "/roles", tc.body);
    EXPECT_EQ(res.status, 400) << tc.body;
    // The whole body is compared: the error text, an empty message, and the status repeated as
    // code.
    EXPECT_EQ(Parse(res), (boost::json::value{{"error", tc.error}, {"message", ""}, {"code", 400}})) << tc.body;
  }
  // A request that fails binding must not create a role.
  EXPECT_EQ(pool_->Query("SELECT count(*) AS n FROM roles")[0].Int("n"), 0);
}

TEST_F(RBACTest, RoleEditorDuplicateActionKeepsEarlierPermissions) {
  auto id = InsertRole("Clerk", "clerk", "Front desk");
  Link(id, {"letter_create"});
  auto res = Do("POST", "/roles",
                R"({"name":"Renamed","code":"clerk","permissions":[{"module":"user","actions":["read","read"]}]})");
  EXPECT_EQ(res.status, 500);
  EXPECT_NE(std::string(Parse(res).at("error").as_string()).find("duplicate key"), std::string::npos) << res.body;
  // The old link survives the failed replacement, yet the name change below is kept, so the rename
  // is not undone together with the permissions.
  EXPECT_EQ(StoredCodes(id), Codes{"letter_create"});
  EXPECT_EQ(pool_->Query("SELECT name FROM roles WHERE id = $1::uuid", id)[0].Str("name"), "Renamed");
}

TEST_F(RBACTest, PlainRoleUpdateReplacesPermissionsOnlyWhenGiven) {
  auto id = InsertRole("Clerk", "clerk", "Front desk");
  struct Step {
    const char* what;
    std::string body;
    Codes stored;
    std::string name, description;
  };
  // An absent or null permission_codes leaves the links alone. A list of only unknown codes
  // empties them, like an empty list. An explicit empty description overwrites the old one.
  const Step steps[] = {
      {"codes given: replaced, unknown and repeated codes ignored",
       R"({"permission_codes":["user_read","letter_create","user_read","nope"]})", {"letter_create", "user_read"},
       "Clerk", "Front desk"},
      {"no codes: permissions stay, empty description written", R"({"name":"Head","description":""})",
       {"letter_create", "user_read"}, "Head", ""},
      {"null codes: permissions stay", R"({"permission_codes":null})", {"letter_create", "user_read"}, "Head", ""},
      {"only unknown codes: the role is left without permissions", R"({"permission_codes":["nope"]})", {}, "Head", ""},
      {"codes again", R"({"permission_codes":["user_create"]})", {"user_create"}, "Head", ""},
      {"empty list: every permission removed", R"({"permission_codes":[]})", {}, "Head", ""},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    auto res = Do("PUT", "/rbac/roles/" + id, s.body);
    ASSERT_EQ(res.status, 200) << res.body;
    auto data = Parse(res).at("data");
    // The exact key list pins the field order of a plain role response, including the timestamps.
    EXPECT_EQ(Keys(data), (Codes{"id", "name", "code", "description", "permissions", "created_at", "updated_at"}));
    EXPECT_EQ(data.at("name"), s.name.c_str());
    EXPECT_EQ(data.at("description"), s.description.c_str());
    EXPECT_EQ(Strings(data.at("permissions"), "code"), s.stored);
    EXPECT_EQ(StoredCodes(id), s.stored);
  }
}

// The trigger makes only the orphan_x link fail, after user_read would already have been linked in
// the same replacement.
TEST_F(RBACTest, FailedPlainReplacementKeepsEarlierPermissions) {
  // Links to orphan_x are refused by the database, so the replacement's insert fails.
  pool_->Query(
      "CREATE FUNCTION refuse_orphan() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
      "IF NEW.permission_id = (SELECT id FROM permissions WHERE code = 'orphan_x') THEN "
      "RAISE EXCEPTION 'link refused'; END IF; RETURN NEW; END $$");
  pool_->Query(
      "CREATE TRIGGER refuse_orphan BEFORE INSERT ON role_permissions FOR EACH ROW EXECUTE FUNCTION refuse_orphan()");
  auto id = InsertRole("Clerk", "clerk");
  Link(id, {"letter_create"});

  auto res = Do("PUT", "/rbac/roles/" + id, R"({"name":"Head","permission_codes":["user_read","orphan_x"]})");
  ASSERT_EQ(res.status, 200) << res.body;
  auto data = Parse(res).at("data");
  EXPECT_EQ(data.at("name"), "Head");
  // Neither user_read nor orphan_x appears and letter_create remains, so removing the old links
  // and adding the new ones succeed or fail together. The name change from the same request is
  // still kept.
  EXPECT_EQ(Strings(data.at("permissions"), "code"), Codes{"letter_create"});
  EXPECT_EQ(StoredCodes(id), Codes{"letter_create"});
}

TEST_F(RBACTest, PlainCreateRoleLinksKnownCodes) {
  // Plain create answers 201 rather than 200, defaults the description to "" and links only the
  // codes that exist.
  auto res = Do("POST", "/rbac/roles", R"({"name":"Clerk","code":"clerk","permission_codes":["user_read","nope"]})");
  ASSERT_EQ(res.status, 201) << res.body;
  auto data = Parse(res).at("data");
  EXPECT_EQ(data.at("description"), "");
  EXPECT_EQ(Strings(data.at("permissions"), "code"), Codes{"user_read"});
  EXPECT_EQ(StoredCodes(RoleID("clerk")), Codes{"user_read"});

  auto dup = Do("POST", "/rbac/roles", R"({"name":"Other","code":"clerk"})");
  EXPECT_EQ(dup.status, 500);
  // 23505 is PostgreSQL's unique-violation code; the raw database error reaches the response body.
  EXPECT_NE(dup.body.find("SQLSTATE 23505"), std::string::npos) << dup.body;
}

// Updating a missing id is not an error: the plain routes answer 200 with null data.
TEST_F(RBACTest, UpdatesOfMissingIdsAnswerNullData) {
  const std::string missing = "0b7e3a52-5d0c-4c8e-9f3a-7c1d2e3f4a5b";
  const char* cases[][2] = {
      {"/rbac/roles/", R"({"name":"X","permission_codes":["user_read"]})"},
      {"/rbac/permissions/", R"({"code":"x"})"},
  };
  for (const auto& tc : cases) {
    auto res = Do("PUT", tc[0] + missing, tc[1]);
    EXPECT_EQ(res.status, 200) << tc[0];
    EXPECT_EQ(res.body, R"({"success":true,"data":null,"errors":null})") << tc[0];
  }
  // Nothing is linked to the missing id, so the update did not insert links for a role that does
  // not exist.
  EXPECT_EQ(StoredCodes(missing), Codes{});
}

TEST_F(RBACTest, FailuresOfIdsAndMissingRoles) {
  struct Case {
    const char* method;
    std::string path;
    int status;
    const char* error;
  };
  // A well-formed but unknown id on the detail route gives 500 "record not found", while a
  // malformed one gives 400 "invalid id". POST bodies whose name is a number fail with the bare
  // "invalid body" message.
  const Case cases[] = {
      {"GET", "/roles/0b7e3a52-5d0c-4c8e-9f3a-7c1d2e3f4a5b", 500, "record not found"},
      {"GET", "/roles/not-a-uuid", 400, "invalid id"},
      {"PUT", "/rbac/roles/12", 400, "invalid id"},
      {"DELETE", "/rbac/roles/xyz", 400, "invalid id"},
      {"PUT", "/rbac/permissions/xyz", 400, "invalid id"},
      {"DELETE", "/rbac/permissions/xyz", 400, "invalid id"},
      {"POST", "/rbac/roles", 400, "invalid body"},
      {"POST", "/rbac/permissions", 400, "invalid body"},
  };
  for (const auto& tc : cases) {
    // The same body goes to every case; routes with an id reject the id before reading it.
    auto res = Do(tc.method, tc.path, R"({"name":1})");
    EXPECT_EQ(res.status, tc.status) << tc.method << " " << tc.path;
    EXPECT_EQ(Parse(res), (boost::json::value{{"error", tc.error}, {"message", ""}, {"code", tc.status}}))
        << tc.method << " " << tc.path;
  }
}

TEST_F(RBACTest, ListsAreOrdered) {
  // The codes sort the opposite way from the names, so the list order below shows that roles are
  // sorted by name.
  InsertRole("Zeta", "a_role");
  auto clerk = InsertRole("Clerk", "z_role", "Front desk");
  Link(clerk, {"user_read", "letter_create"});

  auto perms = Parse(Do("GET", "/rbac/permissions")).at("data").at("permissions");
  // Permissions are listed by code, including those without a usable module, each keeping its
  // description even when it is empty.
  EXPECT_EQ(Strings(perms, "code"), (Codes{"letter_create", "orphan_x", "rbac_manage", "user_create", "user_read"}));
  EXPECT_EQ(Strings(perms, "description"),
            (Codes{"Create letters", "Module row gone", "Manage roles", "Create users", ""}));
  EXPECT_EQ(Keys(perms.at(0)), (Codes{"id", "code", "action", "description"}));

  auto roles = Parse(Do("GET", "/rbac/roles")).at("data").at("roles");
  EXPECT_EQ(Strings(roles, "name"), (Codes{"Clerk", "Zeta"}));
  EXPECT_EQ(Strings(roles.at(0).at("permissions"), "code"), (Codes{"letter_create", "user_read"}));
  // A role without links lists an empty array, not null.
  EXPECT_EQ(roles.at(1).at("permissions"), boost::json::array{});
}

TEST_F(RBACTest, PermissionsGroupedByModule) {
  auto res = Do("GET", "/roles/permissions");
  ASSERT_EQ(res.status, 200) << res.body;
  std::string got;
  auto grouped = Parse(res);
  for (const auto& g : grouped.at("data").as_array()) {
    got += std::string(g.at("module").at("name").as_string()) + ":";
    for (const auto& p : g.at("permissions").as_array()) got += " " + std::string(p.at("code").as_string());
    got += ";";
  }
  // Modules come in name order, and Archive is listed even though it has no permissions.
  // rbac_manage and orphan_x are missing because they have no module row, and within a module
  // permissions are sorted by code.
  EXPECT_EQ(got, "Archive:;Letters: letter_create;Users: user_create user_read;");
}

TEST_F(RBACTest, RoleDetailDropsPermissionsWithoutModule) {
  auto id = InsertRole("Clerk", "clerk");
  // Of the five links, rbac_manage has a NULL module and orphan_x a module id with no row, so the
  // detail shows only the other three.
  Link(id, {"user_read", "user_create", "letter_create", "rbac_manage", "orphan_x"});
  // Repeating the call checks that the grouping and its order come out the same every time.
  for (int i = 0; i < 3; ++i) {  // the same grouping on every call
    auto detail = Parse(Do("GET", "/roles/" + id));
    // The role was inserted with an empty description, and the detail leaves that field out
    // entirely.
    EXPECT_EQ(Keys(detail), (Codes{"id", "name", "code", "created_at", "updated_at", "permissions"}));
    EXPECT_EQ(Groups(detail), "letter: create | user: create read");
    // Group 1 is "user" and its action 0 is "create", whose description is "Create users". Action
    // 1 is "read", whose empty description is left out, unlike in the plain permission list.
    auto create = detail.at("permissions").at(1).at("actions").at(0);
    EXPECT_EQ(Keys(create), (Codes{"id", "action", "code", "description"}));
    EXPECT_EQ(Keys(detail.at("permissions").at(1).at("actions").at(1)), (Codes{"id", "action", "code"}));
  }
}

TEST_F(RBACTest, PermissionForms) {
  // A permission can be created from a code alone; it answers 201 with just id, code and
  // description.
  auto created = Do("POST", "/rbac/permissions", R"({"code":"report_view"})");
  ASSERT_EQ(created.status, 201) << created.body;
  auto data = Parse(created).at("data");
  EXPECT_EQ(Keys(data), (Codes{"id", "code", "description"}));
  std::string id(data.at("id").as_string());

  // A PUT with only a description keeps the existing code.
  auto updated = Parse(Do("PUT", "/rbac/permissions/" + id, R"({"description":"View reports"})")).at("data");
  EXPECT_EQ(updated.at("code"), "report_view");
  EXPECT_EQ(updated.at("description"), "View reports");

  auto role = InsertRole("Clerk", "clerk");
  Link(role, {"report_view"});
  auto del = Do("DELETE", "/rbac/permissions/" + id);
  EXPECT_EQ(del.status, 200);
  EXPECT_EQ(del.body, R"({"message":"deleted"})");
  EXPECT_EQ(StoredCodes(role), Codes{"?"});  // the link stays
  EXPECT_EQ(Do("DELETE", "/rbac/roles/" + role).body, R"({"message":"deleted"})");
  // Deleting the role answers "deleted", yet its link row to the deleted permission is still
  // stored.
  EXPECT_EQ(StoredCodes(role), Codes{"?"});
}

TEST_F(RBACTest, WritesNeedTheManagePermission) {
  auto role = InsertRole("Clerk", "clerk");
  const std::string perm = pool_->Query("SELECT id FROM permissions WHERE code = 'user_read'")[0].Str("id");
  struct Case {
    const char* method;
    std::string path, body;
  };
  const Case cases[] = {
      {"POST", "/rbac/permissions", R"({"code":"x_y"})"},
      {"PUT", "/rbac/permissions/" + perm, R"({"code":"x_y"})"},
      {"DELETE", "/rbac/permissions/" + perm, ""},
      {"POST", "/rbac/roles", R"({"name":"X","code":"x"})"},
      {"PUT", "/rbac/roles/" + role, R"({"name":"X"})"},
      {"DELETE", "/rbac/roles/" + role, ""},
      {"POST", "/roles", R"({"name":"X","code":"x","permissions":[]})"},
  };
  // The reader has a valid login but lacks rbac_manage, so every write must answer 403.
  const Headers reader = {{"Authorization", "Bearer ok"}, {"X-Test-Perms", "letters_read"}};
  for (const auto& tc : cases) {
    EXPECT_EQ(server_->Do(tc.method, "/api/v1" + tc.path, tc.body, reader).status, 403) << tc.method << " " << tc.path;
  }
  EXPECT_EQ(server_->Do("GET", "/api/v1/rbac/roles", "", reader).status, 200);  // reads stay open
  EXPECT_EQ(server_->Do("GET", "/api/v1/roles/" + role, "", reader).status, 200);
  // Besides the 403 answers, none of the refused writes changed anything: the one role keeps its
  // name and user_read still exists.
  EXPECT_EQ(pool_->Query("SELECT count(*) AS n FROM roles")[0].Int("n"), 1);
  EXPECT_EQ(pool_->Query("SELECT name FROM roles")[0].Str("name"), "Clerk");
  EXPECT_EQ(pool_->Query("SELECT count(*) AS n FROM permissions WHERE code = 'user_read'")[0].Int("n"), 1);
}

}  // namespace
