// User dispositions, the departments' status, the dispositions views and the call-to-action block
// through the /api/v1/letters routes against PostgreSQL, wired as the server wires them.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <chrono>
#include <mutex>
#include <set>

#include "constant/constant.hpp"
#include "handler/letter_handler.hpp"
#include "logger/logger.hpp"
#include "platform/json/json.hpp"
#include "processor/activity_log_processor.hpp"
#include "processor/background_tasks.hpp"
#include "processor/letter_disposition_processor.hpp"
#include "processor/letter_number_generator.hpp"
#include "processor/letter_processor.hpp"
#include "processor/notification_processor.hpp"
#include "processor/recipient_processor.hpp"
#include "repository/letter_discussion_repository.hpp"
#include "repository/tx_manager.hpp"
#include "service/letter_service.hpp"
#include "support/standin_guards.hpp"
#include "support/standin_handlers.hpp"
#include "support/test_env.hpp"

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;
using Ids = std::vector<crypto::Uuid>;

// Counts what would be sent.
class CountingProvider : public processor::NotificationProvider {
 public:
  // Builds the letter service the way the server wires it: letter, recipient, disposition and
  // notification processors over PostgreSQL repositories, a DiscussionThreadReader for the thread,
  // and background tasks, all behind an in-process TestServer. The tests drive the disposition,
  // department-status and call-to-action routes, with the caller's user and department in headers.
  // Helpers insert departments, members, the recipients setting, letters and department rows
  // directly, so each test builds exactly the state it checks. CountingProvider only counts sends
  // under a mutex, since background tasks may send from another thread, and tests compare the
  // count before and after. TearDown stops the server and waits for background tasks before the
  // members go away.
  void CreateSubscriber(const appctx::Context&, const entities::User&) override {}
  void EnsureSubscriberExists(const appctx::Context&, const crypto::Uuid&) override {}
  void SendNotification(const appctx::Context&, const processor::NotificationPayload&) override {
    std::lock_guard lock(mu_);
    ++sent_;
  }
  // Reads under the same mutex that SendNotification locks, so a concurrent send is either fully
  // counted or not at all.
  int Sent() {
    std::lock_guard lock(mu_);
    return sent_;
  }

 private:
  std::mutex mu_;
  int sent_ = 0;
};

// Unlike the discussion fixture, this one skips inside SetUp, so the test bodies need no database
// guard.
class IncomingDispositionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testenv::HasDatabase()) GTEST_SKIP() << "no test database";
    // Log output goes into log_ for the test's duration; TearDown passes nullptr so the logger
    // stops writing into this member before the fixture is destroyed.
    logger::SetupForTest(logger::Level::Info, true, &log_);
    pool_ = testenv::FreshPool();
    auto settings = repository::NewAppSettingRepository(pool_);
    auto letterRepo = repository::NewLetterIncomingRepository(pool_);
    auto recipientRepo = repository::NewLetterIncomingRecipientRepository(pool_);
    auto activity = processor::NewActivityLogProcessor(repository::NewLetterIncomingActivityLogRepository(pool_));
    auto letters = processor::NewLetterProcessor(letterRepo, repository::NewLetterIncomingAttachmentRepository(pool_),
                                                 repository::NewPriorityRepository(pool_),
                                                 repository::NewInstitutionRepository(pool_), recipientRepo, activity);
    auto recipients =
        processor::NewRecipientProcessor(settings, repository::NewUserDepartmentRepository(pool_), recipientRepo);
    auto dispositions = processor::NewLetterDispositionProcessor(
        repository::NewLetterIncomingDispositionRepository(pool_),
        repository::NewLetterIncomingDispositionDepartmentRepository(pool_), activity, letterRepo,
        repository::NewDispositionRouteRepository(pool_));
    // The discussions array of the dispositions view is read through this reader, which shares no
    // repository instance with the rest of the wiring.
    dispositions->SetThreadReader(
        std::make_shared<processor::DiscussionThreadReader>(repository::NewLetterDiscussionRepository(pool_)));
    provider_ = std::make_shared<CountingProvider>();
    tasks_ = processor::NewBackgroundTasks();
    auto service = service::NewLetterService(letters, repository::NewTxManager(pool_),
                                             processor::NewLetterNumberGenerator(settings), recipients, activity,
                                             dispositions, processor::NewNotificationProcessor(provider_, ""), tasks_);
    router::Router r = testenv::StandInRouter(std::make_shared<testenv::StandInGuards>());
    r.letterHandler = handler::NewLetterHandler(service);
    server_ = std::make_unique<testenv::TestServer>(r.Init());
  }
  // The server is reset first so no request can queue more work. The wait then gives running
  // background tasks, such as registration notifications, up to ten seconds to finish while the
  // pool and provider still exist.
  void TearDown() override {
    server_.reset();
    if (tasks_) tasks_->WaitIdle(std::chrono::steady_clock::now() + std::chrono::seconds(10));
    logger::SetupForTest(logger::Level::Info, true, nullptr);
  }

  // The code is also cast to ltree for path, so it must be a valid label. The name is "Dept " plus
  // the code, so X gives "Dept X", which the view test reads.
  crypto::Uuid AddDepartment(const std::string& code) {
    return pool_->Query("INSERT INTO departments (name, code, path) VALUES ('Dept ' || $1, $1, $1::text::ltree) RETURNING id",
                        code)[0]
        .Uuid("id");
  }
  crypto::Uuid AddMember(const std::string& name, const crypto::Uuid& dept) {
    auto id = pool_
                  ->Query("INSERT INTO users (name, username, email, password_hash) VALUES ($1::text, $1::text, "
                          "$1::text || '@x.test', 'h') RETURNING id",
                          name)[0]
                  .Uuid("id");
    pool_->Query("INSERT INTO user_department (user_id, department_id) VALUES ($1, $2)", id, dept);
    return id;
  }
  // Writes {"department_ids":[...]} under INCOMING_LETTER_DEPARTMENT_RECIPIENTS; tests that never
  // call this run without the repeat step.
  void SetRecipientDepartments(const Ids& depts) {
    boost::json::array ids;
    for (const auto& d : depts) ids.push_back(json::FromUuid(d));
    pool_->Query("INSERT INTO app_settings (key, value) VALUES ('INCOMING_LETTER_DEPARTMENT_RECIPIENTS', $1::jsonb)",
                 json::Encode(boost::json::object{{"department_ids", ids}}));
  }
  // A letter with one "pending" department row per department, each from its own disposition by
  // the system, the rows made one second apart in the given order.
  crypto::Uuid AddLetter(const Ids& depts, const std::string& status = "new") {
    // letter_number is 'N' plus a fresh random uuid, so repeated calls do not collide, and
    // created_by is a random id that names no user.
    auto letter = pool_
                      ->Query("INSERT INTO letters_incoming (letter_number, subject, status, created_by) "
                              "VALUES ('N' || gen_random_uuid(), 'S', $1, $2) RETURNING id",
                              status, crypto::Uuid::Random())[0]
                      .Uuid("id");
    // Row i gets second i, so earlier departments get older rows; AddLetter({d1, x}) puts d1 at
    // +0s and x at +1s.
    for (std::size_t i = 0; i < depts.size(); ++i) AddRow(letter, depts[i], static_cast<int>(i));
    return letter;
  }
  // A department row from a new disposition by the system; returns the row's id.
  crypto::Uuid AddRow(const crypto::Uuid& letter, const crypto::Uuid& dept, int second,
                      const std::string& status = "pending") {
    return pool_
        ->Query("WITH d AS (INSERT INTO letter_incoming_dispositions (letter_id, department_id, notes, created_by) "
                "VALUES ($1, $3, 'auto', $3) RETURNING id) "
                "INSERT INTO letter_incoming_dispositions_department (letter_incoming_disposition_id, "
                "letter_incoming_id, department_id, status, created_at) SELECT d.id, $1, $2, $4, "
                "'2026-01-01T00:00:00Z'::timestamptz + $5::int * interval '1 second' FROM d RETURNING id",
                letter, dept, constant::SystemDepartmentID, status, second)[0]
        .Uuid("id");
  }
  // Only from_department_id and is_active matter to the call-to-action checks; the target is a
  // random id.
  void AddRoute(const crypto::Uuid& from, bool active) {
    pool_->Query("INSERT INTO disposition_routes (from_department_id, to_department_id, is_active) VALUES ($1, $2, $3)",
                 from, crypto::Uuid::Random(), active);
  }
  // Runs a count with one uuid parameter. Queries with nothing to filter on pass the letter to
  // "$1::uuid IS NOT NULL", which holds for any non-null id, so the count covers the whole table.
  std::int64_t Count(const std::string& sql, const crypto::Uuid& id) { return pool_->Query(sql, id)[0].Int(0); }

  // The department header names the department the caller acts for; the status and call-to-action
  // tests change only this header to act as another department.
  testenv::HttpResult Do(const std::string& method, const std::string& target, const crypto::Uuid& user,
                         const crypto::Uuid& dept, const std::string& body = "") {
    Headers h = {{"Authorization", "Bearer ok"}, {"X-Test-User", user.String()}, {"X-Test-Dept", dept.String()}};
    return server_->Do(method, "/api/v1/letters" + target, body, h);
  }
  // Checks the status, then returns data, or an empty object when data is missing or not an
  // object, so whole answers can be compared.
  static boost::json::object Data(const testenv::HttpResult& res, int status = 200) {
    EXPECT_EQ(res.status, status) << res.body;
    auto env = boost::json::parse(res.body).as_object();
    return env["data"].is_object() ? env["data"].as_object() : boost::json::object{};
  }
  static std::string ErrorText(const testenv::HttpResult& res) {
    return std::string(boost::json::parse(res.body).at("error").as_string());
  }
  // extra is spliced before the closing brace and so must start with a comma. For example,
  // Dispose({y}, R"(,"notes":"n")") gives {"to_department_ids":["<y>"],"notes":"n"}.
  static std::string Dispose(const Ids& to, const std::string& extra = "") {
    boost::json::array ids;
    for (const auto& d : to) ids.push_back(json::FromUuid(d));
    return R"({"to_department_ids":)" + json::Encode(ids) + extra + "}";
  }
  std::string RowStatus(const crypto::Uuid& row) {
    return pool_->Query("SELECT status FROM letter_incoming_dispositions_department WHERE id = $1", row)[0].Str(0);
  }

  std::string log_;
  std::shared_ptr<pg::Pool> pool_;
  std::shared_ptr<CountingProvider> provider_;
  std::shared_ptr<processor::BackgroundTasks> tasks_;
  std::unique_ptr<testenv::TestServer> server_;
};

// The letter is registered over HTTP with D1 as the configured recipient, then a member of X
// disposes it to Y and Z with two actions. The test checks the stored rows, the log, the repeat
// step, the notification count and the dispositions view.
TEST_F(IncomingDispositionTest, UserDispositionWithActionsAndTheRepeatStep) {
  const auto d1 = AddDepartment("D1"), office = AddDepartment("OFF"), x = AddDepartment("X"), y = AddDepartment("Y"),
             z = AddDepartment("Z");
  const auto a = AddMember("a", d1), registrar = AddMember("r", office), disposer = AddMember("x", x);
  AddMember("y", y);
  SetRecipientDepartments({d1});
  auto reg = Do("POST", "/incoming", registrar, office, R"({"subject":"Budget"})");
  ASSERT_EQ(reg.status, 201) << reg.body;
  const auto letter = *crypto::Uuid::Parse(std::string(boost::json::parse(reg.body).at("data").at("id").as_string()));
  // Registration's background work must be done so that the count taken next is final.
  ASSERT_TRUE(tasks_->WaitIdle(std::chrono::steady_clock::now() + std::chrono::seconds(10)));
  const int notifiedAtRegistration = provider_->Sent();
  // a read the letter before the disposition: the mark stays.
  ASSERT_EQ(Do("PUT", "/incoming/" + letter.String() + "/read", a, d1).status, 200);

  const auto action = pool_->Query("INSERT INTO disposition_actions (code, label) VALUES ('rev', 'Review') RETURNING id")[0]
                          .Uuid("id");
  const auto unknownAction = crypto::Uuid::Random();
  // The body also carries a random from_department and created_by. The answer still shows
  // department X and the disposer, taken from the headers, while the body's letter_id picks the
  // letter.
  const std::string body =
      Dispose({y, z}, R"(,"notes":"please","from_department":")" + crypto::Uuid::Random().String() +
                          R"(","created_by":")" + crypto::Uuid::Random().String() + R"(","letter_id":")" +
                          letter.String() + R"(","selected_actions":[{"action_id":")" + action.String() +
                          R"(","note":"by Friday"},{"action_id":")" + unknownAction.String() + R"("}])");
  // The body's letter wins over the path, which is then not read.
  auto created = Data(Do("POST", "/dispositions/not-a-uuid", disposer, x, body), 201);
  ASSERT_EQ(created["dispositions"].as_array().size(), 1u);
  auto disp = created["dispositions"].as_array()[0].as_object();
  const auto dispID = *crypto::Uuid::Parse(std::string(disp["id"].as_string()));
  EXPECT_EQ(disp["department_id"], boost::json::value(x.String()));
  EXPECT_EQ(disp["created_by"], boost::json::value(disposer.String()));
  EXPECT_EQ(disp["notes"], "please");

  // Its rows, actions and log entry.
  EXPECT_EQ(Count("SELECT count(*) FROM letter_incoming_dispositions_department WHERE letter_incoming_disposition_id = "
                  "$1 AND status = 'pending'",
                  dispID),
            2);
  // Both selected actions are stored, including the action id that names no disposition_actions
  // row.
  EXPECT_EQ(Count("SELECT count(*) FROM letter_disposition_actions WHERE disposition_id = $1", dispID), 2);
  auto log = pool_->Query("SELECT actor_user_id, target_id, context::text AS c FROM letter_incoming_activity_logs "
                          "WHERE letter_id = $1 AND target_id IS NOT NULL",
                          letter);
  ASSERT_EQ(log.Size(), 1u);
  EXPECT_EQ(log[0].Uuid("actor_user_id"), disposer);
  EXPECT_EQ(log[0].Uuid("target_id"), dispID);
  // The log context lists the new department rows under to_department_id, each with its
  // department_id and status, with Y first as in to_department_ids.
  auto ctxRows = boost::json::parse(log[0].Str("c")).at("to_department_id").as_array();
  ASSERT_EQ(ctxRows.size(), 2u);
  EXPECT_EQ(ctxRows[0].at("department_id"), boost::json::value(y.String()));
  EXPECT_EQ(ctxRows[1].at("status"), "pending");

  // The repeat: the disposer's department joins the recipients ("completed"), a keeps his one read
  // row, and the system's disposition reaches only X (D1 and the office already hold rows).
  EXPECT_EQ(Count("SELECT count(*) FROM letter_incoming_recipients WHERE letter_id = $1", letter), 3);
  EXPECT_EQ(pool_->Query("SELECT status FROM letter_incoming_recipients WHERE recipient_user_id = $1", disposer)[0].Str(0),
            "completed");
  EXPECT_EQ(Count("SELECT count(*) FROM letter_incoming_recipients WHERE read_at IS NOT NULL AND recipient_user_id = $1",
                  a),
            1);
  auto system = pool_->Query("SELECT dd.department_id FROM letter_incoming_dispositions d "
                             "JOIN letter_incoming_dispositions_department dd ON dd.letter_incoming_disposition_id = d.id "
                             "WHERE d.letter_id = $1 AND d.department_id = $2 ORDER BY d.created_at, dd.created_at",
                             letter, constant::SystemDepartmentID);
  ASSERT_EQ(system.Size(), 3u);  // D1 and the office at registration, then X
  EXPECT_EQ(system[2].Uuid(0), x);
  EXPECT_EQ(provider_->Sent(), notifiedAtRegistration);  // a disposition notifies no one

  // The view: three dispositions, oldest first; the user's one with its departments, actions and notes.
  pool_->Query("INSERT INTO disposition_notes (disposition_id, user_id, note) VALUES ($1, $2, 'seen'), ($1, NULL, 'anon')",
               dispID, a);
  // Two notes were added, one with a user and one without, to check the note's user block and its
  // absence.
  auto view = Data(Do("GET", "/dispositions/" + letter.String(), a, d1));
  auto list = view["dispositions"].as_array();
  ASSERT_EQ(list.size(), 3u);
  // The first disposition is the system's from registration; its department block comes back with
  // empty name, code and path.
  EXPECT_EQ(list[0].at("department"),
            boost::json::parse(R"({"id":"00000000-0000-0000-0000-000000000000","name":"","code":"","path":""})"));
  auto mine = list[1].as_object();
  EXPECT_EQ(mine["id"], boost::json::value(dispID.String()));
  EXPECT_EQ(mine["department"].at("name"), "Dept X");
  // Rows written by one statement share their time: no order among them is promised.
  std::set<std::string> codes;
  for (auto& d : mine["departments"].as_array()) codes.insert(std::string(d.at("department").at("code").as_string()));
  EXPECT_EQ(codes, (std::set<std::string>{"Y", "Z"}));
  auto actions = mine["actions"].as_array();
  ASSERT_EQ(actions.size(), 2u);
  // Actions come back in no promised order; the swap puts the note-less one, the unknown action,
  // first.
  if (actions[0].as_object().contains("note")) std::swap(actions[0], actions[1]);
  EXPECT_FALSE(actions[0].as_object().contains("action"));  // names no action: stored, shown bare
  EXPECT_EQ(actions[0].at("action_id"), boost::json::value(unknownAction.String()));
  EXPECT_EQ(actions[1].at("action").at("label"), "Review");
  EXPECT_EQ(actions[1].at("note"), "by Friday");
  auto notes = mine["disposition_notes"].as_array();
  ASSERT_EQ(notes.size(), 2u);
  // Notes likewise have no promised order; the swap puts the one with a user first.
  if (!notes[0].as_object().contains("user")) std::swap(notes[0], notes[1]);
  EXPECT_EQ(notes[0].at("user").at("name"), "a");
  EXPECT_TRUE(notes[0].at("user").at("department_response").is_null());
  EXPECT_FALSE(notes[0].at("user").as_object().contains("roles"));
  EXPECT_FALSE(notes[1].as_object().contains("user"));
  // With no messages yet, discussions is an empty array, not null.
  EXPECT_EQ(view["discussions"], boost::json::array());

  // The thread: a mentioned user, named twice and beside pieces that are no user, is read once.
  const std::string mentions = R"({"user_ids":[")" + disposer.String() + R"(","nope",7,")" + disposer.String() + R"("]})";
  // Two messages one second apart fix the thread order; the second has user_ids as a string, which
  // names no one.
  pool_->Query("INSERT INTO letter_incoming_discussions (letter_id, user_id, message, mentions, created_at) "
               "VALUES ($1, $2, 'hello', $3::jsonb, now()), "
               "($1, $2, 'again', '{\"user_ids\":\"x\"}'::jsonb, now() + interval '1 second')",
               letter, a, mentions);
  auto thread = Data(Do("GET", "/dispositions/" + letter.String(), a, d1))["discussions"].as_array();
  ASSERT_EQ(thread.size(), 2u);
  EXPECT_EQ(thread[0].at("user").at("name"), "a");
  auto& mentioned = thread[0].at("mentioned_users").as_array();
  ASSERT_FALSE(mentioned.empty());
  // The doubled disposer id resolves to the disposer, and "nope" and 7 are skipped.
  EXPECT_EQ(mentioned[0].at("id"), boost::json::value(disposer.String()));
  // An unknown letter gives empty arrays for both keys rather than an error.
  EXPECT_EQ(Data(Do("GET", "/dispositions/" + crypto::Uuid::Random().String(), a, d1)),
            boost::json::parse(R"({"dispositions":[],"discussions":[]})"));
}

// Disposing twice from X to Y must add no recipient rows and no second system row for X; Y gets
// one row per disposition.
TEST_F(IncomingDispositionTest, SecondDispositionDuplicatesNothing) {
  const auto d1 = AddDepartment("D1"), x = AddDepartment("X"), y = AddDepartment("Y");
  AddMember("a", d1);
  const auto disposer = AddMember("x", x);
  SetRecipientDepartments({d1});
  const auto letter = AddLetter({d1});
  const std::string path = "/dispositions/" + letter.String();
  ASSERT_EQ(Do("POST", path, disposer, x, Dispose({y})).status, 201);
  ASSERT_EQ(Do("PUT", "/incoming/" + letter.String() + "/read", disposer, x).status, 200);
  // read_at is kept as text, so any change from the second disposition would show in the string
  // comparison.
  const auto readAt = pool_->Query("SELECT read_at FROM letter_incoming_recipients WHERE recipient_user_id = $1", disposer);
  ASSERT_EQ(Do("POST", path, disposer, x, Dispose({y})).status, 201);

  // a and x keep one row each, x's read mark unchanged; X got one system row, Y two user rows.
  EXPECT_EQ(Count("SELECT count(*) FROM letter_incoming_recipients WHERE letter_id = $1", letter), 2);
  auto after = pool_->Query("SELECT read_at FROM letter_incoming_recipients WHERE recipient_user_id = $1", disposer);
  ASSERT_EQ(after.Size(), 1u);
  EXPECT_EQ(after[0].Str(0), readAt[0].Str(0));
  // d1 has its AddLetter row, x has the system row added by the first disposition's repeat step,
  // and y has one row per disposition.
  auto perDept = pool_->Query("SELECT department_id, count(*) FROM letter_incoming_dispositions_department "
                              "WHERE letter_incoming_id = $1 GROUP BY department_id",
                              letter);
  std::map<crypto::Uuid, std::int64_t> n;
  for (auto row : perDept) n[row.Uuid(0)] = row.Int(1);
  EXPECT_EQ(n[d1], 1);
  EXPECT_EQ(n[x], 1);
  EXPECT_EQ(n[y], 2);
  // The second disposition turned X's pending system row into "dispositioned".
  EXPECT_EQ(Count("SELECT count(*) FROM letter_incoming_dispositions_department WHERE letter_incoming_id = $1 "
                  "AND status = 'dispositioned'",
                  letter),
            1);
}

// The trigger makes every insert into letter_incoming_recipients raise, so the repeat step fails.
// The test expects the 500 to carry the trigger's message and nothing of the disposition to
// remain.
TEST_F(IncomingDispositionTest, AFailedRepeatStepStoresNothing) {
  const auto d1 = AddDepartment("D1"), x = AddDepartment("X"), y = AddDepartment("Y");
  AddMember("a", d1);
  const auto disposer = AddMember("x", x);
  SetRecipientDepartments({d1});
  const auto letter = AddLetter({d1, x});
  // The function and trigger are created in this test's fresh pool, so other tests never see them.
  pool_->Query("CREATE FUNCTION fail_recipients() RETURNS trigger LANGUAGE plpgsql AS "
               "$$BEGIN RAISE EXCEPTION 'recipients refused'; END$$");
  pool_->Query("CREATE TRIGGER fail_recipients BEFORE INSERT ON letter_incoming_recipients "
               "FOR EACH ROW EXECUTE FUNCTION fail_recipients()");

  auto res = Do("POST", "/dispositions/" + letter.String(), disposer, x,
                Dispose({y}, R"(,"selected_actions":[{"action_id":")" + crypto::Uuid::Random().String() + R"("}])"));
  EXPECT_EQ(res.status, 500);
  EXPECT_NE(ErrorText(res).find("recipients refused"), std::string::npos) << res.body;
  // Only AddLetter's two system dispositions remain, and X's row stays pending, although a
  // successful disposition from X marks it dispositioned.
  EXPECT_EQ(Count("SELECT count(*) FROM letter_incoming_dispositions WHERE letter_id = $1", letter), 2);
  EXPECT_EQ(Count("SELECT count(*) FROM letter_incoming_dispositions_department WHERE letter_incoming_id = $1 "
                  "AND status = 'pending'",
                  letter),
            2);
  EXPECT_EQ(Count("SELECT count(*) FROM letter_disposition_actions WHERE $1::uuid IS NOT NULL", letter), 0);
  EXPECT_EQ(Count("SELECT count(*) FROM letter_incoming_activity_logs WHERE letter_id = $1", letter), 0);
}

// Without the recipients setting there is no repeat step. The letter comes from the path when the
// body has no letter_id, and malformed or missing letters are refused without writes.
TEST_F(IncomingDispositionTest, TheLetterComesFromTheBodyOrThePath) {
  const auto x = AddDepartment("X"), y = AddDepartment("Y");
  const auto disposer = AddMember("x", x);
  const auto letter = AddLetter({x});
  // No setting: no repeat step.
  auto byPath = Data(Do("POST", "/dispositions/" + letter.String(), disposer, x, Dispose({y})), 201);
  EXPECT_EQ(byPath["dispositions"].as_array()[0].at("letter_id"), boost::json::value(letter.String()));

  auto bad = Do("POST", "/dispositions/abc", disposer, x, Dispose({y}));
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(ErrorText(bad), "invalid letter_id");
  // Each body fails at decoding, so the error names the body even though the path id is malformed
  // too: a non-object body, or a non-uuid letter_id, created_by or target department.
  for (const char* body : {"[]", R"({"letter_id":"x"})", R"({"created_by":"x"})", R"({"to_department_ids":["x"]})"}) {
    EXPECT_EQ(ErrorText(Do("POST", "/dispositions/abc", disposer, x, body)), "invalid request body") << body;
  }

  const auto before = Count("SELECT count(*) FROM letter_incoming_dispositions WHERE $1::uuid IS NOT NULL", letter);
  auto missing = Do("POST", "/dispositions/" + crypto::Uuid::Random().String(), disposer, x, Dispose({y}));
  EXPECT_EQ(missing.status, 500);
  EXPECT_EQ(ErrorText(missing), "record not found");
  // A soft-deleted letter is reported the same as one that does not exist.
  pool_->Query("UPDATE letters_incoming SET deleted_at = now() WHERE id = $1", letter);
  EXPECT_EQ(ErrorText(Do("POST", "/dispositions/" + letter.String(), disposer, x, Dispose({y}))), "record not found");
  EXPECT_EQ(Count("SELECT count(*) FROM letter_incoming_dispositions WHERE $1::uuid IS NOT NULL", letter), before);
  // The pending row was not touched by the refused dispositions.
  EXPECT_EQ(Count("SELECT count(*) FROM letter_incoming_dispositions_department WHERE letter_incoming_id = $1 "
                  "AND status = 'dispositioned'",
                  letter),
            1);
}

// Y holds two rows, one from AddLetter and one from AddRow at second 5, and Z holds one. The
// status route validates the status, updates the caller department's rows that are not
// dispositioned, and answers with the oldest row it updated. It also logs, and completes the
// letter once no row is pending.
TEST_F(IncomingDispositionTest, StatusUpdatesAndCompletion) {
  const auto y = AddDepartment("Y"), z = AddDepartment("Z");
  const auto me = AddMember("y", y);
  const auto letter = AddLetter({y, z});
  const auto second = AddRow(letter, y, 5);  // a second row of Y, newer
  const auto first = pool_->Query("SELECT id FROM letter_incoming_dispositions_department WHERE department_id = $1 "
                                  "ORDER BY created_at LIMIT 1",
                                  y)[0]
                         .Uuid(0);
  const std::string path = "/dispositions/" + letter.String() + "/status";

  // Status matching is case-sensitive: "READ", "done" and "" are all refused with an error
  // mentioning status.
  for (const char* status : {"READ", "done", ""}) {
    auto bad = Do("PUT", path, me, y, std::string(R"({"status":")") + status + R"("})");
    EXPECT_EQ(bad.status, 400) << status;
    EXPECT_NE(ErrorText(bad).find("status"), std::string::npos);
  }
  EXPECT_EQ(Do("PUT", path, me, y, "{}").status, 400);
  // A non-uuid letter_incoming_id in the body fails decoding before any status logic runs.
  EXPECT_EQ(ErrorText(Do("PUT", path, me, y, R"({"status":"read","letter_incoming_id":"x"})")), "invalid request body");
  // None of the refusals changed a row or wrote a log.
  EXPECT_EQ(RowStatus(first), "pending");
  EXPECT_EQ(Count("SELECT count(*) FROM letter_incoming_activity_logs WHERE letter_id = $1", letter), 0);

  // Both of Y's rows are read; the answer is the older one.
  auto read = Data(Do("PUT", path, me, y, R"({"status":"read","notes":"on it"})"));
  EXPECT_EQ(read["id"], boost::json::value(first.String()));
  EXPECT_EQ(read["status"], "read");
  EXPECT_EQ(read["notes"], "auto");  // the disposition's notes
  EXPECT_EQ(read["from_department_id"], boost::json::value(constant::SystemDepartmentID.String()));
  EXPECT_EQ(read["from_department"].at("id"), boost::json::value(crypto::Uuid().String()));
  EXPECT_EQ(read["to_department"].at("code"), "Y");
  EXPECT_EQ(read["letter"].at("attachments"), boost::json::array());
  EXPECT_TRUE(read.contains("read_at"));
  EXPECT_EQ(RowStatus(second), "read");
  EXPECT_EQ(pool_->Query("SELECT status FROM letters_incoming WHERE id = $1", letter)[0].Str(0), "new");  // Z pending
  auto log = pool_->Query("SELECT action_type, to_status, context::text AS c FROM letter_incoming_activity_logs "
                          "WHERE letter_id = $1",
                          letter);
  ASSERT_EQ(log.Size(), 1u);
  EXPECT_EQ(log[0].Str("action_type"), "disposition_status_update");
  // The context is compared as text, so the exact jsonb spacing is part of the expectation.
  EXPECT_EQ(log[0].Str("c"), R"({"status": "read"})");

  // A row passed on keeps its state; the other takes the update.
  pool_->Query("UPDATE letter_incoming_dispositions_department SET status = 'dispositioned' WHERE id = $1", first);
  auto done = Data(Do("PUT", path, me, y, R"({"status":"completed"})"));
  EXPECT_EQ(done["id"], boost::json::value(second.String()));
  // Completing sets read_at to the completion time, so the two fields match.
  EXPECT_EQ(done["read_at"], done["completed_at"]);
  EXPECT_EQ(RowStatus(first), "dispositioned");
  // All passed on: the oldest takes it.
  pool_->Query("UPDATE letter_incoming_dispositions_department SET status = 'dispositioned' WHERE department_id = $1", y);
  // With every row of Y dispositioned, the oldest row is still updated, here back to pending,
  // while the newer one keeps its state.
  EXPECT_EQ(Data(Do("PUT", path, me, y, R"({"status":"pending"})"))["id"], boost::json::value(first.String()));
  EXPECT_EQ(RowStatus(first), "pending");
  EXPECT_EQ(RowStatus(second), "dispositioned");

  // Z completes: no row is pending once Y's is read again, and the letter is completed.
  const auto zMember = AddMember("z", z);
  ASSERT_EQ(Do("PUT", path, zMember, z, R"({"status":"completed"})").status, 200);
  // Y's first row is still pending, so the letter stays new.
  EXPECT_EQ(pool_->Query("SELECT status FROM letters_incoming WHERE id = $1", letter)[0].Str(0), "new");
  ASSERT_EQ(Do("PUT", path, me, y, R"({"status":"read"})").status, 200);
  // With Y's row read, no row is pending, so the letter becomes completed although Y never
  // completed.
  EXPECT_EQ(pool_->Query("SELECT status FROM letters_incoming WHERE id = $1", letter)[0].Str(0), "completed");

  // A department without rows, and the status list.
  auto none = Do("PUT", path, me, AddDepartment("N"), R"({"status":"read"})");
  // A department with no rows for the letter gets 500 record not found.
  EXPECT_EQ(none.status, 500);
  EXPECT_EQ(ErrorText(none), "record not found");
  auto statusList = Data(Do("GET", "/dispositions/" + letter.String() + "/department/status", me, y));
  ASSERT_EQ(statusList["dispositions"].as_array().size(), 3u);
  // The list covers all three rows of the letter across departments, not only the caller's. The
  // limit equals the number returned when no paging is asked.
  EXPECT_EQ(statusList["dispositions"].as_array()[0].at("id"), boost::json::value(second.String()));  // newest first
  EXPECT_EQ(statusList["pagination"], boost::json::parse(R"({"total_count":3,"page":1,"limit":3,"total_pages":1})"));
  auto empty = Data(Do("GET", "/dispositions/" + crypto::Uuid::Random().String() + "/department/status", me, y));
  // An unknown letter gives null dispositions, total 0 and limit 0, yet total_pages 1.
  EXPECT_EQ(empty, boost::json::parse(
                       R"({"dispositions":null,"pagination":{"total_count":0,"page":1,"limit":0,"total_pages":1}})"));
  EXPECT_EQ(ErrorText(Do("GET", "/dispositions/x/department/status", me, y)), "invalid letter_id");
}

// The answer offers update_status while Y has a pending row, and adds create_disposition only with
// an active route out of Y. It offers nothing once the rows are read, for a department without
// rows, or on a closed letter.
TEST_F(IncomingDispositionTest, CallToAction) {
  const auto y = AddDepartment("Y");
  const auto me = AddMember("y", y);
  const auto letter = AddLetter({y});
  const auto newer = AddRow(letter, y, 5);
  (void)newer;
  // disposition_id must be the oldest row's disposition, from AddLetter, not the newer one from
  // AddRow.
  const auto oldestDisposition = pool_
                                     ->Query("SELECT letter_incoming_disposition_id FROM "
                                             "letter_incoming_dispositions_department WHERE letter_incoming_id = $1 "
                                             "ORDER BY created_at LIMIT 1",
                                             letter)[0]
                                     .Uuid(0);
  const std::string path = "/incoming/cta/" + letter.String();
  // Collects the action types in answer order, so the expected vectors also fix their order.
  auto types = [](boost::json::object& cta) {
    std::vector<std::string> out;
    for (auto& a : cta["actions"].as_array()) out.emplace_back(a.at("type").as_string());
    return out;
  };

  auto cta = Data(Do("GET", path, me, y));
  EXPECT_EQ(types(cta), std::vector<std::string>{"update_status"});  // no route
  EXPECT_EQ(cta["disposition_id"], boost::json::value(oldestDisposition.String()));
  EXPECT_EQ(cta["current_status"], "pending");
  EXPECT_EQ(cta["message"], "");
  EXPECT_EQ(cta["actions"].as_array()[0].at("path"),
            boost::json::value("/api/v1/letters/dispositions/" + letter.String() + "/status"));

  AddRoute(y, /*active=*/false);
  cta = Data(Do("GET", path, me, y));
  EXPECT_EQ(types(cta), std::vector<std::string>{"update_status"});  // an inactive route offers nothing
  AddRoute(y, /*active=*/true);
  cta = Data(Do("GET", path, me, y));
  // One inactive and one active route leave from Y, and create_disposition still appears once,
  // ahead of update_status.
  EXPECT_EQ(types(cta), (std::vector<std::string>{"create_disposition", "update_status"}));  // once each
  EXPECT_EQ(cta["actions"].as_array()[0], boost::json::parse(R"({"type":"create_disposition","label":"Disposisi","path":"/api/v1/letters/dispositions/)" +
                                                             letter.String() +
                                                             R"(","method":"POST","description":"Create a new disposition for this letter"})"));

  // With no pending row, the block carries neither disposition_id nor current_status, and its
  // message is empty.
  pool_->Query("UPDATE letter_incoming_dispositions_department SET status = 'read' WHERE letter_incoming_id = $1", letter);
  cta = Data(Do("GET", path, me, y));
  EXPECT_EQ(cta, boost::json::parse(R"({"letter_incoming_id":")" + letter.String() + R"(","actions":[],"message":""})"));
  // A department without rows gets an explanatory message in a normal answer, not an error status.
  EXPECT_EQ(Data(Do("GET", path, me, AddDepartment("N")))["message"], "Your department is not a recipient of this letter");
  // Both completed and archived close the letter to actions even though Y still holds rows, and
  // disposition_id is then left out.
  for (const char* closed : {"completed", "archived"}) {
    pool_->Query("UPDATE letters_incoming SET status = $2 WHERE id = $1", letter, std::string(closed));
    cta = Data(Do("GET", path, me, y));
    EXPECT_EQ(cta["message"], "Letter is no longer accepting actions") << closed;
    EXPECT_EQ(cta["actions"], boost::json::array());
    EXPECT_FALSE(cta.contains("disposition_id"));
  }
  // An unknown letter gives 500 record not found, and a malformed id gives invalid letter_id.
  auto missing = Do("GET", "/incoming/cta/" + crypto::Uuid::Random().String(), me, y);
  EXPECT_EQ(missing.status, 500);
  EXPECT_EQ(ErrorText(missing), "record not found");
  EXPECT_EQ(ErrorText(Do("GET", "/incoming/cta/nope", me, y)), "invalid letter_id");
}

}  // namespace
