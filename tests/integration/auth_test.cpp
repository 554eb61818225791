// Login, refresh and profile routes and the guards, against a real database.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <fstream>
#include <sstream>

#include "handler/auth_handler.hpp"
#include "logger/logger.hpp"
#include "middleware/auth_middleware.hpp"
#include "platform/crypto/bcrypt.hpp"
#include "platform/jwt/jwt.hpp"
#include "processor/user_processor.hpp"
#include "processor/user_role_processor.hpp"
#include "repository/tx_manager.hpp"
#include "repository/user_profile_repository.hpp"
#include "repository/user_repository.hpp"
#include "service/auth_service.hpp"
#include "support/standin_handlers.hpp"
#include "support/test_env.hpp"
#include "util/error.hpp"

namespace {

constexpr const char* kSecret = "integration-secret";
constexpr const char* kAdminEmail = "admin@tavrino.local";
constexpr const char* kAdminPassword = "admin-pass-1";
// Login with this same mixed-case address succeeds, while LoginFailures shows the admin address in
// other casing is refused.
constexpr const char* kStaffEmail = "Staff@Example.com";
constexpr const char* kStaffPassword = "staff-pass-1";

using Headers = std::vector<std::pair<std::string, std::string>>;

// boost::json::parse throws on malformed text, which fails the test that calls it.
boost::json::value Parse(const std::string& s) { return boost::json::parse(s); }

// A boost::json::object keeps insertion order, so comparing Keys with a vector checks both which
// fields a response has and their order. Throws if v is not an object.
std::vector<std::string> Keys(const boost::json::value& v) {
  std::vector<std::string> out;
  for (const auto& kv : v.as_object()) out.emplace_back(kv.key());
  return out;
}

// Exactly one space after "Bearer". HeaderFormsThatCountAsNoToken shows that two spaces or a
// lowercase scheme count as no token at all.
Headers Bearer(const std::string& token) { return {{"Authorization", "Bearer " + token}}; }

// Applies db/seed.sql statement by statement (comments dropped).
void ApplySeed(pg::Pool& pool) {
  // The path is relative, so the binary must run with the repository root as its working
  // directory.
  std::ifstream in("db/seed.sql");
  ASSERT_TRUE(in) << "run from the repository root";
  std::string sql, line;
  while (std::getline(in, line)) {
    // Only lines that start with "--" at column zero are dropped. An indented comment, or one
    // after code on the same line, stays in the SQL.
    if (line.rfind("--", 0) == 0) continue;
    sql += line + "\n";
  }
  std::size_t start = 0;
  // Statements are split where a semicolon ends a line. For "A;\nB;\n" the chunks are "A" and then
  // "B", since start moves two characters past each match. Text after the last ";\n" is never
  // sent.
  for (std::size_t end; (end = sql.find(";\n", start)) != std::string::npos; start = end + 2) {
    std::string stmt = sql.substr(start, end - start);
    // Chunks holding only spaces and newlines, such as blank lines between statements, are
    // skipped. A tab counts as content.
    if (stmt.find_first_not_of(" \n") != std::string::npos) pool.Query(stmt);
  }
}

// Echoes what the guards left for the route: the caller and the key store.
void Echo(http::Ctx& c) {
  // Name and role come from the parsed info. The user and department ids are read by key instead,
  // so the echo shows exactly what the guard stored under those keys.
  auto info = appctx::FromRequestContext(c.context);
  boost::json::object o;
  o["user_id"] = appctx::Lookup(c.context, "UserID");
  o["user_name"] = info.UserName;
  o["department_id"] = appctx::Lookup(c.context, "DepartmentID");
  o["user_role"] = info.UserRole;
  // Each list becomes JSON null when the guard stored nothing under its key. Otherwise it is
  // copied string by string; std::get throws bad_variant_access if the stored value is not a
  // vector of strings.
  for (const char* key : {"user_roles", "user_permissions"}) {
    auto v = c.context.Store()->Get(key);
    if (!v) {
      o[key] = nullptr;
      continue;
    }
    boost::json::array a;
    for (const auto& s : std::get<std::vector<std::string>>(*v)) a.emplace_back(s);
    o[key] = a;
  }
  // Echo answers 200 whenever it runs, so any other status comes from a guard in front of it.
  c.WriteJSON(200, boost::json::serialize(o));
}

// Static members make one database, one service and one server shared by every test of the suite.
// Rows a test adds, such as the user in DeactivatedUser, stay for the tests that run after it.
class AuthTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Without a database nothing is built and server_ stays null. SetUp then skips every test, so
    // none of them touches the empty state.
    if (!testenv::HasDatabase()) return;
    pool_ = testenv::FreshPool();
    // The seed must run first, because the next queries update and read the seeded admin row.
    ApplySeed(*pool_);
    // The seeded admin's hash is replaced with a bcrypt hash of kAdminPassword, so login works
    // whatever hash the seed file holds.
    pool_->Query("UPDATE users SET password_hash = $1 WHERE email = $2", pg::Secret{crypto::BcryptHash(kAdminPassword)},
                 std::string(kAdminEmail));
    adminID_ = pool_->QueryOne("SELECT id FROM users WHERE email = $1", std::string(kAdminEmail))[0].Uuid("id");
    // The staff user is linked to this department, so its login carries exactly one department.
    deptID_ = pool_->QueryOne("INSERT INTO departments (name, code, path) VALUES ('Finance', 'FIN', 'FIN') RETURNING id")[0]
                  .Uuid("id");

    auto userRepo = repository::NewUserRepository(pool_);
    // The staff user is created through the user processor rather than raw SQL, so the password
    // hash and department links are written the way CreateUser writes them.
    auto users = processor::NewUserProcessor(userRepo, repository::NewUserProfileRepository(pool_),
                                             processor::NewUserRoleProcessor(pool_), repository::NewTxManager(pool_));
    contract::CreateUserRequest req;
    req.Name = "Staff Member";
    req.Email = kStaffEmail;
    req.Password = kStaffPassword;
    req.DepartmentIDs = {deptID_};
    staffID_ = users->CreateUser({}, req).ID;

    // One service instance backs both the guards and the auth handler, so tokens issued by login
    // are checked with the same secret.
    service_ = service::NewAuthService(service::BindUserProcessor(users), kSecret);
    guards_ = middleware::NewAuthMiddleware(service_);
    router::Router r = testenv::StandInRouter(guards_);
    r.authHandler = handler::NewAuthHandler(service_);
    auto engine = r.Init();
    // Every route in this group runs RequireAuth first. /any and /admin then add a permission
    // guard before Echo.
    http::RouterGroup echo = engine->Group("/api/v1/echo", {guards_->RequireAuth()});
    echo.GET("", Echo);
    // An empty permission list lets through any authenticated caller, including the staff user,
    // who has no permissions.
    echo.HandleChain("GET", "/any", {guards_->RequirePermissions({}), Echo});
    // The staff user is refused here with 403 and the admin passes.
    echo.HandleChain("GET", "/admin", {guards_->RequirePermissions({"rbac_manage", "master_manage"}), Echo});
    // This route has no RequireAuth in front of the permission guard. PermissionGuard expects 401
    // "Authentication required" from it, because no permission codes were stored.
    engine->Group("/api/v1/unguarded").HandleChain("GET", "", {guards_->RequirePermissions({}), Echo});
    // server_ takes the engine and is owned by the fixture until TearDownTestSuite deletes it.
    server_ = new testenv::TestServer(std::move(engine));
  }
  static void TearDownTestSuite() {
    // Deleting a null pointer does nothing, which covers the run without a database.
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (!testenv::HasDatabase()) GTEST_SKIP() << "no database";
  }

  // The body is built with boost::json, so both strings are escaped. The request carries no
  // headers.
  static testenv::HttpResult Login(const std::string& email, const std::string& password) {
    boost::json::object body{{"email", email}, {"password", password}};
    return server_->Do("POST", "/api/v1/auth/login", boost::json::serialize(body));
  }
  // EXPECT_EQ only records a failure. If login was refused, the error body has no "data" field, so
  // .at throws and the test stops there.
  static std::string TokenOf(const std::string& email, const std::string& password) {
    auto res = Login(email, password);
    EXPECT_EQ(res.status, 200) << res.body;
    return std::string(Parse(res.body).at("data").at("token").as_string());
  }
  // The claims carry the given user, no roles, one permission code and explicit nbf/exp in Unix
  // seconds, so each case differs only in user and time window.
  static jwt::Claims ClaimsFor(const crypto::Uuid& id, std::int64_t nbf, std::int64_t exp) {
    jwt::Claims c;
    c.UserID = id.String();
    c.Roles = std::vector<std::string>{};
    c.Permissions = std::vector<std::string>{"rbac_manage"};
    c.NotBefore = nbf;
    c.ExpiresAt = exp;
    return c;
  }

  // Inline statics are set once in SetUpTestSuite and read by every test.
  static inline std::shared_ptr<pg::Pool> pool_;
  static inline crypto::Uuid adminID_, staffID_, deptID_;
  static inline std::shared_ptr<service::AuthServiceImpl> service_;
  static inline std::shared_ptr<middleware::AuthMiddlewareImpl> guards_;
  static inline testenv::TestServer* server_ = nullptr;
};

// Returns Unix time in whole seconds, the unit of NotBefore and ExpiresAt.
std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

TEST_F(AuthTest, LoginAnswersEnvelopeAndToken) {
  auto res = Login(kAdminEmail, kAdminPassword);
  ASSERT_EQ(res.status, 200) << res.body;
  auto v = Parse(res.body);
  // Login wraps its answer in a success/data/errors envelope, with errors null on success.
  EXPECT_EQ(Keys(v), (std::vector<std::string>{"success", "data", "errors"}));
  EXPECT_TRUE(v.at("errors").is_null());
  const auto& data = v.at("data");
  EXPECT_EQ(Keys(data), (std::vector<std::string>{"token", "expires_at", "user", "roles", "permissions", "departments"}));
  // Login's user object has no roles field, unlike the refresh answer checked in
  // RefreshAndProfileAnswers.
  EXPECT_FALSE(data.at("user").as_object().contains("roles"));
  EXPECT_EQ(data.at("user").at("id").as_string(), adminID_.String());
  ASSERT_EQ(data.at("roles").as_array().size(), 1u);
  EXPECT_EQ(Keys(data.at("roles").at(0)), (std::vector<std::string>{"id", "name", "code"}));
  EXPECT_EQ(data.at("roles").at(0).at("code").as_string(), "admin");
  EXPECT_EQ(data.at("permissions").as_array().size(), 6u);
  // The admin has no department, so departments is null rather than an empty array. The staff
  // login gets an array.
  EXPECT_TRUE(data.at("departments").is_null());

  std::string token(data.at("token").as_string());
  // The first and last dots bound the claims segment; the header lies before the first dot.
  auto first = token.find('.'), second = token.rfind('.');
  // The header is compared as exact text, so field order and spacing matter.
  EXPECT_EQ(jwt::DecodeSegment(token.substr(0, first)), R"({"alg":"HS256","typ":"JWT"})");
  auto claims = Parse(jwt::DecodeSegment(token.substr(first + 1, second - first - 1)));
  EXPECT_EQ(Keys(claims), (std::vector<std::string>{"user_id", "email", "role", "roles", "permissions", "iss", "sub",
                                                    "exp", "nbf", "iat"}));
  EXPECT_EQ(claims.at("user_id"), claims.at("sub"));
  // The single-role field is an empty string, while roles carries the role codes.
  EXPECT_EQ(claims.at("role").as_string(), "");
  EXPECT_EQ(claims.at("roles"), boost::json::array({"admin"}));
  EXPECT_EQ(claims.at("iss").as_string(), "tavrino-be");
  // The lifetime is 24 hours: exp minus iat equals 86400.
  EXPECT_EQ(claims.at("exp").as_int64() - claims.at("iat").as_int64(), 24 * 3600);
  EXPECT_EQ(claims.at("nbf"), claims.at("iat"));
  auto expiresAt = util::Time::ParseRfc3339(data.at("expires_at").as_string());
  ASSERT_TRUE(expiresAt);
  // expires_at must fall within the second that starts at exp. For exp 1000, the nanos must lie in
  // [1000000000000, 1001000000000).
  std::int64_t expNanos = claims.at("exp").as_int64() * 1000000000;
  EXPECT_GE(expiresAt->unix_nanos, expNanos);
  EXPECT_LT(expiresAt->unix_nanos, expNanos + 1000000000);
}

TEST_F(AuthTest, LoginOfUserWithDepartmentAndNoRole) {
  auto res = Login(kStaffEmail, kStaffPassword);
  ASSERT_EQ(res.status, 200) << res.body;
  const auto data = Parse(res.body).at("data");
  // A user without roles gets empty arrays for roles and permissions, not null.
  EXPECT_EQ(data.at("roles"), boost::json::array());
  EXPECT_EQ(data.at("permissions"), boost::json::array());
  ASSERT_EQ(data.at("departments").as_array().size(), 1u);
  EXPECT_EQ(data.at("departments").at(0).at("id").as_string(), deptID_.String());
  // The departments list equals the user's department_response field.
  EXPECT_EQ(data.at("departments"), data.at("user").at("department_response"));
}

TEST_F(AuthTest, LoginFailures) {
  // All 400 answers share this tail.
  const std::string validation = R"(,"details":{"entity":"auth_handler","error_code":"303"},"code":400})";
  struct Case {
    std::string body, want;
    int status;
  };
  const std::vector<Case> cases = {
      {"", R"({"error":"validation_error","message":"Invalid request body")" + validation, 400},
      {"{", R"({"error":"validation_error","message":"Invalid request body")" + validation, 400},
      {R"({"email":5,"password":"x"})", R"({"error":"validation_error","message":"Invalid request body")" + validation, 400},
      {R"({"email":" \t","password":"x"})", R"({"error":"validation_error","message":"Email is required")" + validation, 400},
      {R"({"email":"a@b.c","password":"  "})", R"({"error":"validation_error","message":"Password is required")" + validation, 400},
      {R"({"email":"nobody@example.com","password":"x"})", R"({"error":"error","message":"invalid credentials","code":401})", 401},
      {R"({"email":"admin@tavrino.local","password":"wrong"})", R"({"error":"error","message":"invalid credentials","code":401})", 401},
      {R"({"email":"ADMIN@tavrino.local","password":"admin-pass-1"})", R"({"error":"error","message":"invalid credentials","code":401})", 401},
      // the database cannot hold a NUL: the text is refused, never looked up cut short
      {R"({"email":"admin@tavrino.local\u0000junk","password":"admin-pass-1"})",
       R"({"error":"validation_error","message":"Invalid request body")" + validation, 400},
      {R"({"email":"admin@tavrino.local","password":"admin-pass-1\u0000x"})",
       R"({"error":"validation_error","message":"Invalid request body")" + validation, 400},
  };
  // SCOPED_TRACE prints the failing body, since all cases share the same two checks.
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.body);
    auto res = server_->Do("POST", "/api/v1/auth/login", tc.body);
    EXPECT_EQ(res.status, tc.status);
    EXPECT_EQ(res.body, tc.want);
  }
}

TEST_F(AuthTest, HeaderFormsThatCountAsNoToken) {
  std::string token = TokenOf(kAdminEmail, kAdminPassword);
  // Each form below counts as no token at all, so the answers say "required" rather than
  // "invalid".
  const std::vector<Headers> forms = {
      {},
      {{"Authorization", "Bearer  " + token}},
      {{"Authorization", "bearer " + token}},
      {{"Authorization", "Bearer "}},
      {{"Authorization", "Bearer"}},
      {{"Authorization", "Token " + token}},
      {{"Authorization", "Bearer " + token + " x"}},
  };
  for (const auto& h : forms) {
    SCOPED_TRACE(h.empty() ? "none" : h[0].second);
    // The guard answers with auth_error and a details object.
    auto guard = server_->Do("GET", "/api/v1/echo", "", h);
    EXPECT_EQ(guard.status, 401);
    EXPECT_EQ(guard.body,
              R"({"error":"auth_error","message":"Authorization token is required","details":{"entity":"auth_handler"},"code":401})");
    for (const char* route : {"/api/v1/auth/profile", "/api/v1/auth/refresh"}) {
      // The handlers answer in another shape with "Token is required". Profile is a GET route and
      // refresh a POST route.
      auto res = server_->Do(std::string(route).ends_with("profile") ? "GET" : "POST", route, "", h);
      EXPECT_EQ(res.status, 401);
      EXPECT_EQ(res.body, R"({"error":"error","message":"Token is required","code":401})");
    }
  }
  // The header name is matched without regard to case.
  EXPECT_EQ(server_->Do("GET", "/api/v1/echo", "", {{"authorization", "Bearer " + token}}).status, 200);
}

TEST_F(AuthTest, TokensTheGuardAcceptsAndRefuses) {
  const std::int64_t now = Now();
  // good is valid from 10 s ago to 600 s ahead. expired ended 1 s ago; early only starts 600 s
  // ahead.
  jwt::Claims good = ClaimsFor(adminID_, now - 10, now + 600);
  jwt::Claims expired = ClaimsFor(adminID_, now - 600, now - 1);
  jwt::Claims early = ClaimsFor(adminID_, now + 600, now + 1200);
  // The good claims are serialized once, so forged tokens differ from a valid one only in header
  // and signature.
  std::string claimsText = jwt::ClaimsJson(good);
  auto forge = [&](const std::string& header, const std::string& sig) {
    return jwt::EncodeSegment(header) + "." + jwt::EncodeSegment(claimsText) + "." + sig;
  };

  struct Case {
    const char* name;
    std::string token;
    bool accepted;
    // Left empty for the accepted tokens and the unknown user, so refresh is not checked for them.
    std::string refreshMessage;  // checked when not empty
  };
  const std::vector<Case> cases = {
      {"HS256", jwt::Sign(good, kSecret, jwt::Method::HS256), true, ""},
      {"HS384", jwt::Sign(good, kSecret, jwt::Method::HS384), true, ""},
      {"HS512", jwt::Sign(good, kSecret, jwt::Method::HS512), true, ""},
      {"RS256", forge(R"({"alg":"RS256","typ":"JWT"})", jwt::EncodeSegment("not-a-real-signature")), false,
       "invalid token: token is unverifiable: error while executing keyfunc: unexpected signing method: RS256"},
      {"none", forge(R"({"alg":"none","typ":"JWT"})", ""), false,
       "invalid token: token is unverifiable: error while executing keyfunc: unexpected signing method: none"},
      {"other secret", jwt::Sign(good, "another-secret"), false,
       "invalid token: token signature is invalid: signature is invalid"},
      {"expired", jwt::Sign(expired, kSecret), false, "invalid token: token has invalid claims: token is expired"},
      {"not yet valid", jwt::Sign(early, kSecret), false,
       "invalid token: token has invalid claims: token is not valid yet"},
      {"unknown user", jwt::Sign(ClaimsFor(crypto::Uuid::Random(), now - 10, now + 600), kSecret), false, ""},
  };
  // Any token with one of the three HS methods and the right secret passes. RS256 and none are
  // refused at the method check, before any signature is compared.
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    auto res = server_->Do("GET", "/api/v1/echo", "", Bearer(tc.token));
    if (tc.accepted) {
      EXPECT_EQ(res.status, 200) << res.body;
      continue;
    }
    EXPECT_EQ(res.status, 401);
    // The guard gives one body for every refused token, while refresh reports the parser's reason.
    EXPECT_EQ(res.body,
              R"({"error":"auth_error","message":"Invalid or expired token","details":{"entity":"auth_handler"},"code":401})");
    if (!tc.refreshMessage.empty()) {
      auto refresh = server_->Do("POST", "/api/v1/auth/refresh", "", Bearer(tc.token));
      EXPECT_EQ(refresh.status, 401);
      // Both sides are parsed, so the message is escaped alike and compared as a JSON value, not
      // as raw text.
      EXPECT_EQ(Parse(refresh.body), Parse(boost::json::serialize(boost::json::object{
                                         {"error", "error"}, {"message", tc.refreshMessage}, {"code", 401}})));
    }
  }
}

// Refresh returns its fields without the login envelope, and its user object includes roles.
TEST_F(AuthTest, RefreshAndProfileAnswers) {
  std::string token = TokenOf(kAdminEmail, kAdminPassword);
  auto refresh = server_->Do("POST", "/api/v1/auth/refresh", "", Bearer(token));
  ASSERT_EQ(refresh.status, 200) << refresh.body;
  auto v = Parse(refresh.body);
  EXPECT_EQ(Keys(v), (std::vector<std::string>{"token", "expires_at", "user", "roles", "permissions", "departments"}));
  ASSERT_TRUE(v.at("user").as_object().contains("roles"));
  EXPECT_EQ(v.at("user").at("roles").at(0).at("code").as_string(), "admin");
  // The token issued by refresh passes the guard.
  EXPECT_EQ(server_->Do("GET", "/api/v1/echo", "", Bearer(std::string(v.at("token").as_string()))).status, 200);

  // The original token is used again after refresh and is still accepted.
  auto profile = server_->Do("GET", "/api/v1/auth/profile", "", Bearer(token));
  ASSERT_EQ(profile.status, 200) << profile.body;
  auto p = Parse(profile.body);
  // Profile answers in a third shape: message plus data.
  EXPECT_EQ(Keys(p), (std::vector<std::string>{"message", "data"}));
  EXPECT_EQ(p.at("message").as_string(), "success get user profile");
  EXPECT_EQ(p.at("data").at("email").as_string(), kAdminEmail);
  EXPECT_EQ(p.at("data").at("roles").at(0).at("code").as_string(), "admin");
}

TEST_F(AuthTest, GuardFillsCallerAndCodes) {
  std::string admin = TokenOf(kAdminEmail, kAdminPassword);
  Headers h = Bearer(admin);
  // The client's department header is not echoed back: the admin gets "" below.
  h.emplace_back("x_department_id", crypto::Uuid::Random().String());  // replaced by the guard
  auto res = server_->Do("GET", "/api/v1/echo", "", h);
  ASSERT_EQ(res.status, 200) << res.body;
  auto v = Parse(res.body);
  EXPECT_EQ(v.at("user_id").as_string(), adminID_.String());
  EXPECT_EQ(v.at("user_name").as_string(), "Administrator");
  // The admin has no department, so the guard stores an empty department id.
  EXPECT_EQ(v.at("department_id").as_string(), "");
  EXPECT_EQ(v.at("user_role").as_string(), "");
  EXPECT_EQ(v.at("user_roles"), boost::json::array({"admin"}));
  EXPECT_EQ(v.at("user_permissions").as_array().size(), 6u);

  std::string staff = TokenOf(kStaffEmail, kStaffPassword);
  v = Parse(server_->Do("GET", "/api/v1/echo", "", Bearer(staff)).body);
  EXPECT_EQ(v.at("user_id").as_string(), staffID_.String());
  EXPECT_EQ(v.at("user_name").as_string(), "Staff Member");
  // The staff user's department id comes from its one department.
  EXPECT_EQ(v.at("department_id").as_string(), deptID_.String());
  EXPECT_EQ(v.at("user_permissions"), boost::json::array());
}

TEST_F(AuthTest, PermissionGuard) {
  std::string admin = TokenOf(kAdminEmail, kAdminPassword);
  std::string staff = TokenOf(kStaffEmail, kStaffPassword);
  const std::string forbidden =
      R"({"error":"auth_error","message":"Insufficient permissions","details":{"entity":"auth_handler"},"code":403})";

  // The empty permission list lets the staff user through.
  EXPECT_EQ(server_->Do("GET", "/api/v1/echo/any", "", Bearer(staff)).status, 200);
  auto res = server_->Do("GET", "/api/v1/echo/admin", "", Bearer(staff));
  EXPECT_EQ(res.status, 403);
  EXPECT_EQ(res.body, forbidden);
  EXPECT_EQ(server_->Do("GET", "/api/v1/echo/admin", "", Bearer(admin)).status, 200);

  // Without the authentication guard before it, no codes are stored.
  res = server_->Do("GET", "/api/v1/unguarded");
  EXPECT_EQ(res.status, 401);
  EXPECT_EQ(res.body,
            R"({"error":"auth_error","message":"Authentication required","details":{"entity":"auth_handler"},"code":401})");

  // The administrator guard of the role routes.
  res = server_->Do("POST", "/api/v1/rbac/roles", "{}", Bearer(staff));
  EXPECT_EQ(res.status, 403);
  EXPECT_EQ(res.body, forbidden);
  res = server_->Do("POST", "/api/v1/rbac/roles", "{}", Bearer(admin));
  EXPECT_EQ(res.status, 200);
  // The route answers with its operation name once the guard lets it through.
  EXPECT_EQ(res.body, R"({"op":"RBACHandler.CreateRole"})");
}

TEST_F(AuthTest, DeactivatedUser) {
  contract::CreateUserRequest req;
  req.Name = "Leaver";
  req.Email = "leaver@example.com";
  req.Password = "leaver-pass";
  // A second processor on the same pool writes to the same tables, so the fixture's service sees
  // the new user.
  auto users = processor::NewUserProcessor(repository::NewUserRepository(pool_),
                                           repository::NewUserProfileRepository(pool_),
                                           processor::NewUserRoleProcessor(pool_), repository::NewTxManager(pool_));
  // The new user is created without any department.
  crypto::Uuid id = users->CreateUser({}, req).ID;
  std::string token = TokenOf(req.Email, req.Password);
  // No department: the guard passes with an empty department.
  auto ok = server_->Do("GET", "/api/v1/echo", "", Bearer(token));
  ASSERT_EQ(ok.status, 200);
  EXPECT_EQ(Parse(ok.body).at("department_id").as_string(), "");

  // The flag is changed directly in the database, and the unchanged token is then refused. So the
  // guard reads the user's state on each request, not only the token.
  pool_->Query("UPDATE users SET is_active = false WHERE id = $1", id);
  EXPECT_EQ(server_->Do("GET", "/api/v1/echo", "", Bearer(token)).status, 401);
  auto refresh = server_->Do("POST", "/api/v1/auth/refresh", "", Bearer(token));
  EXPECT_EQ(refresh.body, R"({"error":"error","message":"user account is deactivated","code":401})");
  // Deactivation is reported whatever the password.
  for (const char* password : {"leaver-pass", "wrong"}) {
    auto res = Login(req.Email, password);
    EXPECT_EQ(res.status, 401);
    EXPECT_EQ(res.body, R"({"error":"error","message":"user account is deactivated","code":401})");
  }
}

// A user store whose database is gone: login answers as for bad credentials, the token routes answer
// 401 without the driver's text; the log tells why.
struct BrokenUsers : service::UserProcessor {
  // Every override throws, so any service path that reads the user store fails.
  contract::UserResponse GetUserByID(const appctx::Context&, const crypto::Uuid&) override { throw Down(); }
  contract::UserResponse GetUserByEmail(const appctx::Context&, const std::string&) override { throw Down(); }
  entities::User GetUserEntityByEmail(const appctx::Context&, const std::string&) override { throw Down(); }
  std::vector<contract::RoleResponse> GetUserRoles(const appctx::Context&, const crypto::Uuid&) override { throw Down(); }
  std::vector<std::string> GetUserPermissionCodes(const appctx::Context&, const crypto::Uuid&) override { throw Down(); }
  // Wraps a driver error with the prefix "user not found: ", which the log checks below expect to
  // find.
  static util::Error Down() { return util::Wrap("user not found: ", pg::DbError("connection refused", "08006")); }
};

TEST(AuthOutage, LoginAndGuardAnswer401AndLogTheCause) {
  // No database is used here, so this test runs without the fixture and is never skipped.
  auto svc = service::NewAuthService(std::make_shared<BrokenUsers>(), kSecret);
  router::Router r;
  r.authHandler = handler::NewAuthHandler(svc);
  r.authMiddleware = middleware::NewAuthMiddleware(svc);
  auto engine = r.Init();
  engine->Group("/api/v1/echo", {r.authMiddleware->RequireAuth()}).GET("", Echo);
  testenv::TestServer srv(std::move(engine));

  std::string log;
  // Until the reset below, log output is written into the local string.
  logger::SetupForTest(logger::Level::Info, true, &log);
  auto res = srv.Do("POST", "/api/v1/auth/login", R"({"email":"a@b.c","password":"pw"})");
  jwt::Claims c;
  c.UserID = crypto::Uuid::Random().String();
  // The claims hold only a random user id, enough for the service to reach the failing user store.
  auto guard = srv.Do("GET", "/api/v1/echo", "", Bearer(jwt::Sign(c, kSecret)));
  // The token routes keep their 401 but say nothing of the database.
  auto profile = srv.Do("GET", "/api/v1/auth/profile", "", Bearer(jwt::Sign(c, kSecret)));
  auto refresh = srv.Do("POST", "/api/v1/auth/refresh", "", Bearer(jwt::Sign(c, kSecret)));
  // Logging is reset before any assertion, so the logger stops writing into log before the string
  // goes out of scope.
  logger::SetupForTest(logger::Level::Info, true, nullptr);

  // Both token routes answer with the handler's own wording, and the driver text "connection
  // refused" is absent.
  for (const auto* r : {&profile, &refresh}) {
    EXPECT_EQ(r->status, 401);
    EXPECT_EQ(r->body, R"({"error":"error","message":"user not found: failed to read user","code":401})");
  }
  // The log keeps the driver text under Error, with the failing method under Method, for both
  // token routes.
  for (const char* method : {"AuthService::ValidateToken", "AuthService::RefreshToken"}) {
    EXPECT_NE(log.find(std::string(R"("Error":"user not found: connection refused","Method":")") + method + "\""),
              std::string::npos)
        << log;
  }

  EXPECT_EQ(res.status, 401);
  // A failing user store makes login answer exactly as for wrong credentials.
  EXPECT_EQ(res.body, R"({"error":"error","message":"invalid credentials","code":401})");
  EXPECT_EQ(guard.status, 401);
  EXPECT_NE(log.find("failed to read user"), std::string::npos) << log;
  EXPECT_NE(log.find("connection refused"), std::string::npos) << log;
  EXPECT_NE(log.find("Invalid token"), std::string::npos) << log;
  // The submitted password value does not appear anywhere in the log.
  EXPECT_EQ(log.find("\"pw\""), std::string::npos) << log;
}

}  // namespace
