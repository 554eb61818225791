// Registering an incoming letter through POST /api/v1/letters/incoming against PostgreSQL, with
// an in-process notification back end.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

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
#include "repository/tx_manager.hpp"
#include "service/letter_service.hpp"
#include "support/standin_guards.hpp"
#include "support/standin_handlers.hpp"
#include "support/test_env.hpp"

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// The delivery back end: records what would be sent; fails every trigger when told to.
class RecordingProvider : public processor::NotificationProvider {
 public:
  void CreateSubscriber(const appctx::Context&, const entities::User&) override {}
  void EnsureSubscriberExists(const appctx::Context&, const crypto::Uuid&) override {}
  // Called from notification background tasks, so all state is touched under mu_. It flags
  // contextLeaked_ if the context still carries a user ID or a transaction. When fail_ is set it
  // throws before recording, so failed triggers never show up in Sent().
  void SendNotification(const appctx::Context& ctx, const processor::NotificationPayload& p) override {
    std::lock_guard lock(mu_);
    if (ctx.Value(appctx::kUserID).has_value() || ctx.Tx()) contextLeaked_ = true;
    if (fail_) throw util::Error("failed to send notification: request was not successful, status code 503, down");
    sent_.push_back(p);
  }
  void Fail(bool f) {
    std::lock_guard lock(mu_);
    fail_ = f;
  }
  // Returns a copy taken under the lock, so a test can iterate it while background tasks might
  // still append.
  std::vector<processor::NotificationPayload> Sent() {
    std::lock_guard lock(mu_);
    return sent_;
  }
  // Once set, the flag is never cleared for the life of this provider; Start creates a new one per
  // run.
  bool ContextLeaked() {
    std::lock_guard lock(mu_);
    return contextLeaked_;
  }

 private:
  // Guards fail_, contextLeaked_ and sent_, which the server's background tasks and the test
  // thread both reach.
  std::mutex mu_;
  bool fail_ = false;
  bool contextLeaked_ = false;
  std::vector<processor::NotificationPayload> sent_;
};

// Every Post sends this ID as X-Test-User, and tests compare created_by, uploaded_by and
// actor_user_id against it.
const crypto::Uuid kCaller = *crypto::Uuid::Parse("6b1c5f0e-2f4a-4c1e-9d3b-0a1b2c3d4e5f");

// Each test builds the full stack on a new pool: repositories, processors, the letter service, a
// router and an HTTP test server. It then drives the stack only through HTTP and checks the
// database, the captured log and the recording provider.
class IncomingRegistrationTest : public ::testing::Test {
 protected:
  // Must run after REQUIRE_DB and before any Post or database helper, since it creates pool_ and
  // server_. Tests expect each Start to begin from empty tables, so the first generated number is
  // TVRI0001.
  void Start(pg::PoolSettings settings = {}) {
    // Logger output goes into log_ from here until TearDown detaches it by passing nullptr.
    logger::SetupForTest(logger::Level::Info, true, &log_);
    pool_ = testenv::FreshPool(settings);
    // One settings repository is shared by the number generator and the recipient processor; both
    // read app_settings.
    auto settingsRepo = repository::NewAppSettingRepository(pool_);
    auto activity = processor::NewActivityLogProcessor(repository::NewLetterIncomingActivityLogRepository(pool_));
    auto letters = processor::NewLetterProcessor(
        repository::NewLetterIncomingRepository(pool_), repository::NewLetterIncomingAttachmentRepository(pool_),
        repository::NewPriorityRepository(pool_), repository::NewInstitutionRepository(pool_));
    auto recipients = processor::NewRecipientProcessor(settingsRepo, repository::NewUserDepartmentRepository(pool_),
                                                       repository::NewLetterIncomingRecipientRepository(pool_));
    auto dispositions = processor::NewLetterDispositionProcessor(
        repository::NewLetterIncomingDispositionRepository(pool_),
        repository::NewLetterIncomingDispositionDepartmentRepository(pool_), activity);
    // Kept as a member so tests can switch failures on and read what was sent.
    provider_ = std::make_shared<RecordingProvider>();
    // The same task runner goes to the service and stays with the fixture, so Finish and TearDown
    // can wait for queued notification work.
    tasks_ = processor::NewBackgroundTasks();
    auto service = service::NewLetterService(letters, repository::NewTxManager(pool_),
                                             processor::NewLetterNumberGenerator(settingsRepo), recipients, activity,
                                             dispositions, processor::NewNotificationProcessor(provider_, ""), tasks_);
    // The /letters group also needs the outgoing-letter handler: stand-ins fill the others.
    router::Router r = testenv::StandInRouter(std::make_shared<testenv::StandInGuards>());
    r.letterHandler = handler::NewLetterHandler(service);
    // The server serves the built routes until server_ is reset.
    server_ = std::make_unique<testenv::TestServer>(r.Init());
  }
  // Waits for the notification tasks and stops the server, so that the captured log is complete.
  void Finish() {
    // Waiting before stopping means Sent() and log_ already hold every trigger's outcome when the
    // test checks them; the test fails if work is still pending after ten seconds.
    ASSERT_TRUE(tasks_->WaitIdle(std::chrono::steady_clock::now() + std::chrono::seconds(10)));
    server_.reset();
  }
  // Can run more than once: DefaultRecipientRules calls it between cases. It also runs after
  // skipped tests, where Start never ran, hence the null check on tasks_.
  void TearDown() override {
    server_.reset();
    if (tasks_) tasks_->WaitIdle(std::chrono::steady_clock::now() + std::chrono::seconds(10));
    logger::SetupForTest(logger::Level::Info, true, nullptr);
  }

  // X-Test-Dept is added only for a non-empty dept, so passing "" models a caller without a
  // department.
  testenv::HttpResult Post(const std::string& body, const std::string& dept = "") {
    Headers h = {{"Authorization", "Bearer ok"}, {"X-Test-User", kCaller.String()}};
    if (!dept.empty()) h.emplace_back("X-Test-Dept", dept);
    return server_->Do("POST", "/api/v1/letters/incoming", body, h);
  }
  // Reads column 0 of row 0 as an integer; meant for single-row count(*) queries.
  std::int64_t Count(const std::string& sql) { return pool_->Query(sql)[0].Int(0); }
  // The name is reused for name and username, and becomes the local part of the email; the
  // generated id is returned.
  crypto::Uuid AddUser(const std::string& name) {
    return pool_
        ->Query("INSERT INTO users (name, username, email, password_hash) VALUES ($1::text, $1::text, $1::text || '@x.test', 'h') "
                "RETURNING id",
                name)[0]
        .Uuid("id");
  }
  // With removed=true, removed_at is set to now; tests expect such a membership never to yield a
  // recipient. Otherwise removed_at is NULL.
  void AddMember(const crypto::Uuid& user, const crypto::Uuid& dept, bool removed = false) {
    pool_->Query("INSERT INTO user_department (user_id, department_id, removed_at) VALUES ($1, $2, $3)", user, dept,
                 removed ? std::optional<util::Time>(util::Time::Now()) : std::nullopt);
  }
  // Stores the recipient setting in the object form {"department_ids": [...]}, the form
  // DefaultRecipientRules shows is accepted without a warning.
  void SetRecipientDepartments(const std::vector<crypto::Uuid>& depts) {
    boost::json::array ids;
    for (const auto& d : depts) ids.push_back(json::FromUuid(d));
    pool_->Query("INSERT INTO app_settings (key, value) VALUES ('INCOMING_LETTER_DEPARTMENT_RECIPIENTS', $1::jsonb)",
                 json::Encode(boost::json::object{{"department_ids", ids}}));
  }
  // Messages of the captured JSON log lines that start with the prefix.
  std::vector<std::string> LogMessages(const std::string& prefix) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < log_.size()) {
      // If the last line has no trailing newline, e is npos, so substr takes the rest and pos
      // jumps to the end. For example, "a\nb" yields the lines "a" and "b".
      auto e = log_.find('\n', pos);
      auto line = log_.substr(pos, e - pos);
      pos = e == std::string::npos ? log_.size() : e + 1;
      if (line.empty()) continue;
      // Every non-empty line must be a JSON object with a string msg; anything else makes parse or
      // as_object throw.
      auto v = boost::json::parse(line).as_object();
      std::string msg(v["msg"].as_string());
      // rfind with start 0 matches only at the beginning, so this is a starts-with test.
      if (msg.rfind(prefix, 0) == 0) out.push_back(msg);
    }
    return out;
  }

  // Cleared between cases in DefaultRecipientRules so each case's log checks see only its own
  // output.
  std::string log_;
  std::shared_ptr<pg::Pool> pool_;
  std::shared_ptr<RecordingProvider> provider_;
  std::shared_ptr<processor::BackgroundTasks> tasks_;
  std::unique_ptr<testenv::TestServer> server_;
};

// Expands to a bare if statement, so it must be used as a statement; GTEST_SKIP returns from the
// test body.
#define REQUIRE_DB() \
  if (!testenv::HasDatabase()) GTEST_SKIP() << "no test database"

// With no setting row and an empty body, a letter is still created, but it has no recipients,
// disposition or notifications.
TEST_F(IncomingRegistrationTest, EmptyBodyRegistersABareLetter) {
  REQUIRE_DB();
  Start();
  auto res = Post("{}");
  ASSERT_EQ(res.status, 201) << res.body;
  auto env = boost::json::parse(res.body).as_object();
  EXPECT_EQ(env["success"], true);
  EXPECT_TRUE(env["errors"].is_null());
  auto data = env["data"].as_object();
  EXPECT_EQ(data["letter_number"], "TVRI0001");
  EXPECT_EQ(data["subject"], "");
  // An absent received_date goes out as the zero time, and the database keeps it as zero too.
  EXPECT_EQ(data["received_date"], "0001-01-01T00:00:00Z");
  EXPECT_EQ(data["status"], "new");
  EXPECT_EQ(data["created_by"], boost::json::value(kCaller.String()));
  EXPECT_EQ(data["attachments"], boost::json::array());
  EXPECT_EQ(data["is_read"], false);
  // Unset optional fields are left out of the response, not sent as null.
  for (const char* absent : {"reference_number", "description", "priority", "sender_institution", "due_date"}) {
    EXPECT_FALSE(data.contains(absent)) << absent;
  }

  auto stored = pool_->Query("SELECT received_date FROM letters_incoming WHERE id = $1",
                             *crypto::Uuid::Parse(std::string(data["id"].as_string())));
  ASSERT_EQ(stored.Size(), 1u);
  EXPECT_TRUE(stored[0].Time("received_date").IsZero());
  EXPECT_EQ(Count("SELECT count(*) FROM letter_incoming_recipients"), 0);
  EXPECT_EQ(Count("SELECT count(*) FROM letter_incoming_dispositions"), 0);
  auto logs = pool_->Query("SELECT action_type, actor_user_id, context::text AS c FROM letter_incoming_activity_logs");
  ASSERT_EQ(logs.Size(), 1u);
  EXPECT_EQ(logs[0].Str("action_type"), "letter.created");
  EXPECT_EQ(logs[0].Uuid("actor_user_id"), kCaller);
  // Comparing parsed JSON makes key order and spacing from the ::text cast irrelevant.
  EXPECT_EQ(boost::json::parse(logs[0].Str("c")), boost::json::parse(R"({"letter_number":"TVRI0001"})"));
  Finish();
  // Checked only after Finish, so a late background send could not slip in afterwards.
  EXPECT_TRUE(provider_->Sent().empty());
}

TEST_F(IncomingRegistrationTest, FullRegistrationOnAOneConnectionPool) {
  REQUIRE_DB();
  // One connection: the reference look-ups must not wait for the connection the transaction holds.
  Start(pg::PoolSettings{1, 1, 0});
  // A and B are named by the setting; own goes out as the caller's department through X-Test-Dept.
  const auto deptA = crypto::Uuid::Random(), deptB = crypto::Uuid::Random(), own = crypto::Uuid::Random();
  const auto u1 = AddUser("u1"), u2 = AddUser("u2"), u3 = AddUser("u3"), u4 = AddUser("u4"), u5 = AddUser("u5"),
             gone = AddUser("gone");
  AddMember(u1, deptA);
  AddMember(u2, deptA);
  AddMember(u2, deptB);  // a second membership adds no second row
  AddMember(u3, deptB);
  AddMember(u4, own);
  AddMember(u5, own);
  // gone's membership of A is removed, so the five recipients below exclude gone.
  AddMember(gone, deptA, /*removed=*/true);
  SetRecipientDepartments({deptA, deptB});
  auto priority = pool_->Query("INSERT INTO priorities (name, level) VALUES ('Urgent', 1) RETURNING id")[0].Uuid("id");
  auto inst = pool_->Query(
                       "INSERT INTO institutions (name, type, email) VALUES ('Dinas <Kota>', 'gov', 'a@b.c') "
                       "RETURNING id")[0]
                  .Uuid("id");

  // The client-supplied letter_number MINE-1 is not used; the response still carries the generated
  // TVRI0001.
  boost::json::object body{
      {"letter_number", "MINE-1"},
      {"reference_number", "REF/7"},
      {"subject", "Rapat & anggaran"},
      {"description", "d"},
      {"priority_id", priority.String()},
      {"sender_institution_id", inst.String()},
      {"received_date", "2024-05-01T10:00:00+07:00"},
      {"due_date", "2024-05-08T00:00:00Z"},
      {"attachments", boost::json::array{
                          boost::json::object{{"file_url", "http://s/a.pdf"}, {"file_name", "a.pdf"}, {"file_type", "pdf"}},
                          boost::json::object{{"file_url", "http://s/b.doc"}, {"file_name", "b.doc"}, {"file_type", "doc"}},
                      }}};
  auto res = Post(json::Encode(body), own.String());
  ASSERT_EQ(res.status, 201) << res.body;
  EXPECT_NE(res.body.find(R"(Rapat \u0026 anggaran)"), std::string::npos);
  auto data = boost::json::parse(res.body).as_object()["data"].as_object();
  const auto letterID = *crypto::Uuid::Parse(std::string(data["id"].as_string()));
  EXPECT_EQ(data["letter_number"], "TVRI0001");
  EXPECT_EQ(data["reference_number"], "REF/7");
  EXPECT_EQ(data["priority"].as_object()["name"], "Urgent");
  EXPECT_EQ(data["priority"].as_object()["id"], boost::json::value(priority.String()));
  EXPECT_EQ(data["sender_institution"].as_object()["name"], "Dinas <Kota>");
  EXPECT_EQ(data["sender_institution"].as_object()["email"], "a@b.c");
  // Compared as instants: 10:00 at +07:00 is 03:00Z, whatever offset the response uses.
  EXPECT_TRUE(util::Time::ParseRfc3339(std::string(data["received_date"].as_string()))
                  ->SameInstant(*util::Time::ParseRfc3339("2024-05-01T03:00:00Z")));
  std::set<std::string> names;
  for (const auto& a : data["attachments"].as_array()) {
    names.insert(std::string(a.as_object().at("file_name").as_string()));
    // uploaded_by is not in the response, but the query below shows both rows store the caller.
    EXPECT_FALSE(a.as_object().contains("uploaded_by"));
  }
  EXPECT_EQ(names, (std::set<std::string>{"a.pdf", "b.doc"}));
  EXPECT_EQ(Count("SELECT count(*) FROM letter_incoming_attachments WHERE uploaded_by = '" + kCaller.String() + "'"), 2);

  // Recipients: one per user; the caller's department members are completed at one instant.
  struct Rec {
    crypto::Uuid dept;
    std::string status;
    // same comes from IS NOT DISTINCT FROM, so it is true when both timestamps are equal or both
    // are NULL.
    bool read, completed, same;
  };
  std::map<crypto::Uuid, Rec> recs;
  for (auto row : pool_->Query(
           "SELECT recipient_user_id, recipient_department_id, status, read_at IS NOT NULL AS r, "
           "completed_at IS NOT NULL AS c, read_at IS NOT DISTINCT FROM completed_at AS s "
           "FROM letter_incoming_recipients WHERE letter_id = $1",
           letterID)) {
    // emplace returns false for a repeated user, which catches a second row for u2, a member of
    // both A and B.
    EXPECT_TRUE(recs.emplace(row.Uuid("recipient_user_id"),
                             Rec{row.Uuid("recipient_department_id"), row.Str("status"), row.Bool("r"), row.Bool("c"),
                                 row.Bool("s")})
                    .second);
  }
  // Five rows: u1, u2 and u3 from the setting's departments, plus u4 and u5 from the caller's
  // department.
  ASSERT_EQ(recs.size(), 5u);
  // u2's department is not checked, since it may be either A or B.
  for (const auto& u : {u1, u2, u3}) {
    EXPECT_EQ(recs[u].status, "new");
    EXPECT_FALSE(recs[u].read || recs[u].completed);
  }
  for (const auto& u : {u4, u5}) {
    EXPECT_EQ(recs[u].status, "completed");
    EXPECT_EQ(recs[u].dept, own);
    EXPECT_TRUE(recs[u].read && recs[u].completed && recs[u].same);
  }
  EXPECT_EQ(recs[u1].dept, deptA);
  EXPECT_EQ(recs[u3].dept, deptB);

  // One system disposition with one pending row per distinct recipient department.
  auto disp = pool_->Query("SELECT id, department_id, created_by, notes FROM letter_incoming_dispositions "
                           "WHERE letter_id = $1",
                           letterID);
  ASSERT_EQ(disp.Size(), 1u);
  // The disposition belongs to the system department and user, not to the caller.
  EXPECT_EQ(disp[0].Uuid("department_id"), constant::SystemDepartmentID);
  EXPECT_EQ(disp[0].Uuid("created_by"), constant::SystemUserID);
  EXPECT_TRUE(disp[0].IsNull("notes"));
  // A multiset keeps duplicates, so a repeated department row would fail the comparison; A, B and
  // own once each match department_count 3.
  std::multiset<crypto::Uuid> rowDepts;
  for (auto row : pool_->Query("SELECT department_id, status, letter_incoming_id FROM "
                               "letter_incoming_dispositions_department WHERE letter_incoming_disposition_id = $1",
                               disp[0].Uuid("id"))) {
    rowDepts.insert(row.Uuid("department_id"));
    EXPECT_EQ(row.Str("status"), "pending");
    EXPECT_EQ(row.Uuid("letter_incoming_id"), letterID);
  }
  EXPECT_EQ(rowDepts, (std::multiset<crypto::Uuid>{deptA, deptB, own}));

  // Both log rows.
  std::map<std::string, boost::json::value> logs;
  for (auto row : pool_->Query("SELECT action_type, actor_user_id, context::text AS c FROM "
                               "letter_incoming_activity_logs WHERE letter_id = $1",
                               letterID)) {
    // Keyed by action type, so a duplicate type would overwrite; the size check counts distinct
    // types only.
    logs[row.Str("action_type")] = boost::json::parse(row.Str("c"));
    if (row.Str("action_type") == "disposition.created") {
      EXPECT_EQ(row.Uuid("actor_user_id"), constant::SystemUserID);
    }
  }
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_EQ(logs["letter.created"], boost::json::parse(R"({"letter_number":"TVRI0001"})"));
  EXPECT_EQ(logs["disposition.created"], boost::json::parse(R"({"department_count":3})"));

  // One trigger per recipient not completed, after the answer, on a fresh context.
  Finish();
  auto sent = provider_->Sent();
  std::set<crypto::Uuid> notified;
  for (const auto& p : sent) {
    notified.insert(p.RecipientID);
    EXPECT_EQ(p.EventName, "notification-dashbpard");
    // Body is "<institution name>: <subject>", and the url ends with the letter ID.
    EXPECT_EQ(boost::json::value(p.Data),
              (boost::json::object{{"body", "Dinas <Kota>: Rapat & anggaran"},
                                   {"subject", "Surat Masuk"},
                                   {"url", "/en/apps/surat-menyurat/masuk-detail/" + letterID.String()}}));
  }
  // Three triggers: u1, u2 and u3. The completed u4 and u5 get none.
  EXPECT_EQ(sent.size(), 3u);
  EXPECT_EQ(notified, (std::set<crypto::Uuid>{u1, u2, u3}));
  // No trigger saw the request's user ID or an open transaction.
  EXPECT_FALSE(provider_->ContextLeaked());
}

TEST_F(IncomingRegistrationTest, DefaultRecipientRules) {
  REQUIRE_DB();
  // Departments: A and B may be named by the setting; "own" is the caller's.
  struct Case {
    const char* name;
    const char* setting;  // value of the recipient setting; nullptr: no row. "A", "B", "own" are replaced.
    bool callerHasDept;
    std::map<std::string, std::string> want;  // user -> "<dept>/<status>"
    std::set<std::string> dispositionDepts;   // department rows of the system disposition
    bool warns;                               // a warning names the setting
  };
  // A missing or malformed setting gives no recipients and a warning naming the key; an empty list
  // gives none, silently. A named caller department appears once, as completed. A caller without a
  // department turns own into an ordinary new recipient.
  const Case cases[] = {
      {"setting missing", nullptr, true, {}, {}, true},
      {"setting empty", R"({"department_ids": []})", true, {}, {}, false},
      {"one bad element", R"({"department_ids": ["A", "nope"]})", true, {}, {}, true},
      {"bare list", R"(["A"])", true, {}, {}, true},
      {"two departments and the caller's",
       R"({"department_ids": ["A", "B"]})",
       true,
       {{"a1", "A/new"}, {"b1", "B/new"}, {"o1", "own/completed"}},
       {"A", "B", "own"},
       false},
      {"caller's department also named", R"({"department_ids": ["own", "A"]})", true,
       {{"a1", "A/new"}, {"o1", "own/completed"}}, {"A", "own"}, false},
      {"caller without a department", R"({"department_ids": ["A", "own"]})", false,
       {{"a1", "A/new"}, {"o1", "own/new"}}, {"A", "own"}, false},
      {"no active member", R"({"department_ids": ["B"]})", false, {}, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case rebuilds the fixture and clears log_ so it starts from an empty database and an
    // empty log.
    TearDown();
    log_.clear();
    Start();
    // Fresh random IDs per case; names map back through deptName and userName so expectations can
    // use A, B and own.
    std::map<std::string, crypto::Uuid> depts{
        {"A", crypto::Uuid::Random()}, {"B", crypto::Uuid::Random()}, {"own", crypto::Uuid::Random()}};
    std::map<crypto::Uuid, std::string> deptName, userName;
    for (const auto& [n, id] : depts) deptName[id] = n;
    const auto a1 = AddUser("a1"), b1 = AddUser("b1"), o1 = AddUser("o1");
    userName = {{a1, "a1"}, {b1, "b1"}, {o1, "o1"}};
    AddMember(a1, depts["A"]);
    // Only the "no active member" case removes b1, leaving B with nobody to receive.
    AddMember(b1, depts["B"], /*removed=*/std::string(c.name) == "no active member");
    AddMember(o1, depts["own"]);
    if (c.setting) {
      std::string v = c.setting;
      for (const auto& [n, id] : depts) {
        // Replaces each quoted placeholder with the quoted UUID, searching from the start each
        // time. This ends because UUID text holds no quotes. For example, ["A", "nope"] becomes
        // ["<uuid of A>", "nope"], keeping the bad element.
        for (auto pos = v.find("\"" + n + "\""); pos != std::string::npos; pos = v.find("\"" + n + "\""))
          v.replace(pos, n.size() + 2, "\"" + id.String() + "\"");
      }
      pool_->Query("INSERT INTO app_settings (key, value) VALUES ('INCOMING_LETTER_DEPARTMENT_RECIPIENTS', $1::jsonb)",
                   v);
    }

    auto res = Post(R"({"subject": "S"})", c.callerHasDept ? depts["own"].String() : "");
    ASSERT_EQ(res.status, 201) << res.body;
    const auto letterID =
        *crypto::Uuid::Parse(std::string(boost::json::parse(res.body).at("data").at("id").as_string()));

    std::map<std::string, std::string> got;
    for (auto row : pool_->Query("SELECT recipient_user_id, recipient_department_id, status, "
                                 "read_at IS NOT NULL AND read_at = completed_at AS marked, "
                                 "read_at IS NULL AND completed_at IS NULL AS unmarked "
                                 "FROM letter_incoming_recipients WHERE letter_id = $1",
                                 letterID)) {
      const std::string status = row.Str("status");
      // A completed row must have read_at equal to a non-null completed_at; any other status must
      // have both NULL.
      EXPECT_TRUE(status == "completed" ? row.Bool("marked") : row.Bool("unmarked")) << status;
      EXPECT_TRUE(got.emplace(userName[row.Uuid("recipient_user_id")],
                              deptName[row.Uuid("recipient_department_id")] + "/" + status)
                      .second);
    }
    EXPECT_EQ(got, c.want);

    std::set<std::string> rowDepts;
    for (auto row : pool_->Query("SELECT department_id FROM letter_incoming_dispositions_department "
                                 "WHERE letter_incoming_id = $1",
                                 letterID)) {
      // insert().second fails on a repeated department row for the letter.
      EXPECT_TRUE(rowDepts.insert(deptName[row.Uuid("department_id")]).second);
    }
    EXPECT_EQ(rowDepts, c.dispositionDepts);
    // A disposition and its log row exist only when at least one recipient was created.
    EXPECT_EQ(Count("SELECT count(*) FROM letter_incoming_dispositions"), c.want.empty() ? 0 : 1);
    EXPECT_EQ(Count("SELECT count(*) FROM letter_incoming_activity_logs WHERE action_type = 'letter.created'"), 1);
    EXPECT_EQ(Count("SELECT count(*) FROM letter_incoming_activity_logs WHERE action_type = 'disposition.created'"),
              c.want.empty() ? 0 : 1);
    Finish();
    // Searches the whole captured log text for the key, so any line naming the setting counts as a
    // warning.
    EXPECT_EQ(log_.find("INCOMING_LETTER_DEPARTMENT_RECIPIENTS") != std::string::npos, c.warns);

    // Recipients not yet completed are notified; without a sender institution the body is the
    // subject after a colon and a blank.
    std::set<std::string> notified;
    for (const auto& p : provider_->Sent()) {
      notified.insert(userName[p.RecipientID]);
      // With no sender institution, the body is ": " followed by the subject.
      EXPECT_EQ(p.Data.at("body"), ": S");
    }
    std::set<std::string> wantNotified;
    for (const auto& [u, v] : c.want)
      if (v.ends_with("/new")) wantNotified.insert(u);
    EXPECT_EQ(notified, wantNotified);
  }
}

// Every malformed body gets the same generic 400 envelope. Since not even an app_settings row
// appears, the number generator never ran.
TEST_F(IncomingRegistrationTest, MalformedBodiesAnswer400AndStoreNothing) {
  REQUIRE_DB();
  Start();
  const char* bodies[] = {
      "",
      "not json",
      "[]",
      R"("text")",
      R"({"subject": 5})",
      R"({"priority_id": "abc"})",
      R"({"sender_institution_id": 12})",
      R"({"received_date": "2024-13-01T00:00:00Z"})",
      R"({"due_date": "tomorrow"})",
      R"({"attachments": {}})",
      R"({"attachments": [1]})",
      R"({"attachments": [{"file_url": false}]})",
  };
  for (const char* b : bodies) {
    auto res = Post(b);
    EXPECT_EQ(res.status, 400) << b;
    // Compared as parsed JSON so key order does not matter.
    EXPECT_EQ(boost::json::parse(res.body), boost::json::parse(R"({"error":"invalid request body","message":"","code":400})"))
        << b << " -> " << res.body;
  }
  EXPECT_EQ(Count("SELECT count(*) FROM letters_incoming"), 0);
  EXPECT_EQ(Count("SELECT count(*) FROM app_settings"), 0);
}

// The first attachment is valid and the second is not; the error names it as attachment 2, a
// one-based position.
TEST_F(IncomingRegistrationTest, AttachmentURLsMustBeAbsoluteHTTP) {
  REQUIRE_DB();
  Start();
  for (const std::string url : {"javascript:alert(1)", "relative/a.pdf", "/files/a.pdf", "file:///etc/passwd",
                                "http://", "ftp://s/a.pdf", "", "https://s/a b.pdf"}) {
    auto res = Post(json::Encode(boost::json::object{
        {"subject", "s"},
        {"attachments", boost::json::array{{{"file_url", "https://s/ok.pdf"}}, {{"file_url", url}}}}}));
    EXPECT_EQ(res.status, 400) << url;
    EXPECT_EQ(boost::json::parse(res.body),
              boost::json::parse(R"({"error":"attachment 2: file_url must be an absolute http or https URL",)"
                                 R"("message":"","code":400})"))
        << url << " -> " << res.body;
  }
  EXPECT_EQ(Count("SELECT count(*) FROM letters_incoming"), 0);
  EXPECT_EQ(Count("SELECT count(*) FROM letter_incoming_attachments"), 0);
  // No number was used up: the next registration still gets the first one.
  auto ok = Post(R"({"attachments":[{"file_url":"HTTPS://S3.test:9000/a.pdf?x=1"}]})");
  ASSERT_EQ(ok.status, 201) << ok.body;
  // The rejected requests used up no number, so this one still gets the first.
  EXPECT_EQ(boost::json::parse(ok.body).at("data").at("letter_number"), "TVRI0001");
}

// Two members give two triggers. Both fail and each failure is logged, yet the answer stays 201
// and the letter is kept.
TEST_F(IncomingRegistrationTest, FailedNotificationsAreLoggedAndTheAnswerIs201) {
  REQUIRE_DB();
  Start();
  const auto dept = crypto::Uuid::Random();
  const auto a = AddUser("a"), b = AddUser("b");
  AddMember(a, dept);
  AddMember(b, dept);
  SetRecipientDepartments({dept});
  provider_->Fail(true);

  auto res = Post(R"({"subject": "S"})");
  ASSERT_EQ(res.status, 201) << res.body;
  Finish();
  auto lines = LogMessages("failed to send notification");
  ASSERT_EQ(lines.size(), 2u);
  // The logged message is the prefix followed directly by the thrown error's text.
  EXPECT_EQ(lines[0], "failed to send notificationfailed to send notification: request was not successful, status code 503, down");
  EXPECT_EQ(Count("SELECT count(*) FROM letters_incoming"), 1);
}

TEST_F(IncomingRegistrationTest, FailuresInsideTheTransaction) {
  REQUIRE_DB();
  Start();
  // The number is taken: the letter insert fails, the answer is 500 with the database's text and
  // nothing of the registration (the sequence advance included) remains.
  pool_->Query("INSERT INTO letters_incoming (letter_number, created_by) VALUES ('TVRI0001', $1)", kCaller);
  auto res = Post("{}");
  EXPECT_EQ(res.status, 500);
  auto err = boost::json::parse(res.body).as_object();
  EXPECT_EQ(err["code"], 500);
  EXPECT_NE(std::string(err["error"].as_string()).find("SQLSTATE 23505"), std::string::npos) << res.body;
  EXPECT_EQ(Count("SELECT count(*) FROM letters_incoming"), 1);
  EXPECT_EQ(Count("SELECT count(*) FROM letter_incoming_activity_logs"), 0);
  // No sequence value is left behind, so its advance was rolled back with the failed insert.
  EXPECT_EQ(Count("SELECT count(*) FROM app_settings WHERE key = 'INCOMING_LETTER_SEQUENCE' "
                  "AND value->>'value' IS NOT NULL"),
            0);

  // Activity-log writes that fail are only logged (or ignored): the registration goes on and keeps
  // its recipients and disposition.
  pool_->Query("DELETE FROM letters_incoming");
  // A check that no real action type meets makes every activity-log insert fail.
  pool_->Query("ALTER TABLE letter_incoming_activity_logs ADD CONSTRAINT refuse_all CHECK (action_type = '-')");
  const auto dept = crypto::Uuid::Random(), member = AddUser("m");
  AddMember(member, dept);
  SetRecipientDepartments({dept});
  res = Post(R"({"subject": "S"})");
  ASSERT_EQ(res.status, 201) << res.body;
  EXPECT_EQ(Count("SELECT count(*) FROM letters_incoming"), 1);
  EXPECT_EQ(Count("SELECT count(*) FROM letter_incoming_recipients"), 1);
  EXPECT_EQ(Count("SELECT count(*) FROM letter_incoming_dispositions_department"), 1);
  Finish();
  // Exactly one such log line is expected, even though both the letter and the disposition would
  // write log rows.
  auto lines = LogMessages("error when insert into log");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("refuse_all"), std::string::npos) << lines[0];
}

TEST_F(IncomingRegistrationTest, ConcurrentRegistrationsGetDistinctNumbers) {
  REQUIRE_DB();
  // Twenty requests share a pool of this size, so several transactions run concurrently.
  Start(pg::PoolSettings{8, 8, 0});
  constexpr int kN = 20;
  std::vector<std::future<testenv::HttpResult>> results;
  // launch::async gives each request its own thread rather than deferring it to get().
  for (int i = 0; i < kN; ++i) results.push_back(std::async(std::launch::async, [this] { return Post("{}"); }));
  std::set<std::string> numbers;
  for (auto& f : results) {
    auto res = f.get();
    ASSERT_EQ(res.status, 201) << res.body;
    numbers.insert(std::string(boost::json::parse(res.body).at("data").at("letter_number").as_string()));
  }
  EXPECT_EQ(numbers.size(), static_cast<std::size_t>(kN));
  // Twenty distinct numbers, with both the first and the twentieth present.
  EXPECT_TRUE(numbers.count("TVRI0001") && numbers.count("TVRI0020"));
}

}  // namespace
