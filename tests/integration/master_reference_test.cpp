// The reference catalogues against a real database: create defaults, partial updates, list
// orders and search, the failure answers and the permission on writes.
#include <gtest/gtest.h>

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

// An id that no test creates, used wherever a missing record is wanted.
constexpr const char* kMissing = "6b1c5f0e-2f4a-4c1e-9d3b-0a1b2c3d4e5f";

struct Reply {
  int status = 0;
  bj::value body;
};

// Same server set-up as the department tests, but with an empty department configuration that
// never changes.
class ReferenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testenv::HasDatabase()) GTEST_SKIP() << "no test database";
    logger::SetupForTest(logger::Level::Error, true, &log_);
    pool_ = testenv::FreshPool({4, 8, 0});
    auto svc = service::NewMasterService(
        repository::NewLabelRepository(pool_), repository::NewPriorityRepository(pool_),
        repository::NewInstitutionRepository(pool_), repository::NewDispositionActionRepository(pool_),
        repository::NewDepartmentRepository(pool_), repository::NewTxManager(pool_), {});
    router::Router r;
    r.authMiddleware = std::make_shared<testenv::StandInGuards>();
    r.masterHandler = handler::NewMasterHandler(svc);
    srv_ = std::make_unique<testenv::TestServer>(r.Init());
  }
  void TearDown() override {
    srv_.reset();
    logger::SetupForTest(logger::Level::Info, true, nullptr);
  }

  // perms goes in the X-Test-Perms header. The permission test passes other values, including an
  // empty one, to see writes refused and reads allowed.
  Reply Call(const std::string& method, const std::string& target, const std::string& body = "",
             const std::string& perms = "master_manage") {
    auto res = srv_->Do(method, "/api/v1/master" + target, body, {{"Authorization", "Bearer ok"}, {"X-Test-Perms", perms}});
    Reply r;
    r.status = res.status;
    if (!res.body.empty()) r.body = bj::parse(res.body);
    return r;
  }
  // Creates a record and returns its id.
  std::string Create(const std::string& path, const std::string& body) {
    auto r = Call("POST", path, body);
    EXPECT_EQ(r.status, 201) << bj::serialize(r.body);
    return std::string(r.body.at("data").at("id").as_string());
  }
  // The "data" of an answer with the id and times removed, for whole-record comparison.
  static std::string Fields(const Reply& r) {
    bj::object o;
    for (const auto& kv : r.body.at("data").as_object()) {
      if (kv.key() != "id" && kv.key() != "created_at" && kv.key() != "updated_at") o[kv.key()] = kv.value();
    }
    return bj::serialize(o);
  }
  // Throws if the answer carries no error string.
  static std::string Err(const Reply& r) { return std::string(r.body.at("error").as_string()); }

  std::string log_;
  std::shared_ptr<pg::Pool> pool_;
  std::unique_ptr<testenv::TestServer> srv_;
};

TEST_F(ReferenceTest, CreateAndPartialUpdate) {
  struct Step {
    std::string body;
    std::string want;  // the record without id and times
  };
  struct Case {
    std::string path, create, created;
    std::vector<Step> updates;
  };
  // Traced for the first action: created without description, group_name or sort_order, the answer
  // omits all three. Then sort_order 0 and description "" appear, so empty and zero values are
  // stored, while group_name null leaves that field as it was. The nulls in the next step keep ""
  // and 0 instead of clearing them. Labels behave alike: color null keeps "#f00", and "" replaces
  // it. A priority's level is always present, 0 by default.
  const Case cases[] = {
      {"/disposition-actions",
       R"({"code":"review","label":"Review"})",
       R"({"code":"review","label":"Review","requires_note":false,"is_active":true})",
       {{R"({"is_active":false})", R"({"code":"review","label":"Review","requires_note":false,"is_active":false})"},
        {R"({"sort_order":0,"description":"","group_name":null})",
         R"({"code":"review","label":"Review","description":"","requires_note":false,"sort_order":0,"is_active":false})"},
        {R"({"requires_note":true,"description":null,"sort_order":null})",
         R"({"code":"review","label":"Review","description":"","requires_note":true,"sort_order":0,"is_active":false})"}}},
      {"/disposition-actions",
       R"({"code":"file","label":"File","is_active":false,"requires_note":true,"group_name":"g","sort_order":3})",
       R"({"code":"file","label":"File","requires_note":true,"group_name":"g","sort_order":3,"is_active":false})",
       {}},
      {"/labels",
       R"({"name":"Urgent","color":"#f00"})",
       R"({"name":"Urgent","color":"#f00"})",
       {{R"({"color":null})", R"({"name":"Urgent","color":"#f00"})"},
        {R"({"color":"","name":"U"})", R"({"name":"U","color":""})"}}},
      {"/labels", R"({})", R"({"name":""})", {}},
      {"/priorities",
       R"({"name":"High"})",
       R"({"name":"High","level":0})",
       {{R"({"level":5})", R"({"name":"High","level":5})"},
        {R"({"level":0})", R"({"name":"High","level":0})"},
        {R"({})", R"({"name":"High","level":0})"}}},
      {"/institutions",
       R"({"name":"Tax Office","type":"gov","phone":"123"})",
       R"({"name":"Tax Office","type":"gov","phone":"123"})",
       {{R"({"email":"a@b.c","phone":null,"address":""})",
         R"({"name":"Tax Office","type":"gov","address":"","phone":"123","email":"a@b.c"})"}}},
  };
  // Every case creates its own record and then applies its updates in order, each building on the
  // one before.
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.path + " " + tc.create);
    auto created = Call("POST", tc.path, tc.create);
    ASSERT_EQ(created.status, 201) << bj::serialize(created.body);
    EXPECT_EQ(Fields(created), tc.created);
    std::string id(created.body.at("data").at("id").as_string());
    // lastUpdated is carried forward, so each step is compared with the step before it, not with
    // the creation time.
    std::string lastUpdated(created.body.at("data").at("updated_at").as_string());
    for (const auto& step : tc.updates) {
      SCOPED_TRACE(step.body);
      auto r = Call("PUT", tc.path + "/" + id, step.body);
      ASSERT_EQ(r.status, 200) << bj::serialize(r.body);
      EXPECT_EQ(Fields(r), step.want);
      // updated_at moves on every update, {} included.
      auto now = util::Time::ParseRfc3339(r.body.at("data").at("updated_at").as_string());
      auto before = util::Time::ParseRfc3339(lastUpdated);
      // Both times must parse as RFC 3339 before they can be compared.
      ASSERT_TRUE(now && before);
      // Only a time earlier than the previous one fails; an equal time passes.
      EXPECT_FALSE(*now < *before);
      lastUpdated = std::string(r.body.at("data").at("updated_at").as_string());
    }
  }
}

TEST_F(ReferenceTest, ListOrdersAndSearch) {
  // Two actions get a sort_order and two do not, so the list shows how the two kinds are ordered.
  // The institutions spread the search term over name, contact person and address.
  Create("/disposition-actions", R"({"code":"a","label":"Two","sort_order":2})");
  Create("/disposition-actions", R"({"code":"b","label":"Zed"})");
  Create("/disposition-actions", R"({"code":"c","label":"One","sort_order":1})");
  Create("/disposition-actions", R"({"code":"d","label":"Alpha"})");
  Create("/labels", R"({"name":"b"})");
  Create("/labels", R"({"name":"a"})");
  Create("/priorities", R"({"name":"hi","level":3})");
  Create("/priorities", R"({"name":"lo","level":1})");
  Create("/institutions", R"({"name":"Dept. of Finance","type":"gov"})");
  Create("/institutions", R"({"name":"Acme","type":"company","contact_person":"John DEPTford"})");
  Create("/institutions", R"({"name":"Bank","type":"bank","address":"Main St"})");
  Create("/institutions", R"({"name":"100% Club","type":"club"})");

  struct Case {
    std::string target, key, field;
    std::vector<std::string> want;
  };
  // Actions with a sort_order come first in that order, and the rest follow by label. Priorities
  // go by level, not name; institutions go by name. An empty search filters nothing. "dept" finds
  // a name and a contact person in any case. %25 (a "%") matches all four, so it is not taken
  // literally.
  const Case cases[] = {
      {"/disposition-actions", "actions", "label", {"One", "Two", "Alpha", "Zed"}},
      {"/labels", "labels", "name", {"a", "b"}},
      {"/priorities", "priorities", "name", {"lo", "hi"}},
      {"/institutions", "institutions", "name", {"100% Club", "Acme", "Bank", "Dept. of Finance"}},
      {"/institutions?search=", "institutions", "name", {"100% Club", "Acme", "Bank", "Dept. of Finance"}},
      {"/institutions?search=dept", "institutions", "name", {"Acme", "Dept. of Finance"}},
      {"/institutions?search=main", "institutions", "name", {"Bank"}},
      {"/institutions?search=BANK", "institutions", "name", {"Bank"}},
      {"/institutions?search=%25", "institutions", "name", {"100% Club", "Acme", "Bank", "Dept. of Finance"}},
      {"/institutions?search=nothing", "institutions", "name", {}},
      // bytes that are not UTF-8 are replaced (as in bodies), not passed to the database
      {"/institutions?search=%ff%fe", "institutions", "name", {}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.target);
    auto r = Call("GET", tc.target);
    ASSERT_EQ(r.status, 200);
    std::vector<std::string> got;
    for (const auto& row : r.body.at("data").at(tc.key).as_array()) got.emplace_back(row.at(tc.field).as_string());
    EXPECT_EQ(got, tc.want);
  }
  pool_->Query("DELETE FROM labels");
  // An empty table answers an empty array rather than null.
  EXPECT_EQ(bj::serialize(Call("GET", "/labels").body.at("data")), R"({"labels":[]})");
}

TEST_F(ReferenceTest, FailureAnswers) {
  std::string action = Create("/disposition-actions", R"({"code":"dup","label":"Dup"})");
  std::string priority = Create("/priorities", R"({"name":"p","level":1})");
  struct Case {
    std::string method, target, body;
    int status;
    std::string error;  // a prefix for database errors
  };
  // level must be a JSON integer: 1.0 is refused like 1.5 or "1". Values past the 32-bit range
  // (2147483648, -2147483649) are refused as bodies rather than passed on. A body that is not JSON
  // fails before the missing record is looked up. An unknown record on update answers 500 "record
  // not found".
  const Case cases[] = {
      {"POST", "/priorities", R"({"name":"x","level":1.5})", 400, "invalid body"},
      {"POST", "/priorities", R"({"name":"x","level":1.0})", 400, "invalid body"},
      {"POST", "/priorities", R"({"name":"x","level":"1"})", 400, "invalid body"},
      {"PUT", "/priorities/" + priority, R"({"level":2.0})", 400, "invalid body"},
      {"POST", "/priorities", R"({"name":"x","level":2147483648})", 400, "invalid body"},
      {"PUT", "/disposition-actions/" + action, R"({"sort_order":-2147483649})", 400, "invalid body"},
      {"POST", "/labels", R"({"name":5})", 400, "invalid body"},
      {"POST", "/labels", "", 400, "invalid body"},
      {"POST", "/labels", "[1]", 400, "invalid body"},
      {"POST", "/disposition-actions", R"({"code":"x","label":"x","is_active":"yes"})", 400, "invalid body"},
      {"PUT", "/institutions/" + std::string(kMissing), "{not json", 400, "invalid body"},
      {"PUT", "/labels/abc", R"({"name":"x"})", 400, "invalid id"},
      {"DELETE", "/institutions/abc", "", 400, "invalid id"},
      {"PUT", "/labels/" + std::string(kMissing), R"({"name":"x"})", 500, "record not found"},
      {"PUT", "/disposition-actions/" + std::string(kMissing), R"({})", 500, "record not found"},
      {"POST", "/disposition-actions", R"({"code":"dup","label":"Again"})", 500,
       "ERROR: duplicate key value violates unique constraint"},
      {"POST", "/labels", R"({"name":"x","color":"this colour is far too long"})", 500,
       "ERROR: value too long for type character varying(16)"},
      // text holding NUL is refused whole, not stored cut short at the NUL
      {"POST", "/labels", R"({"name":"subj\u0000hidden"})", 400, "invalid body"},
      {"POST", "/institutions", R"({"name":"Acme","type":"x\u0000y"})", 400, "invalid body"},
      {"PUT", "/priorities/" + priority, R"({"name":"p\u0000q"})", 400, "invalid body"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.method + " " + tc.target + " " + tc.body);
    auto r = Call(tc.method, tc.target, tc.body);
    EXPECT_EQ(r.status, tc.status);
    // A starts-with check, because database errors carry more text after the expected prefix.
    EXPECT_EQ(Err(r).rfind(tc.error, 0), 0u) << Err(r);
    EXPECT_EQ(r.body.at("code").as_int64(), tc.status);
    EXPECT_EQ(r.body.at("message").as_string(), "");
    // No failure answer carries a details field.
    EXPECT_FALSE(r.body.as_object().contains("details"));
  }
  // None of the refused label creates stored a row, including the over-long colour and the NUL
  // name.
  EXPECT_EQ(pool_->Query("SELECT count(*) AS n FROM labels")[0].Int("n"), 0);
}

TEST_F(ReferenceTest, DeleteAnswersBareDeleted) {
  std::string label = Create("/labels", R"({"name":"x"})");
  // Deletes answer 200 "deleted" whether or not the row exists. A label's id sent to the other
  // catalogues is no error either.
  for (const std::string& target : {"/labels/" + label, "/labels/" + std::string(kMissing), "/priorities/" + label,
                                    "/institutions/" + label, "/disposition-actions/" + label}) {
    SCOPED_TRACE(target);
    auto r = Call("DELETE", target);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(bj::serialize(r.body), R"({"message":"deleted"})");
  }
  EXPECT_EQ(pool_->Query("SELECT count(*) AS n FROM labels")[0].Int("n"), 0);
}

TEST_F(ReferenceTest, WritesNeedTheManagePermission) {
  std::string label = Create("/labels", R"({"name":"x"})");
  struct Case {
    std::string method, target, body;
  };
  const Case cases[] = {
      {"POST", "/labels", R"({"name":"y"})"},           {"PUT", "/labels/" + label, R"({"name":"y"})"},
      {"DELETE", "/labels/" + label, ""},                {"POST", "/priorities", R"({"name":"y"})"},
      {"POST", "/institutions", R"({"name":"y"})"},     {"POST", "/disposition-actions", R"({"code":"y"})"},
      {"POST", "/departments", R"({"name":"y","code":"y"})"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.method + " " + tc.target);
    // With only letters_read, every write is refused with 403, on departments as well.
    EXPECT_EQ(Call(tc.method, tc.target, tc.body, "letters_read").status, 403);
  }
  EXPECT_EQ(Call("GET", "/labels", "", "").status, 200);  // reads stay open
  // The refused writes changed nothing: the one label remains and no department was made.
  EXPECT_EQ(pool_->Query("SELECT count(*) AS n FROM labels")[0].Int("n"), 1);
  EXPECT_EQ(pool_->Query("SELECT count(*) AS n FROM departments")[0].Int("n"), 0);
}

TEST_F(ReferenceTest, GetByIDs) {
  // The repositories are used directly, with an empty context.
  auto priorities = repository::NewPriorityRepository(pool_);
  auto institutions = repository::NewInstitutionRepository(pool_);
  entities::Priority p;
  p.Name = "High";
  p.Level = 3;
  // Create fills p.ID, which the lookups below rely on.
  priorities->Create({}, p);
  entities::Institution i;
  i.Name = "Bank";
  i.Type = "bank";
  institutions->Create({}, i);
  auto missing = *crypto::Uuid::Parse(kMissing);

  // The id with no row is left out of the map instead of causing a failure.
  auto pm = priorities->GetByIDs({}, {p.ID, missing});
  ASSERT_EQ(pm.size(), 1u);
  EXPECT_EQ(pm.at(p.ID).Level, 3);
  auto im = institutions->GetByIDs({}, {i.ID, missing});
  ASSERT_EQ(im.size(), 1u);
  EXPECT_EQ(im.at(i.ID).Name, "Bank");

  // With the tables gone any query fails: an empty id list must not send one.
  pool_->Query("DROP TABLE priorities");
  pool_->Query("DROP TABLE institutions");
  EXPECT_TRUE(priorities->GetByIDs({}, {}).empty());
  EXPECT_TRUE(institutions->GetByIDs({}, {}).empty());
  // With one id, the query reaches the dropped table and the error surfaces as pg::DbError.
  EXPECT_THROW(priorities->GetByIDs({}, {missing}), pg::DbError);
}

}  // namespace
