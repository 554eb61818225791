// Approval-flow administration through HTTP against a real PostgreSQL: creation with its step
// rules, reads by id and by department, update, activation, deactivation, cloning, deletion, the
// list with its paging and filters, and the permission on writes.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <algorithm>
#include <set>
#include <tuple>

#include "handler/admin_approval_flow_handler.hpp"
#include "repository/approval_flow_repository.hpp"
#include "repository/approval_flow_step_repository.hpp"
#include "repository/tx_manager.hpp"
#include "service/approval_flow_service.hpp"
#include "support/standin_guards.hpp"
#include "support/test_env.hpp"

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;
using Strings = std::vector<std::string>;
const Headers kAdmin = {{"Authorization", "Bearer ok"}, {"X-Test-Perms", "approval_flows_manage"}};
const Headers kStaff = {{"Authorization", "Bearer ok"}, {"X-Test-Perms", "letters_read"}};
const std::string kBase = "/api/v1/setting/approval-flows";

class ApprovalFlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testenv::HasDatabase()) GTEST_SKIP() << "needs the throw-away database";
    // FreshPool is called per test, and later counts assume each test starts from an empty
    // approval_flows table.
    pool_ = testenv::FreshPool(pg::PoolSettings{.max_idle = 4, .max_open = 8});
    service_ = service::NewApprovalFlowService(repository::NewApprovalFlowRepository(pool_),
                                               repository::NewApprovalFlowStepRepository(pool_),
                                               repository::NewTxManager(pool_));
    router::Router r;
    r.authMiddleware = std::make_shared<testenv::StandInGuards>();
    r.adminApprovalFlowHandler = handler::NewAdminApprovalFlowHandler(service_);
    server_ = std::make_unique<testenv::TestServer>(r.Init());

    // The fixture ids are kept as text so they can be pasted into request bodies and compared with
    // JSON strings.
    dept_ = Insert("INSERT INTO departments (name, code, path) VALUES ('Finance', 'FIN', 'FIN') RETURNING id");
    otherDept_ = Insert("INSERT INTO departments (name, code, path) VALUES ('Legal', 'LEG', 'LEG') RETURNING id");
    role_ = Insert("INSERT INTO roles (name, code) VALUES ('Head', 'head') RETURNING id");
    user_ = Insert(
        "INSERT INTO users (name, username, email, password_hash) "
        "VALUES ('Dewi', 'dewi', 'dewi@example.com', 'x') RETURNING id");
  }

  // Returns the "id" column of the first row, so each SQL given must end in RETURNING id and yield
  // a row.
  std::string Insert(const std::string& sql) { return pool_->Query(sql)[0].Str("id"); }

  testenv::HttpResult Do(const std::string& method, const std::string& path, const std::string& body = "",
                         const Headers& headers = kAdmin) {
    return server_->Do(method, kBase + path, body, headers);
  }
  static boost::json::value Parse(const testenv::HttpResult& r) { return boost::json::parse(r.body); }
  // The error envelope the routes answer with: the error text, an empty message, and the status
  // repeated as code.
  static boost::json::value Error(const std::string& text, int code) {
    return boost::json::value{{"error", text}, {"message", ""}, {"code", code}};
  }
  // Keys keep the answer's order, so comparing them checks both which fields appear and their
  // order.
  static Strings Keys(const boost::json::value& v) {
    Strings out;
    for (const auto& kv : v.as_object()) out.emplace_back(kv.key());
    return out;
  }
  static Strings StepIDs(const boost::json::value& flow) {
    Strings out;
    for (const auto& s : flow.at("steps").as_array()) out.emplace_back(s.at("id").as_string());
    return out;
  }
  // The table name is concatenated into the SQL; only fixed names from these tests are passed.
  std::int64_t Count(const std::string& table) {
    return pool_->Query("SELECT count(*) AS n FROM " + table)[0].Int("n");
  }

  // A flow body of the department with one role step and one user step.
  std::string Body(const std::string& dept, const std::string& name, bool active) {
    // The user step leaves out parallel_group and required. The first test shows them stored as
    // group 1 and required false.
    return R"({"department_id":")" + dept + R"(","name":")" + name + R"(","description":"Two signatures",)" +
           R"("is_active":)" + (active ? "true" : "false") + R"(,"steps":[)" +
           R"({"step_order":1,"parallel_group":2,"approver_role_id":")" + role_ + R"(","required":true},)" +
           R"({"step_order":1,"approver_user_id":")" + user_ + R"("}]})";
  }
  // Creates a flow through the route and returns its answer.
  boost::json::value Create(const std::string& dept, const std::string& name, bool active) {
    // EXPECT, not ASSERT, because ASSERT cannot return from a function with a value. A failed
    // create still records the failure, and at("data") then throws.
    auto res = Do("POST", "", Body(dept, name, active));
    EXPECT_EQ(res.status, 201) << res.body;
    return Parse(res).at("data");
  }

  std::shared_ptr<pg::Pool> pool_;
  std::shared_ptr<handler::ApprovalFlowService> service_;
  std::unique_ptr<testenv::TestServer> server_;
  std::string dept_, otherDept_, role_, user_;
};

TEST_F(ApprovalFlowTest, CreateAnswersTheStoredFlowWithItsRelations) {
  auto res = Do("POST", "", Body(dept_, "Payments", true));
  ASSERT_EQ(res.status, 201) << res.body;
  auto env = Parse(res);
  // The success envelope also carries errors as null.
  EXPECT_EQ(env.at("success"), true);
  EXPECT_TRUE(env.at("errors").is_null());
  auto flow = env.at("data");
  EXPECT_EQ(Keys(flow), (Strings{"id", "department_id", "department", "name", "description", "is_active", "steps",
                                 "created_at", "updated_at"}));
  // The nested department shows only its id and name values; code and path come back empty.
  EXPECT_EQ(flow.at("department"),
            (boost::json::value{{"id", dept_}, {"name", "Finance"}, {"code", ""}, {"path", ""}}));
  EXPECT_EQ(flow.at("description"), "Two signatures");
  EXPECT_EQ(flow.at("is_active"), true);

  // Loaded by step_order, then parallel_group: the user step (group 0 stored as 1) comes first.
  const auto& steps = flow.at("steps").as_array();
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(Keys(steps[0]), (Strings{"id", "step_order", "parallel_group", "approver_user_id", "approver_user",
                                     "required", "created_at", "updated_at"}));
  EXPECT_EQ(steps[0].at("parallel_group"), 1);
  EXPECT_EQ(steps[0].at("required"), false);
  // The nested user answer is compared whole, its default is_active, timestamps and null
  // department included.
  EXPECT_EQ(steps[0].at("approver_user"),
            (boost::json::value{{"id", user_},
                                {"name", "Dewi"},
                                {"email", "dewi@example.com"},
                                {"is_active", false},
                                {"created_at", "0001-01-01T00:00:00Z"},
                                {"updated_at", "0001-01-01T00:00:00Z"},
                                {"department_response", nullptr}}));
  EXPECT_EQ(Keys(steps[1]), (Strings{"id", "step_order", "parallel_group", "approver_role_id", "approver_role",
                                     "required", "created_at", "updated_at"}));
  EXPECT_EQ(steps[1].at("parallel_group"), 2);
  EXPECT_EQ(steps[1].at("required"), true);
  EXPECT_EQ(steps[1].at("approver_role"), (boost::json::value{{"id", role_}, {"name", "Head"}, {"code", ""}}));

  // The answer is what a later read gives; a false required flag is stored as false.
  auto got = Do("GET", "/" + std::string(flow.at("id").as_string()), "", kStaff);
  // The read uses staff headers, so a reader without the write permission sees the same flow.
  ASSERT_EQ(got.status, 200) << got.body;
  EXPECT_EQ(Parse(got).at("data"), flow);
  // Exactly one row has required false: the user step, whose body gave no required flag.
  EXPECT_EQ(pool_->Query("SELECT count(*) AS n FROM approval_flow_steps WHERE NOT required")[0].Int("n"), 1);
}

TEST_F(ApprovalFlowTest, FlowWithoutDescriptionDepartmentOrStepsLeavesThoseKeysOut) {
  // A flow written outside the routes, of a department that does not exist and without steps.
  auto id = Insert("INSERT INTO approval_flows (department_id, name) VALUES (gen_random_uuid(), 'Bare') RETURNING id");
  // The read finds the flow even though its department row does not exist.
  auto res = Do("GET", "/" + id);
  ASSERT_EQ(res.status, 200) << res.body;
  // Absent description, department and steps are left out entirely, not sent as null or empty.
  EXPECT_EQ(Keys(Parse(res).at("data")),
            (Strings{"id", "department_id", "name", "is_active", "created_at", "updated_at"}));
}

TEST_F(ApprovalFlowTest, StepRulesAndBindingFailuresWriteNothing) {
  const std::string role = R"("approver_role_id":")" + role_ + R"(")";
  const std::string user = R"("approver_user_id":")" + user_ + R"(")";
  const std::string head = R"({"department_id":")" + dept_ + R"(","name":"F","steps":)";
  struct Case {
    std::string body, error;
  };
  // Step numbers in messages are 1-based array positions, and the first bad step is reported. In
  // the fifth case step 2 has both approvers and step 3 neither, so step 2 is named. A null
  // element counts as a step without an approver. Type, uuid and range failures all read "invalid
  // body".
  const Case cases[] = {
      {head + "[]}", "at least one approval step is required"},
      {R"({"department_id":")" + dept_ + R"(","name":"F"})", "at least one approval step is required"},
      {head + "null}", "at least one approval step is required"},
      {head + "[{\"step_order\":1},{" + role + "},{" + role + "," + user + "}]}",
       "step 1 must have either approver_role_id or approver_user_id"},
      {head + "[{" + user + "},{" + role + "," + user + "},{\"step_order\":3}]}",
       "step 2 cannot have both approver_role_id and approver_user_id"},
      {head + "[{" + role + "},null]}", "step 2 must have either approver_role_id or approver_user_id"},
      {head + R"([{"approver_role_id":"not-a-uuid"}]})", "invalid body"},
      {head + "[{" + role + R"(,"step_order":1.5}]})", "invalid body"},
      {R"({"department_id":"xyz","name":"F","steps":[{)" + role + "}]}", "invalid body"},
      {head + "[{" + role + R"(,"required":"yes"}]})", "invalid body"},
      // beyond the 32-bit columns: refused by the binding, not by the database
      {head + "[{" + role + R"(,"step_order":3000000000}]})", "invalid body"},
      {head + "[{" + role + R"(,"parallel_group":-2147483649}]})", "invalid body"},
      {"not json", "invalid body"},
      {"", "invalid body"},
  };
  auto existing = Create(dept_, "Existing", true);
  std::string existingID(existing.at("id").as_string());
  // Each body goes to both create and update of an existing flow, checking that both routes apply
  // the same rules.
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.body);
    auto res = Do("POST", "", tc.body);
    EXPECT_EQ(res.status, 400);
    EXPECT_EQ(Parse(res), Error(tc.error, 400));
    res = Do("PUT", "/" + existingID, tc.body);
    EXPECT_EQ(res.status, 400);
    EXPECT_EQ(Parse(res), Error(tc.error, 400));
  }
  // One flow, the pre-existing one, remains. Its step ids are unchanged, so no refused update
  // replaced its steps.
  EXPECT_EQ(Count("approval_flows"), 1);
  EXPECT_EQ(StepIDs(Parse(Do("GET", "/" + existingID)).at("data")), StepIDs(existing));

  // Path identifiers.
  for (auto [method, path, error] : {std::tuple{"GET", "/nope", "invalid id"},
                                     {"PUT", "/nope", "invalid id"},
                                     {"DELETE", "/nope", "invalid id"},
                                     {"POST", "/nope/activate", "invalid id"},
                                     {"POST", "/nope/deactivate", "invalid id"},
                                     {"POST", "/nope/clone", "invalid id"},
                                     {"GET", "/department/nope", "invalid department_id"}}) {
    // A valid body is sent, so only the bad path id can cause the 400.
    auto res = Do(method, path, Body(dept_, "X", true));
    EXPECT_EQ(res.status, 400) << method << " " << path;
    EXPECT_EQ(Parse(res), Error(error, 400)) << method << " " << path;
  }
}

TEST_F(ApprovalFlowTest, StepWithoutApproverReachingTheServiceRollsTheFlowBack) {
  // The service is called directly, so the step check done at the route is bypassed. The second
  // step reaches the service with neither approver.
  contract::ApprovalFlowRequest req;
  req.DepartmentID = *crypto::Uuid::Parse(dept_);
  req.Name = "Half";
  req.IsActive = true;
  req.Steps = {contract::ApprovalFlowStepRequest{1, 1, crypto::Uuid::Parse(role_), std::nullopt, true},
               contract::ApprovalFlowStepRequest{2, 1, std::nullopt, std::nullopt, true}};
  try {
    service_->CreateApprovalFlow(appctx::Context{}, req);
    FAIL() << "expected unsupported data";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "unsupported data");
  }
  // Neither the flow nor its valid first step remains, so both inserts were undone together.
  EXPECT_EQ(Count("approval_flows"), 0);
  EXPECT_EQ(Count("approval_flow_steps"), 0);

  // The same on update: the stored flow and its steps stay as they were.
  auto flow = Create(dept_, "Kept", true);
  // The stored flow is compared whole after the refused update: name, active flag, steps and
  // updated_at are unchanged.
  req.IsActive = false;
  EXPECT_THROW(service_->UpdateApprovalFlow(appctx::Context{}, *crypto::Uuid::Parse(std::string(flow.at("id").as_string())), req),
               std::exception);
  auto after = Parse(Do("GET", "/" + std::string(flow.at("id").as_string()))).at("data");
  EXPECT_EQ(after, flow);
}

TEST_F(ApprovalFlowTest, DepartmentLookupFollowsActivation) {
  auto inactive = Create(dept_, "Draft", false);
  auto lookup = [&](const std::string& dept) { return Do("GET", "/department/" + dept, "", kStaff); };

  // An inactive flow is not the department's flow.
  EXPECT_EQ(inactive.at("is_active"), false);
  auto res = lookup(dept_);
  // With no active flow, the department lookup answers 500 "record not found", not 404.
  EXPECT_EQ(res.status, 500);
  EXPECT_EQ(Parse(res), Error("record not found", 500));

  // Activation: fresh copies of the same steps.
  std::string id(inactive.at("id").as_string());
  // Activation replaces the steps with new rows, so the ids differ while each field's presence and
  // value match step for step.
  res = Do("POST", "/" + id + "/activate");
  ASSERT_EQ(res.status, 200) << res.body;
  auto active = Parse(res).at("data");
  EXPECT_EQ(active.at("is_active"), true);
  EXPECT_EQ(active.at("name"), "Draft");
  EXPECT_EQ(active.at("description"), "Two signatures");
  ASSERT_EQ(active.at("steps").as_array().size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const auto& before = inactive.at("steps").as_array()[i].as_object();
    const auto& now = active.at("steps").as_array()[i].as_object();
    EXPECT_NE(before.at("id"), now.at("id"));
    for (const char* key : {"step_order", "parallel_group", "approver_role_id", "approver_user_id", "required"}) {
      EXPECT_EQ(before.if_contains(key) != nullptr, now.if_contains(key) != nullptr) << key;
      if (before.if_contains(key)) {
        EXPECT_EQ(before.at(key), now.at(key)) << key;
      }
    }
  }
  res = lookup(dept_);
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_EQ(Parse(res).at("data").at("id"), id.c_str());

  // With two active flows the lower id wins, whichever was made first.
  auto second = Create(dept_, "Second", true);
  // The lower id is the smaller of the two UUID strings; creation order does not decide.
  std::string lower = std::min(id, std::string(second.at("id").as_string()));
  EXPECT_EQ(Parse(lookup(dept_)).at("data").at("id"), lower.c_str());

  // Deactivating both: no flow for the department any more; new step ids again.
  for (const auto& f : {id, std::string(second.at("id").as_string())}) {
    // Deactivation also writes new step rows; none of the ids read before appear after.
    auto before = StepIDs(Parse(Do("GET", "/" + f)).at("data"));
    res = Do("POST", "/" + f + "/deactivate");
    ASSERT_EQ(res.status, 200) << res.body;
    auto data = Parse(res).at("data");
    EXPECT_EQ(data.at("is_active"), false);
    for (const auto& s : StepIDs(data)) EXPECT_EQ(std::count(before.begin(), before.end(), s), 0);
  }
  EXPECT_EQ(Parse(lookup(dept_)), Error("record not found", 500));
  // The replaced steps are gone, not left beside the new ones.
  EXPECT_EQ(Count("approval_flow_steps"), 4);

  for (const char* op : {"/activate", "/deactivate"}) {
    // An unknown id fails with the same 500 "record not found" on both operations.
    res = Do("POST", "/00000000-0000-0000-0000-000000000001" + std::string(op));
    EXPECT_EQ(Parse(res), Error("record not found", 500)) << op;
  }
}

TEST_F(ApprovalFlowTest, UpdateKeepsUnsetColumnsAndReplacesSteps) {
  auto flow = Create(dept_, "Payments", true);
  std::string id(flow.at("id").as_string());
  // The all-zero department id and the empty name count as unset and keep the stored values. An
  // absent description is kept too, but an absent is_active is written as false.
  auto res = Do("PUT", "/" + id,
                R"({"department_id":"00000000-0000-0000-0000-000000000000","name":"","steps":[{"step_order":5,)"
                R"("parallel_group":0,"approver_role_id":")" + role_ + R"(","required":true}]})");
  ASSERT_EQ(res.status, 200) << res.body;
  auto data = Parse(res).at("data");
  EXPECT_EQ(data.at("name"), "Payments");
  EXPECT_EQ(data.at("department_id"), dept_.c_str());
  EXPECT_EQ(data.at("description"), "Two signatures");
  EXPECT_EQ(data.at("is_active"), false);  // absent means false
  ASSERT_EQ(data.at("steps").as_array().size(), 1u);
  EXPECT_EQ(data.at("steps").as_array()[0].at("step_order"), 5);
  // A parallel_group of 0 is stored as 1, as on create.
  EXPECT_EQ(data.at("steps").as_array()[0].at("parallel_group"), 1);
  // Old steps are deleted, not kept beside the new one: one row in total.
  EXPECT_EQ(Count("approval_flow_steps"), 1);
  EXPECT_GT(util::Time::ParseRfc3339(std::string(data.at("updated_at").as_string()))->unix_nanos,
            util::Time::ParseRfc3339(std::string(flow.at("updated_at").as_string()))->unix_nanos);

  // Given values are written, an empty description included.
  res = Do("PUT", "/" + id,
           R"({"department_id":")" + otherDept_ + R"(","name":"Contracts","description":"","is_active":true,)"
           R"("steps":[{"step_order":1,"approver_user_id":")" + user_ + R"("}]})");
  ASSERT_EQ(res.status, 200) << res.body;
  data = Parse(res).at("data");
  EXPECT_EQ(data.at("name"), "Contracts");
  EXPECT_EQ(data.at("department").at("name"), "Legal");
  EXPECT_EQ(data.at("description"), "");
  EXPECT_EQ(data.at("is_active"), true);

  // Updating an unknown id answers 500 and does not create a row.
  res = Do("PUT", "/00000000-0000-0000-0000-000000000001", Body(dept_, "X", true));
  EXPECT_EQ(Parse(res), Error("record not found", 500));
  EXPECT_EQ(Count("approval_flows"), 1);
}

TEST_F(ApprovalFlowTest, CloneCopiesStepsIntoANewInactiveFlow) {
  auto source = Create(dept_, "Payments", true);
  std::string id(source.at("id").as_string());
  // The clone takes its department and name from the body and copies the description, but not the
  // active flag.
  auto res = Do("POST", "/" + id + "/clone", R"({"department_id":")" + otherDept_ + R"(","name":"Copy"})");
  ASSERT_EQ(res.status, 201) << res.body;
  auto copy = Parse(res).at("data");
  EXPECT_NE(copy.at("id"), source.at("id"));
  EXPECT_EQ(copy.at("department_id"), otherDept_.c_str());
  EXPECT_EQ(copy.at("name"), "Copy");
  EXPECT_EQ(copy.at("description"), "Two signatures");
  EXPECT_EQ(copy.at("is_active"), false);
  auto a = StepIDs(source), b = StepIDs(copy);
  ASSERT_EQ(b.size(), 2u);
  // The copy's steps are new rows; none shares an id with the source's steps.
  EXPECT_TRUE(std::set<std::string>(a.begin(), a.end()) != std::set<std::string>(b.begin(), b.end()));
  for (const auto& s : b) EXPECT_EQ(std::count(a.begin(), a.end(), s), 0);
  // The source is untouched.
  EXPECT_EQ(Parse(Do("GET", "/" + id)).at("data"), source);

  res = Do("POST", "/00000000-0000-0000-0000-000000000001/clone", R"({"name":"Copy"})");
  EXPECT_EQ(Parse(res), Error("record not found", 500));
  // A number where a department id is expected is a binding error, and no third flow is made.
  res = Do("POST", "/" + id + "/clone", R"({"department_id":7})");
  EXPECT_EQ(Parse(res), Error("invalid body", 400));
  EXPECT_EQ(Count("approval_flows"), 2);
}

TEST_F(ApprovalFlowTest, DeleteRemovesOnlyTheFlowRow) {
  auto flow = Create(dept_, "Payments", true);
  std::string id(flow.at("id").as_string());
  // A delete of an id that no longer exists still answers 200 with the same message.
  for (int i = 0; i < 2; ++i) {  // the second time nothing matches: still deleted
    auto res = Do("DELETE", "/" + id);
    ASSERT_EQ(res.status, 200) << res.body;
    EXPECT_EQ(Parse(res), (boost::json::value{{"message", "approval flow deleted"}}));
  }
  EXPECT_EQ(Count("approval_flows"), 0);
  // Both step rows remain after the flow row is gone.
  EXPECT_EQ(Count("approval_flow_steps"), 2);
  EXPECT_EQ(Parse(Do("GET", "/" + id)), Error("record not found", 500));
}

TEST_F(ApprovalFlowTest, ListPagesAndFilters) {
  // Created oldest first; listed newest first.
  Create(dept_, "A", true);
  // B is the inactive flow; C belongs to the Legal department.
  Create(dept_, "B", false);
  Create(otherDept_, "C", true);
  // Spreads created_at by name: A gets +1, B +2 and C +3 minutes, so newest first is C, B, A.
  pool_->Query("UPDATE approval_flows SET created_at = now() + (ascii(name) - 64) * interval '1 minute'");

  auto names = [](const boost::json::value& data) {
    Strings out;
    for (const auto& f : data.at("items").as_array()) out.emplace_back(f.at("name").as_string());
    return out;
  };
  struct Case {
    std::string query;
    Strings names;
    std::int64_t total;
  };
  // Total counts every row the filters match, whatever the page. A zero, non-numeric or
  // overflowing limit gives no items. A negative limit lists all and ignores the page. A bad or
  // zero page acts as page 1. A bad department id and an is_active other than exact "true"/"false"
  // filter nothing.
  const Case cases[] = {
      {"", {"C", "B", "A"}, 3},
      {"?limit=2", {"C", "B"}, 3},
      {"?limit=2&page=2", {"A"}, 3},
      {"?limit=2&page=9", {}, 3},
      {"?limit=0", {}, 3},
      {"?limit=-1&page=3", {"C", "B", "A"}, 3},
      {"?limit=1&page=abc", {"C"}, 3},
      {"?limit=1&page=0", {"C"}, 3},
      {"?limit=x", {}, 3},
      {"?limit=1&page=99999999999999999999", {}, 3},
      {"?department_id=" + dept_, {"B", "A"}, 2},
      {"?department_id=bad", {"C", "B", "A"}, 3},
      {"?is_active=true", {"C", "A"}, 2},
      {"?is_active=false&department_id=" + dept_, {"B"}, 1},
      {"?is_active=TRUE", {"C", "B", "A"}, 3},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.query);
    auto res = Do("GET", tc.query, "", kStaff);
    ASSERT_EQ(res.status, 200) << res.body;
    auto data = Parse(res).at("data");
    EXPECT_EQ(Keys(data), (Strings{"items", "total"}));
    EXPECT_TRUE(data.at("items").is_array());
    EXPECT_EQ(names(data), tc.names);
    EXPECT_EQ(data.at("total"), tc.total);
  }

  // Items carry the approver ids but not the role or user records.
  auto item = Parse(Do("GET", "?limit=1")).at("data").at("items").as_array()[0];
  // The newest flow, C, is the Legal one. List items carry department records but only approver
  // ids.
  EXPECT_EQ(item.at("department").at("name"), "Legal");
  for (const auto& s : item.at("steps").as_array()) {
    EXPECT_TRUE(s.as_object().contains("approver_role_id") || s.as_object().contains("approver_user_id"));
    EXPECT_FALSE(s.as_object().contains("approver_role"));
    EXPECT_FALSE(s.as_object().contains("approver_user"));
  }
}

TEST_F(ApprovalFlowTest, WritesNeedThePermissionReadsDoNot) {
  auto flow = Create(dept_, "Payments", true);
  std::string id(flow.at("id").as_string());
  const std::string clone = R"({"department_id":")" + dept_ + R"(","name":"Copy"})";
  // Each write with the reader's permission answers 403, with a body that would otherwise be
  // valid.
  for (auto [method, path, body] : {std::tuple{"POST", std::string(""), Body(dept_, "X", true)},
                                    {"PUT", "/" + id, Body(dept_, "X", true)},
                                    {"DELETE", "/" + id, std::string()},
                                    {"POST", "/" + id + "/activate", std::string()},
                                    {"POST", "/" + id + "/deactivate", std::string()},
                                    {"POST", "/" + id + "/clone", clone}}) {
    EXPECT_EQ(Do(method, path, body, kStaff).status, 403) << method << " " << path;
  }
  for (const auto& path : {std::string(""), "/" + id, "/department/" + dept_}) {
    EXPECT_EQ(Do("GET", path, "", kStaff).status, 200) << path;
  }
  // A request without credentials answers 401 before any permission check.
  EXPECT_EQ(Do("GET", "", "", {}).status, 401);
  // The refused writes left the flow exactly as created.
  EXPECT_EQ(Parse(Do("GET", "/" + id)).at("data"), flow);
}

}  // namespace
