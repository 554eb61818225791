// The /users routes through HTTP against a real PostgreSQL: creation with its checks, the
// filtered and paged list, password changes (own account only), profiles, job titles and the
// mention list.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <future>

#include "handler/user_handler.hpp"
#include "platform/crypto/bcrypt.hpp"
#include "processor/user_processor.hpp"
#include "processor/user_role_processor.hpp"
#include "repository/title_repository.hpp"
#include "repository/tx_manager.hpp"
#include "repository/user_profile_repository.hpp"
#include "repository/user_repository.hpp"
#include "service/user_service.hpp"
#include "support/standin_guards.hpp"
#include "support/test_env.hpp"
#include "validator/user_validator.hpp"

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

class UserEndpointsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP in SetUp skips the test body too, so no test runs against a half-built fixture
    // when the database is absent.
    if (!testenv::HasDatabase()) GTEST_SKIP() << "needs the throw-away database";
    pool_ = testenv::FreshPool(pg::PoolSettings{.max_idle = 4, .max_open = 8});
    // Every repository, the role processor and the transaction manager share one pool, so
    // transactions opened by the processor and the rows the tests read or insert directly see the
    // same database.
    auto proc = processor::NewUserProcessor(repository::NewUserRepository(pool_),
                                            repository::NewUserProfileRepository(pool_),
                                            processor::NewUserRoleProcessor(pool_), repository::NewTxManager(pool_));
    router::Router r;
    r.authMiddleware = std::make_shared<testenv::StandInGuards>();
    r.userHandler = handler::NewUserHandler(service::NewUserService(proc, repository::NewTitleRepository(pool_)),
                                            validator::NewUserValidator());
    // Each test gets its own server built from this router, so no routes or state carry over
    // between tests.
    server_ = std::make_unique<testenv::TestServer>(r.Init());
  }

  // A request as `user` (empty: the stand-in's default caller) with the given permission codes.
  testenv::HttpResult Do(const std::string& method, const std::string& path, const std::string& body = "",
                         const std::string& user = "", const std::string& perms = "users_manage") {
    Headers h = {{"Authorization", "Bearer ok"}, {"X-Test-Perms", perms}};
    if (!user.empty()) h.emplace_back("X-Test-User", user);
    // The path is appended to the collection route: "" hits /api/v1/users itself, "?page=3"
    // queries it and "/profile" reaches a sub-route.
    return server_->Do(method, "/api/v1/users" + path, body, h);
  }
  // This throws if the body is not JSON, so call it only on answers that are expected to carry a
  // JSON body.
  static boost::json::value Parse(const testenv::HttpResult& r) { return boost::json::parse(r.body); }

  // The role is inserted directly, skipping the API. The id comes back as text so it can be
  // spliced into JSON request bodies.
  std::string Role(const std::string& code) {
    return pool_->Query("INSERT INTO roles (name, code) VALUES ($1, $2) RETURNING id", "Role " + code, code)[0].Str(
        "id");
  }
  // A user with a profile (and the role, when given), inserted directly; its password is `password`.
  std::string User(const std::string& name, bool active = true, const std::string& roleID = "",
                   const std::string& password = "") {
    // Cost 4 keeps hashing cheap in tests. Without a password the stored hash is the placeholder
    // "x", which is not a bcrypt hash.
    std::string hash = password.empty() ? "x" : crypto::BcryptHash(password, 4);
    std::string id = pool_
                         ->Query(
                             "INSERT INTO users (name, username, email, password_hash, is_active) "
                             "VALUES ($1, $2, $2, $3, $4) RETURNING id",
                             name, name + "@example.com", pg::Secret{hash}, active)[0]
                         .Str("id");
    // The profile's full_name is the user's name. Rows made here always have a profile, unlike the
    // noProfile users that some tests insert by hand.
    pool_->Query("INSERT INTO user_profiles (user_id, full_name) VALUES ($1::uuid, $2)", id, name);
    if (!roleID.empty()) {
      pool_->Query("INSERT INTO user_role (user_id, role_id) VALUES ($1::uuid, $2::uuid)", id, roleID);
    }
    return id;
  }
  // Expects a request-check failure body.
  static void ExpectCheck(const testenv::HttpResult& res, const std::string& error, const std::string& code) {
    // A failed ASSERT returns only from this helper, not from the test, so the callers' loops go
    // on to their next case.
    ASSERT_EQ(res.status, 400) << res.body;
    auto v = Parse(res);
    EXPECT_EQ(v.at("error").as_string(), error);
    EXPECT_EQ(v.at("message").as_string(), "");
    EXPECT_EQ(v.at("details").at("entity").as_string(), "user_validator");
    EXPECT_EQ(v.at("details").at("error_code").as_string(), code);
    EXPECT_EQ(v.at("code").as_int64(), 400);
  }

  std::shared_ptr<pg::Pool> pool_;
  std::unique_ptr<testenv::TestServer> server_;
};

TEST_F(UserEndpointsTest, CreateUserChecksThenCreates) {
  std::string role = Role("staff");
  struct Case {
    const char* what;
    std::string body;
    std::string error, code;
  };
  // "malformed role id" fails at binding, before any field check. Whitespace-only input counts as
  // missing (303), while an e-mail with a leading blank is not trimmed and fails the format check
  // (310).
  const Case cases[] = {
      {"not JSON", "{", "Invalid request body", "303"},
      {"malformed role id", R"({"email":"a@example.com","password":"secret","role_id":"nope"})",
       "Invalid request body", "303"},
      {"blank e-mail", R"({"email":" \t","password":"secret","role_id":")" + role + "\"}", "email is required", "303"},
      {"e-mail without a top level", R"({"email":"a@example.c","password":"secret"})", "email format is invalid", "310"},
      {"e-mail with blanks around it", R"({"email":" a@example.com","password":"secret"})", "email format is invalid",
       "310"},
      {"blank password", R"({"email":"a@example.com","password":"      "})", "password is required", "303"},
      {"short password", R"({"email":"a@example.com","password":"12345"})", "password must be at least 6 characters",
       "310"},
      {"no role", R"({"email":"a@example.com","password":"123456"})", "role is required", "303"},
  };
  for (const auto& tc : cases) {
    // SCOPED_TRACE tags any failure inside this iteration with the case's label.
    SCOPED_TRACE(tc.what);
    ExpectCheck(Do("POST", "", tc.body), tc.error, tc.code);
  }

  // An empty name is accepted, as are a "+" in the local part and a two-level domain.
  const std::string body = R"({"name":"","email":"new.user+1@example.co.id","password":"123456","role_id":")" + role +
                           "\"}";
  EXPECT_EQ(Do("POST", "", body, "", "").status, 403) << "creation needs users_manage";
  auto res = Do("POST", "", body);
  ASSERT_EQ(res.status, 200) << res.body;
  auto v = Parse(res);
  EXPECT_TRUE(v.at("success").as_bool());
  EXPECT_EQ(v.at("data").at("email").as_string(), "new.user+1@example.co.id");
  // The count is exactly 1, which shows that neither the refused bodies nor the 403 request stored
  // a row.
  EXPECT_EQ(pool_->Query("SELECT count(*) FROM users")[0].Int(0), 1);

  auto again = Do("POST", "", body);
  // A duplicate e-mail is answered with 500, not with a validator 400, and the message names the
  // e-mail.
  ASSERT_EQ(again.status, 500);
  EXPECT_EQ(Parse(again).at("error").as_string(), "user with email new.user+1@example.co.id already exists");
}

TEST_F(UserEndpointsTest, SimultaneousIdenticalWritesAnswerAsInSequence) {
  const std::string role = Role("staff");
  // This user gets no profile row, so in the second case the first PUT must create the profile and
  // later PUTs update it.
  const std::string noProfile =
      pool_->Query("INSERT INTO users (name, username, email, password_hash) VALUES ('np','np','np@x.io','x') RETURNING id")[0]
          .Str("id");
  struct Case {
    const char* what;
    std::string method, path, body, caller;
    std::string laterError;  // what the calls after the first answer (500); empty: they succeed too
    std::string stored;      // counts the rows the calls leave: exactly one
  };
  // The first case's count joins users, profiles and user_role. A result of 1 proves the one
  // winner wrote all three rows and the losers left no partial rows.
  const Case cases[] = {
      {"a new e-mail: one creates the user, the others find the e-mail taken", "POST", "",
       R"({"name":"Race","email":"race@example.com","password":"123456","role_id":")" + role + "\"}", "",
       "user with email race@example.com already exists",
       "SELECT count(*) FROM users u JOIN user_profiles p ON p.user_id = u.id JOIN user_role r ON r.user_id = u.id "
       "WHERE u.email = 'race@example.com'"},
      {"a user's first profile: one creates it, the others update it", "PUT", "/profile", R"({"bio":"hi"})", noProfile,
       "", "SELECT count(*) FROM user_profiles WHERE bio = 'hi' AND user_id = '" + noProfile + "'"},
  };
  constexpr int kN = 10;
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    std::vector<std::future<testenv::HttpResult>> results;
    for (int i = 0; i < kN; ++i) {
      // The lambda captures tc by reference. Every future is waited on with get below before the
      // loop moves to the next case.
      results.push_back(std::async(std::launch::async, [&] { return Do(tc.method, tc.path, tc.body, tc.caller); }));
    }
    int ok = 0;
    for (auto& f : results) {
      auto res = f.get();
      if (res.status == 200) {
        ++ok;
        continue;
      }
      // In the profile case laterError is empty, so any non-200 answer fails here, because a real
      // error text never equals "".
      EXPECT_EQ(res.status, 500) << res.body;
      EXPECT_EQ(std::string(Parse(res).at("error").as_string()), tc.laterError);
    }
    // Either all kN calls succeed, or exactly one does and the other nine answer with laterError.
    EXPECT_EQ(ok, tc.laterError.empty() ? kN : 1);
    EXPECT_EQ(pool_->Query(tc.stored)[0].Int(0), 1);
  }
}

TEST_F(UserEndpointsTest, ListUsersFiltersAndPages) {
  std::string admin = Role("admin"), clerk = Role("clerk");
  // For i = 0, 5, 10, 15 and 20 the user is inactive (5 users). i < 3 makes user100..user102
  // admins, and user100 is also inactive, so the admin filter does not drop inactive users.
  for (int i = 0; i < 25; ++i) User("user" + std::to_string(100 + i), i % 5 != 0, i < 3 ? admin : "");
  User("clerk1", true, clerk);
  // 26 users: 3 admins, 1 clerk, 5 inactive.
  struct Case {
    std::string query;
    std::int64_t listed, total, page, limit, pages;
  };
  // Defaults are page 1 and limit 10; total_pages = ceil(26/10) = 3, so page 3 lists 6 and page 4
  // lists none but still echoes 4. Unparsable values and a page beyond int64 fall back to the
  // defaults. With the maximum int64 page and limit 100 the list is empty and pages = ceil(26/100)
  // = 1.
  const Case cases[] = {
      {"", 10, 26, 1, 10, 3},
      {"?page=abc&limit=x", 10, 26, 1, 10, 3},
      {"?page=3", 6, 26, 3, 10, 3},
      {"?page=4", 0, 26, 4, 10, 3},
      {"?page=9223372036854775807&limit=100", 0, 26, 9223372036854775807, 100, 1},
      {"?page=99999999999999999999", 10, 26, 1, 10, 3},
      {"?limit=5&page=%2B2", 5, 26, 2, 5, 6},
      {"?limit=5&page=+2", 5, 26, 1, 5, 6},  // "+" reads as a blank: not an integer
      {"?role=admin", 3, 3, 1, 10, 1},
      {"?role_code=clerk", 1, 1, 1, 10, 1},
      {"?role=manager&role_code=admin", 3, 3, 1, 10, 1},
      {"?role_code=nobody", 0, 0, 1, 10, 1},
      {"?is_active=yes", 10, 26, 1, 10, 3},
      {"?is_active=F", 5, 5, 1, 10, 1},
      {"?is_active=1&search=USER10", 8, 8, 1, 10, 1},
      // bytes that are not UTF-8 are replaced, not passed to the database
      {"?search=%ff%fe", 0, 0, 1, 10, 1},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.query);
    auto res = Do("GET", tc.query);
    ASSERT_EQ(res.status, 200) << res.body;
    auto data = Parse(res).at("data");
    // The listed count is the page's length; total_count counts every match across all pages.
    EXPECT_EQ(data.at("users").as_array().size(), static_cast<std::size_t>(tc.listed));
    const auto& p = data.at("pagination");
    EXPECT_EQ(p.at("total_count").as_int64(), tc.total);
    EXPECT_EQ(p.at("page").as_int64(), tc.page);
    EXPECT_EQ(p.at("limit").as_int64(), tc.limit);
    EXPECT_EQ(p.at("total_pages").as_int64(), tc.pages);
  }
  auto admins = Parse(Do("GET", "?role=admin")).at("data").at("users").as_array();
  // Each admin in the list carries "admin" as its first role.
  for (const auto& u : admins) EXPECT_EQ(u.at("roles").at(0).at("code").as_string(), "admin");

  struct Refused {
    std::string query, error;
  };
  // Page and limit must lie in 1..100 for limit and at least 1 for page. role=clerk is refused as
  // a filter value even though that role exists, and adding role_code does not rescue it.
  const Refused refused[] = {
      {"?page=0", "page must be greater than 0"},
      {"?page=-1", "page must be greater than 0"},
      {"?limit=0", "limit must be greater than 0"},
      {"?limit=101", "limit cannot exceed 100"},
      {"?role=clerk", "invalid user role filter"},
      {"?role=clerk&role_code=clerk", "invalid user role filter"},
  };
  for (const auto& tc : refused) {
    SCOPED_TRACE(tc.query);
    ExpectCheck(Do("GET", tc.query), tc.error, "310");
  }
}

TEST_F(UserEndpointsTest, ChangePasswordOnlyOnOwnAccount) {
  std::string me = User("me", true, "", "old-password");
  std::string other = User("other", true, "", "other-password");
  const std::string good = R"({"current_password":"old-password","new_password":"new-password"})";
  struct Case {
    const char* what;
    std::string id, body;
    int status;
    std::string error, code;  // code empty: no details expected
  };
  // A nil UUID counts as a missing id (303), while text that is not a UUID is a format error
  // (310). Another user's id gives a bare 403, and a wrong current password gives 500; neither
  // carries details.
  const Case cases[] = {
      {"not a uuid", "xyz", good, 400, "Invalid user ID", "310"},
      {"nil uuid", "00000000-0000-0000-0000-000000000000", good, 400, "user_id is required", "303"},
      {"another user's account", other, good, 403, "Forbidden", ""},
      {"body does not bind", me, R"({"current_password":1})", 400, "Invalid request body", "303"},
      {"no current password", me, R"({"new_password":"new-password"})", 400, "current_password is required", "303"},
      {"blank new password", me, R"({"current_password":"old-password","new_password":" "})", 400,
       "new_password is required", "303"},
      {"seven characters", me, R"({"current_password":"old-password","new_password":"1234567"})", 400,
       "new_password must be at least 8 characters", "310"},
      {"unchanged", me, R"({"current_password":"old-password","new_password":"old-password"})", 400,
       "new password must be different from current password", "310"},
      {"wrong current password", me, R"({"current_password":"guess-guess","new_password":"new-password"})", 500,
       "current password is incorrect", ""},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    // Every request is made as "me"; only the account id in the path changes from case to case.
    auto res = Do("PUT", "/" + tc.id + "/password", tc.body, me);
    // Cases with a code go through the validator envelope. The rest must carry the plain envelope:
    // an error text, an empty message and no details key.
    if (!tc.code.empty()) {
      ExpectCheck(res, tc.error, tc.code);
      continue;
    }
    ASSERT_EQ(res.status, tc.status) << res.body;
    auto v = Parse(res);
    EXPECT_EQ(v.at("error").as_string(), tc.error);
    EXPECT_EQ(v.at("message").as_string(), "");
    EXPECT_FALSE(v.as_object().contains("details"));
  }
  auto hashOf = [&](const std::string& id) {
    return pool_->Query("SELECT password_hash FROM users WHERE id = $1::uuid", id)[0].Str("password_hash");
  };
  // After every refused case both stored hashes still verify against their original passwords.
  EXPECT_TRUE(crypto::BcryptVerify("other-password", hashOf(other)));
  EXPECT_TRUE(crypto::BcryptVerify("old-password", hashOf(me)));

  auto res = Do("PUT", "/" + me + "/password", good, me);
  ASSERT_EQ(res.status, 200) << res.body;
  // A successful change answers with exactly this body and no data field.
  EXPECT_EQ(res.body, R"({"message":"Password changed successfully"})");
  EXPECT_TRUE(crypto::BcryptVerify("new-password", hashOf(me)));
}

TEST_F(UserEndpointsTest, Profiles) {
  std::string role = Role("staff");
  std::string me = User("me", true, role);
  std::string bare = User("bare");
  std::string noProfile =
      pool_->Query("INSERT INTO users (name, username, email, password_hash) VALUES ('np','np','np@x.io','x') RETURNING id")[0]
          .Str("id");

  // /profile with no id answers the caller's own profile, including its roles.
  auto own = Do("GET", "/profile", "", me);
  ASSERT_EQ(own.status, 200) << own.body;
  auto ownData = Parse(own).at("data");
  EXPECT_EQ(ownData.at("user_id").as_string(), me);
  EXPECT_EQ(ownData.at("roles").at(0).at("code").as_string(), "staff");

  // The default permission codes let "me" read another user's profile. A user with no roles gets
  // an empty array, not null.
  auto other = Do("GET", "/" + bare + "/profile", "", me);
  ASSERT_EQ(other.status, 200) << other.body;
  EXPECT_TRUE(Parse(other).at("data").at("roles").as_array().empty()) << "no roles: []";

  // A user with no profile row is answered with 500 and "record not found", not with 404.
  auto missing = Do("GET", "/" + noProfile + "/profile", "", me);
  ASSERT_EQ(missing.status, 500);
  EXPECT_EQ(Parse(missing).at("error").as_string(), "record not found");
  ExpectCheck(Do("GET", "/xyz/profile"), "Invalid user ID", "310");

  // Fields absent from the body keep their values, so full_name stays "me". An empty phone is
  // stored as empty, and the bio is stored verbatim with its angle brackets.
  auto updated = Do("PUT", "/profile", R"({"phone":"","bio":"Hi <there>","preferences":{"b":1,"a":2}})", me);
  ASSERT_EQ(updated.status, 200) << updated.body;
  auto up = Parse(updated).at("data");
  EXPECT_EQ(up.at("phone").as_string(), "");
  EXPECT_EQ(up.at("full_name").as_string(), "me");
  // The update answer carries roles as null, unlike the GET answer's array.
  EXPECT_TRUE(up.at("roles").is_null());
  EXPECT_EQ(pool_->Query("SELECT bio FROM user_profiles WHERE user_id = $1::uuid", me)[0].Str("bio"), "Hi <there>");
  // A number where a string is expected fails binding (303).
  ExpectCheck(Do("PUT", "/profile", R"({"phone":5})", me), "Invalid request body", "303");

  // A caller id that is not a UUID counts as no caller.
  for (auto [method, body] : {std::pair{"GET", ""}, {"PUT", "{}"}}) {
    auto res = Do(method, "/profile", body, "not-a-uuid");
    ASSERT_EQ(res.status, 401) << method;
    EXPECT_EQ(Parse(res).at("error").as_string(), "Unauthorized");
  }
}

TEST_F(UserEndpointsTest, TitlesOrderedByName) {
  auto empty = Do("GET", "/titles");
  ASSERT_EQ(empty.status, 200);
  // An empty table gives an empty array, not null; the whole body is compared exactly.
  EXPECT_EQ(empty.body, R"({"titles":[]})");

  // The three titles differ in which optional columns are NULL.
  pool_->Query(
      "INSERT INTO titles (name, code, description) VALUES ('Secretary', 'SEC', 'Keeps the books'), "
      "('Archivist', NULL, NULL), ('Manager', 'MGR', NULL)");
  auto res = Do("GET", "/titles");
  ASSERT_EQ(res.status, 200);
  auto titles = Parse(res).at("titles").as_array();
  ASSERT_EQ(titles.size(), 3u);
  // Each title becomes "name: keys". The expected list shows titles sorted by name, keys in the
  // order id, name, code, description, and NULL columns omitted.
  std::vector<std::string> keys;
  for (const auto& t : titles) {
    std::string k = std::string(t.at("name").as_string()) + ":";
    for (const auto& kv : t.as_object()) k += " " + std::string(kv.key());
    keys.push_back(k);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"Archivist: id name", "Manager: id name code",
                                            "Secretary: id name code description"}));
}

TEST_F(UserEndpointsTest, MentionListCapsItsLimit) {
  // g runs from 1 to 130, and every multiple of 10 is inactive (13 users), which leaves 117
  // active.
  pool_->Query(
      "INSERT INTO users (name, username, email, password_hash, is_active) "
      "SELECT 'u' || g, 'u' || g, 'u' || g || '@example.com', 'x', g % 10 <> 0 FROM generate_series(1, 130) g");
  // 117 active users.
  struct Case {
    std::string query;
    std::size_t count;
  };
  // The default limit is 50, and 0 or unparsable values fall back to 50; 500 is capped at 100.
  // "u12" matches u12 and u120..u129, and dropping the inactive u120 leaves 10.
  const Case cases[] = {
      {"", 50}, {"?limit=0", 50}, {"?limit=abc", 50}, {"?limit=500", 100}, {"?limit=3", 3}, {"?search=u12&limit=100", 10},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.query);
    auto res = Do("GET", "/mention" + tc.query);
    ASSERT_EQ(res.status, 200) << res.body;
    auto v = Parse(res);
    EXPECT_EQ(v.at("users").as_array().size(), tc.count);
    // The count field must equal the number of users returned.
    EXPECT_EQ(v.at("count").as_int64(), static_cast<std::int64_t>(tc.count));
    // Every mention entry must be an active user.
    for (const auto& u : v.at("users").as_array()) EXPECT_TRUE(u.at("is_active").as_bool());
  }
}

}  // namespace
