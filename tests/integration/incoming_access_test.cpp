// Reading, listing, marking read, updating, deleting and archiving incoming letters through the
// /api/v1/letters routes against PostgreSQL. Letters and their rows are written with SQL so that
// each test controls times, departments and read marks exactly.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <set>

#include "handler/letter_handler.hpp"
#include "logger/logger.hpp"
#include "platform/json/json.hpp"
#include "processor/activity_log_processor.hpp"
#include "processor/letter_processor.hpp"
#include "repository/letter_outgoing_recipient_repository.hpp"
#include "repository/tx_manager.hpp"
#include "service/letter_service.hpp"
#include "support/standin_guards.hpp"
#include "support/standin_handlers.hpp"
#include "support/test_env.hpp"

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;
using Ids = std::vector<crypto::Uuid>;

class IncomingAccessTest : public ::testing::Test {
 protected:
  // Builds the handler stack over one fresh pool: a single activity-log processor is passed both
  // to the letter processor and to the service, and the incoming, attachment, priority,
  // institution, recipient and outgoing-recipient repositories all share pool_. letterHandler is
  // assigned before r.Init() is called, and the test server takes what Init returns.
  void SetUp() override {
    // GTEST_SKIP in SetUp skips the test body, but TearDown still runs; resetting a server_ that
    // was never created does nothing there.
    if (!testenv::HasDatabase()) GTEST_SKIP() << "no test database";
    // The logger is pointed at log_ for the whole test, and TearDown points it back to nullptr.
    logger::SetupForTest(logger::Level::Info, true, &log_);
    pool_ = testenv::FreshPool();
    auto activity = processor::NewActivityLogProcessor(repository::NewLetterIncomingActivityLogRepository(pool_));
    auto letters = processor::NewLetterProcessor(
        repository::NewLetterIncomingRepository(pool_), repository::NewLetterIncomingAttachmentRepository(pool_),
        repository::NewPriorityRepository(pool_), repository::NewInstitutionRepository(pool_),
        repository::NewLetterIncomingRecipientRepository(pool_), activity,
        processor::NewOutgoingRecipientReadState(repository::NewLetterOutgoingRecipientRepository(pool_)));
    auto service = service::NewLetterService(letters, repository::NewTxManager(pool_), nullptr, nullptr, activity,
                                             nullptr, nullptr, nullptr);
    router::Router r = testenv::StandInRouter(std::make_shared<testenv::StandInGuards>());
    r.letterHandler = handler::NewLetterHandler(service);
    server_ = std::make_unique<testenv::TestServer>(r.Init());
  }
  void TearDown() override {
    server_.reset();
    // TearDown runs before the fixture's members are destroyed, so detaching here keeps the logger
    // from holding a pointer to log_ once the fixture is gone.
    logger::SetupForTest(logger::Level::Info, true, nullptr);
  }

  // A letter created `minute` minutes after a fixed instant.
  crypto::Uuid AddLetter(int minute, const std::string& subject = "s", std::optional<std::string> ref = std::nullopt,
                         std::optional<crypto::Uuid> priority = std::nullopt, const std::string& status = "new") {
    // Each letter gets a unique letter_number from gen_random_uuid() and a random creator.
    // created_at is the fixed base instant plus `minute` minutes, so a letter added with minute 3
    // sorts before one with minute 2 in a newest-first list. A nullopt ref or priority binds as
    // SQL NULL.
    return pool_
        ->Query("INSERT INTO letters_incoming (letter_number, reference_number, subject, priority_id, status, "
                "created_by, created_at, updated_at) VALUES ('N' || gen_random_uuid(), $1, $2, $3::uuid, $4, $5::uuid, "
                "'2026-03-01T00:00:00Z'::timestamptz + $6::int * interval '1 minute', now()) RETURNING id",
                ref, subject, priority, status, crypto::Uuid::Random(), minute)[0]
        .Uuid("id");
  }
  void AddRecipient(const crypto::Uuid& letter, const crypto::Uuid& user, const crypto::Uuid& dept, bool read = false,
                    std::optional<bool> archived = std::nullopt) {
    // The CASE has no ELSE, so read=false leaves read_at NULL. An archived of nullopt stores NULL
    // in is_archived, which is neither true nor false.
    pool_->Query("INSERT INTO letter_incoming_recipients (letter_id, recipient_user_id, recipient_department_id, "
                 "read_at, is_archived) VALUES ($1, $2, $3, CASE WHEN $4::boolean THEN now() END, $5::boolean)",
                 letter, user, dept, read, archived);
  }
  void AddDepartmentRow(const crypto::Uuid& letter, const crypto::Uuid& dept, const std::string& status) {
    // The CTE inserts a fresh disposition, reusing the letter id as created_by, then links one
    // department row with the given status to it. Two calls for the same letter and department
    // therefore give two separate department rows.
    pool_->Query("WITH d AS (INSERT INTO letter_incoming_dispositions (letter_id, created_by) VALUES ($1, $1) "
                 "RETURNING id) INSERT INTO letter_incoming_dispositions_department (letter_incoming_disposition_id, "
                 "letter_incoming_id, department_id, status) SELECT d.id, $1, $2, $3 FROM d",
                 letter, dept, status);
  }
  // Runs a statement with one uuid parameter and returns the first column of its first row, so the
  // SQL must produce at least one row.
  std::int64_t Count(const std::string& sql, const crypto::Uuid& id) { return pool_->Query(sql, id)[0].Int(0); }

  testenv::HttpResult Do(const std::string& method, const std::string& target, const crypto::Uuid& user,
                         const std::optional<crypto::Uuid>& dept, const std::string& body = "") {
    // The X-Test-User header always carries the caller, and X-Test-Dept is added only when a
    // department is given. This is how the list test gets a caller without a department.
    Headers h = {{"Authorization", "Bearer ok"}, {"X-Test-User", user.String()}};
    if (dept) h.emplace_back("X-Test-Dept", dept->String());
    return server_->Do(method, "/api/v1/letters" + target, body, h);
  }
  // The "data" of a 200 envelope.
  boost::json::object Data(const testenv::HttpResult& res) {
    // EXPECT rather than ASSERT, so a failed status is reported and the body is still parsed; a
    // body that is not JSON makes parse throw.
    EXPECT_EQ(res.status, 200) << res.body;
    auto env = boost::json::parse(res.body).as_object();
    EXPECT_EQ(env["success"], true) << res.body;
    // When "data" is missing or not an object, an empty object is returned, so later lookups see
    // missing keys instead of throwing on as_object.
    return env["data"].is_object() ? env["data"].as_object() : boost::json::object{};
  }
  boost::json::object List(const std::string& query, const crypto::Uuid& user, const std::optional<crypto::Uuid>& dept) {
    return Data(Do("GET", "/incoming" + query, user, dept));
  }
  static Ids LetterIDs(boost::json::object& list) {
    Ids out;
    // Keeps the order of the response's "letters" array, which the list cases compare against
    // their expected newest-first order.
    for (auto& l : list["letters"].as_array()) out.push_back(*crypto::Uuid::Parse(std::string(l.at("id").as_string())));
    return out;
  }
  static std::string ErrorText(const testenv::HttpResult& res) {
    // at() throws when the body has no "error" field, which fails the calling test.
    return std::string(boost::json::parse(res.body).at("error").as_string());
  }

  std::string log_;
  std::shared_ptr<pg::Pool> pool_;
  std::unique_ptr<testenv::TestServer> server_;
  // Fresh random ids for every test, so users and departments never match rows written by other
  // tests.
  const crypto::Uuid me_ = crypto::Uuid::Random(), colleague_ = crypto::Uuid::Random();
  const crypto::Uuid dept_ = crypto::Uuid::Random(), otherDept_ = crypto::Uuid::Random();
};

TEST_F(IncomingAccessTest, ListFiltersSearchAndPerCallerState) {
  const auto p1 = crypto::Uuid::Random(), p2 = crypto::Uuid::Random();
  // Read by me, dispositioned by my department.
  const auto read = AddLetter(1, "Weekly minutes", "A-1");
  AddRecipient(read, me_, dept_, /*read=*/true);
  AddDepartmentRow(read, dept_, "read");
  // Unread by me, still pending in my department; my colleague archived it for himself.
  const auto pending = AddLetter(2, "Invoice", std::nullopt, p1);
  AddRecipient(pending, me_, dept_);
  AddRecipient(pending, colleague_, dept_, false, /*archived=*/true);
  AddDepartmentRow(pending, dept_, "pending");
  AddDepartmentRow(pending, otherDept_, "completed");
  // Reached my department through my colleague only.
  const auto colleagues = AddLetter(3, "Contract", "B-2", p2, "archived");
  AddRecipient(colleagues, colleague_, dept_, /*read=*/true);
  // Archived by me; found by subject and by reference, without regard to case.
  const auto archived = AddLetter(4, "Budget Report", "REF-77");
  AddRecipient(archived, me_, dept_, false, /*archived=*/true);
  AddDepartmentRow(archived, dept_, "completed");
  AddDepartmentRow(archived, dept_, "pending");  // a second disposition, not taken up yet
  // Never listed: another department's letter, and a deleted one.
  AddRecipient(AddLetter(5), me_, otherDept_);
  const auto deleted = AddLetter(6);
  AddRecipient(deleted, me_, dept_);
  pool_->Query("UPDATE letters_incoming SET deleted_at = now() WHERE id = $1", deleted);

  // The %20 around the commas put spaces around each id, and "junk" is not a uuid. The expected
  // result {colleagues, pending} shows that spaces are trimmed and unparsable items are dropped.
  const std::string prio = "?priority_ids=" + p1.String() + "%20,%20" + p2.String() + ",%20junk";
  struct Case {
    std::string query;
    crypto::Uuid caller;
    Ids want;  // newest first
  };
  // Worked cases. is_dispositioned=true gives archived and read, which have a non-pending row of
  // my department. false gives pending and archived, which still have a pending row, plus
  // colleagues, which has no row. is_archived=false also lists letters where the caller has no
  // row: for the colleague that is archived and read. With priority_ids[] present, p2 under the
  // plain key is not applied, so only pending matches.
  const std::vector<Case> cases = {
      {"", me_, {archived, colleagues, pending, read}},
      {"?is_read=true", me_, {read}},
      {"?is_read=1", me_, {read}},
      {"?is_read=yes", me_, {archived, pending}},  // any other text is false; no row of mine, not listed
      {"?is_read=", me_, {archived, colleagues, pending, read}},
      {"?is_read=false", colleague_, {pending}},
      {"?is_dispositioned=true", me_, {archived, read}},
      {"?is_dispositioned=false", me_, {archived, colleagues, pending}},
      {prio, me_, {colleagues, pending}},
      {"?priority_ids=junk,%20", me_, {archived, colleagues, pending, read}},
      {"?priority_ids[]=" + p1.String() + "&priority_ids[]=bad&priority_ids=" + p2.String(), me_, {pending}},
      {"?is_archived=true", me_, {archived}},
      {"?is_archived=false", me_, {colleagues, pending, read}},
      {"?is_archived=true", colleague_, {pending}},
      {"?is_archived=0", colleague_, {archived, colleagues, read}},
      {"?status=archived", me_, {colleagues}},
      {"?q=budget", me_, {archived}},
      {"?q=ref-7", me_, {archived}},
      {"?q=o&is_read=false&is_archived=false", me_, {pending}},
      {"?q=nothing-like-this", me_, {}},
  };
  // Each case checks both the order of ids and pagination.total_count, so a filter that drops rows
  // from the page but not from the count is caught.
  for (const auto& c : cases) {
    auto list = List(c.query, c.caller, dept_);
    EXPECT_EQ(LetterIDs(list), c.want) << c.query;
    EXPECT_EQ(list["pagination"].at("total_count"), static_cast<std::int64_t>(c.want.size())) << c.query;
  }

  // Read marks in the list are the caller's own.
  auto all = List("", me_, dept_);
  std::map<std::string, bool> isRead;
  for (auto& l : all["letters"].as_array()) isRead[std::string(l.at("id").as_string())] = l.at("is_read").as_bool();
  EXPECT_TRUE(isRead[read.String()]);
  EXPECT_FALSE(isRead[colleagues.String()]);  // read by my colleague, not by me
  EXPECT_FALSE(isRead[pending.String()]);
  EXPECT_EQ(all["total_unread"], 3);  // pending, archived and the other department's letter

  // A caller without a department sees nothing.
  auto none = List("", me_, std::nullopt);
  EXPECT_EQ(none["letters"], boost::json::array());
  EXPECT_EQ(none["pagination"].at("total_count"), 0);
}

TEST_F(IncomingAccessTest, PagingWithEqualCreationTimes) {
  Ids letters;
  // All 25 letters share one created_at, so paging can only be stable if rows are ordered by
  // something beyond the creation time.
  for (int i = 0; i < 25; ++i) {
    letters.push_back(AddLetter(0));  // one shared creation time
    AddRecipient(letters.back(), me_, dept_);
  }
  std::set<crypto::Uuid> seen;
  for (int page = 1; page <= 3; ++page) {
    auto list = List("?limit=10&page=" + std::to_string(page), me_, dept_);
    // seen.insert returns false for an id already met on an earlier page; any overlap between
    // pages fails here.
    for (const auto& id : LetterIDs(list)) EXPECT_TRUE(seen.insert(id).second) << "repeated across pages";
    // total_pages is 25 rows in pages of 10, rounded up: 3.
    EXPECT_EQ(list["pagination"], boost::json::parse(R"({"total_count":25,"page":)" + std::to_string(page) +
                                                     R"(,"limit":10,"total_pages":3})"));
    EXPECT_EQ(list["total_unread"], 25);
  }
  EXPECT_EQ(seen.size(), 25u);

  auto past = List("?limit=10&page=4", me_, dept_);
  EXPECT_EQ(past["letters"], boost::json::array());
  // Past the last page, total_unread is 0 while total_count stays 25.
  EXPECT_EQ(past["total_unread"], 0);
  EXPECT_EQ(past["pagination"].at("total_count"), 25);
  // A page number too large for a 64-bit integer still answers 200 with an empty list.
  EXPECT_EQ(List("?page=99999999999999999999", me_, dept_)["letters"], boost::json::array());
  // Searched, the count and the page come from one statement: past the end, the count stays.
  auto pastSearched = List("?limit=10&page=4&q=S", me_, dept_);
  EXPECT_EQ(pastSearched["letters"], boost::json::array());
  EXPECT_EQ(pastSearched["pagination"].at("total_count"), 25);
  auto lastFiltered = List("?limit=10&page=3&status=new", me_, dept_);
  // Page 3 with a filter holds the remaining 25 - 20 = 5 letters.
  EXPECT_EQ(LetterIDs(lastFiltered).size(), 5u);

  struct Case {
    std::string query;
    std::int64_t page, limit;
  };
  // A limit of 0, negative or not numeric falls back to 10, 500 is capped at 100, a page below 1
  // or not numeric becomes 1, and %2B2 decodes to "+2", read as page 2.
  for (const Case& c : std::vector<Case>{{"?limit=0", 1, 10},
                                         {"?limit=abc&page=x", 1, 10},
                                         {"?limit=500", 1, 100},
                                         {"?page=-3&limit=-1", 1, 10},
                                         {"?page=%2B2&limit=5", 2, 5}}) {
    auto list = List(c.query, me_, dept_);
    EXPECT_EQ(list["pagination"].at("page"), c.page) << c.query;
    EXPECT_EQ(list["pagination"].at("limit"), c.limit) << c.query;
  }
  auto empty = List("?q=zzz", me_, dept_);
  // An empty result still reports total_pages 1, not 0.
  EXPECT_EQ(empty["pagination"], boost::json::parse(R"({"total_count":0,"page":1,"limit":10,"total_pages":1})"));
}

TEST_F(IncomingAccessTest, UnreadCountsCountLettersNotRows) {
  const auto twice = AddLetter(1), single = AddLetter(2), done = AddLetter(3);
  AddRecipient(twice, me_, dept_);
  // Two rows of mine on one letter in different departments still count as one unread letter, so
  // the expected count is 2 (twice and single), not 3.
  AddRecipient(twice, me_, otherDept_);  // two rows of one user on one letter
  AddRecipient(single, me_, dept_);
  AddRecipient(done, me_, dept_, /*read=*/true);
  AddRecipient(single, colleague_, dept_);

  auto counts = Data(Do("GET", "/unread-counts", me_, dept_));
  // No outgoing recipient rows exist in this test, so outgoing unread is 0.
  EXPECT_EQ(counts, boost::json::parse(R"({"incoming_letter":{"unread":2},"outgoing_letter":{"unread":0}})"));

  ASSERT_EQ(Do("DELETE", "/incoming/" + single.String(), me_, dept_).status, 200);
  counts = Data(Do("GET", "/unread-counts", me_, dept_));
  EXPECT_EQ(counts.at("incoming_letter").at("unread"), 1);
  EXPECT_EQ(List("", me_, dept_)["total_unread"], 1);
  // Deleting single as me removes it from the colleague's count too, though the colleague's own
  // row was never marked read.
  EXPECT_EQ(Data(Do("GET", "/unread-counts", colleague_, dept_)).at("incoming_letter").at("unread"), 0);
}

TEST_F(IncomingAccessTest, ReadMarksInTheSingleReadAndTheList) {
  const auto letter = AddLetter(1, "One", "R-1");
  AddRecipient(letter, me_, dept_);
  AddRecipient(letter, colleague_, dept_);
  // u2 is inserted first but uploaded later; u1 coming first in the response shows attachments are
  // ordered by upload time, not by insertion.
  pool_->Query("INSERT INTO letter_incoming_attachments (letter_id, file_url, file_name, file_type, uploaded_at) VALUES "
               "($1, 'u2', 'b', 'pdf', now()), ($1, 'u1', 'a', 'pdf', now() - interval '1 hour')",
               letter);

  auto one = Data(Do("GET", "/incoming/" + letter.String(), me_, dept_));
  EXPECT_EQ(one["is_read"], false);
  EXPECT_EQ(one["reference_number"], "R-1");
  ASSERT_EQ(one["attachments"].as_array().size(), 2u);
  EXPECT_EQ(one["attachments"].as_array()[0].at("file_url"), "u1");  // oldest first
  EXPECT_EQ(List("", me_, dept_)["letters"].as_array()[0].at("attachments"), one["attachments"]);

  auto marked = Do("PUT", "/incoming/" + letter.String() + "/read", me_, dept_);
  // The data of this answer is itself an object with success and message.
  EXPECT_EQ(Data(marked), boost::json::parse(R"({"success":true,"message":"Letter marked as read successfully"})"));
  auto first = pool_->Query("SELECT read_at FROM letter_incoming_recipients WHERE recipient_user_id = $1", me_);
  EXPECT_EQ(Data(Do("GET", "/incoming/" + letter.String(), me_, dept_))["is_read"], true);
  // Marking as read touches only the caller's rows; the colleague's row on the same letter stays
  // unread.
  EXPECT_EQ(Data(Do("GET", "/incoming/" + letter.String(), colleague_, dept_))["is_read"], false);
  EXPECT_EQ(List("", me_, dept_)["letters"].as_array()[0].at("is_read"), true);
  EXPECT_EQ(List("", colleague_, dept_)["letters"].as_array()[0].at("is_read"), false);

  // Marking again moves the time.
  ASSERT_EQ(Do("PUT", "/incoming/" + letter.String() + "/read", me_, dept_).status, 200);
  auto second = pool_->Query("SELECT read_at FROM letter_incoming_recipients WHERE recipient_user_id = $1", me_);
  // Strictly later, so a second mark overwrites read_at instead of keeping the first time; this
  // relies on now() differing between the two requests.
  EXPECT_TRUE(first[0].Time("read_at") < second[0].Time("read_at"));

  // A newer unread row of mine does not hide an older read one, in either read.
  pool_->Query("INSERT INTO letter_incoming_recipients (letter_id, recipient_user_id, recipient_department_id) "
               "VALUES ($1, $2, $3)",
               letter, me_, otherDept_);
  EXPECT_EQ(Data(Do("GET", "/incoming/" + letter.String(), me_, dept_))["is_read"], true);
  EXPECT_EQ(List("", me_, dept_)["letters"].as_array()[0].at("is_read"), true);

  // No row of the caller, or no letter at all: success, nothing changes.
  EXPECT_EQ(Do("PUT", "/incoming/" + crypto::Uuid::Random().String() + "/read", me_, dept_).status, 200);
  auto bad = Do("PUT", "/incoming/not-a-uuid/read", me_, dept_);
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(ErrorText(bad), "invalid id");
  EXPECT_EQ(ErrorText(Do("GET", "/incoming/123", me_, dept_)), "invalid id");
  auto missing = Do("GET", "/incoming/" + crypto::Uuid::Random().String(), me_, dept_);
  // A missing letter on GET answers 500 with "record not found", unlike a malformed id, which
  // answers 400.
  EXPECT_EQ(missing.status, 500);
  EXPECT_EQ(ErrorText(missing), "record not found");
}

TEST_F(IncomingAccessTest, UpdateWritesGivenFieldsAndLogsStatusChanges) {
  const auto priority = pool_->Query("INSERT INTO priorities (name, level) VALUES ('High', 1) RETURNING id")[0].Uuid("id");
  const auto letter = AddLetter(1, "Old subject", "R-1");
  pool_->Query("UPDATE letters_incoming SET description = 'd' WHERE id = $1", letter);
  const std::string path = "/incoming/" + letter.String();
  const std::string logs = "SELECT count(*) FROM letter_incoming_activity_logs WHERE letter_id = $1";

  // A null subject leaves the stored subject unchanged, while description is written. No status
  // change means no activity-log row.
  auto res = Data(Do("PUT", path, me_, dept_, R"({"description":"new text","subject":null})"));
  EXPECT_EQ(res["description"], "new text");
  EXPECT_EQ(res["subject"], "Old subject");
  EXPECT_EQ(res["is_read"], false);
  EXPECT_EQ(Count(logs, letter), 0);

  // An empty reference_number is written as empty, unlike null, which is skipped. Changing status
  // from new to archived writes exactly one status.changed row with an empty context.
  res = Data(Do("PUT", path, me_, dept_,
                R"({"status":"archived","reference_number":"","priority_id":")" + priority.String() + R"("})"));
  EXPECT_EQ(res["status"], "archived");
  EXPECT_EQ(res["reference_number"], "");
  EXPECT_EQ(res["priority"].at("name"), "High");
  auto log = pool_->Query("SELECT action_type, actor_user_id, from_status, to_status, context::text AS c "
                          "FROM letter_incoming_activity_logs WHERE letter_id = $1",
                          letter);
  ASSERT_EQ(log.Size(), 1u);
  EXPECT_EQ(log[0].Str("action_type"), "status.changed");
  EXPECT_EQ(log[0].Uuid("actor_user_id"), me_);
  EXPECT_EQ(log[0].Str("from_status"), "new");
  EXPECT_EQ(log[0].Str("to_status"), "archived");
  EXPECT_EQ(log[0].Str("c"), "{}");

  // An empty body, a non-object, a bad uuid, a wrongly typed field and an unparsable date are all
  // rejected with the same 400 text.
  for (const char* body : {"", "[1]", R"({"priority_id":"nope"})", R"({"subject":5})", R"({"due_date":"tomorrow"})"}) {
    auto bad = Do("PUT", path, me_, dept_, body);
    EXPECT_EQ(bad.status, 400) << body;
    EXPECT_EQ(ErrorText(bad), "invalid request body") << body;
  }
  EXPECT_EQ(Do("PUT", "/incoming/x", me_, dept_, "{}").status, 400);

  // Deleted: no longer read, updated or listed; deleting again still answers success with a log row.
  AddRecipient(letter, me_, dept_);
  auto del = Do("DELETE", path, me_, dept_);
  EXPECT_EQ(Data(del), boost::json::parse(R"({"message":"Letter deleted successfully"})"));
  for (const auto& [method, body] : std::vector<std::pair<std::string, std::string>>{{"GET", ""}, {"PUT", "{}"}}) {
    auto gone = Do(method, path, me_, dept_, body);
    EXPECT_EQ(gone.status, 500) << method;
    EXPECT_EQ(ErrorText(gone), "record not found") << method;
  }
  EXPECT_EQ(List("", me_, dept_)["letters"], boost::json::array());
  // A repeated delete, and one for an id that never existed, both answer 200 and each writes a
  // letter.deleted log row. That makes two rows for letter and one for nobody.
  EXPECT_EQ(Do("DELETE", path, me_, dept_).status, 200);
  const auto nobody = crypto::Uuid::Random();
  EXPECT_EQ(Do("DELETE", "/incoming/" + nobody.String(), me_, dept_).status, 200);
  EXPECT_EQ(Count("SELECT count(*) FROM letter_incoming_activity_logs WHERE letter_id = $1 "
                  "AND action_type = 'letter.deleted'",
                  letter),
            2);
  EXPECT_EQ(Count(logs, nobody), 1);
}

TEST_F(IncomingAccessTest, BulkArchiveCountsTheCallersRows) {
  const auto a = AddLetter(1), b = AddLetter(2), c = AddLetter(3);
  AddRecipient(a, me_, dept_);
  AddRecipient(b, me_, dept_);
  // Archiving counts rows, not letters: a gives 1, b gives 2, c has no row of mine and the random
  // id has none, so 3.
  AddRecipient(b, me_, otherDept_);  // two rows of mine: two rows changed
  AddRecipient(c, colleague_, dept_);

  // Builds the JSON body {"letter_ids": [...]} from the given ids.
  auto body = [](const Ids& ids) {
    boost::json::array arr;
    for (const auto& id : ids) arr.push_back(json::FromUuid(id));
    return json::Encode(boost::json::object{{"letter_ids", arr}});
  };
  auto res = Do("POST", "/incoming/archive", me_, dept_, body({a, b, c, crypto::Uuid::Random()}));
  EXPECT_EQ(Data(res),
            boost::json::parse(R"({"success":true,"message":"Letters archived successfully","archived_count":3})"));
  EXPECT_EQ(Count("SELECT count(*) FROM letter_incoming_recipients WHERE is_archived AND recipient_user_id = $1", me_),
            3);
  EXPECT_EQ(Count("SELECT count(*) FROM letter_incoming_recipients WHERE is_archived AND recipient_user_id = $1",
                  colleague_),
            0);
  // The colleague has no row on a, so nothing changes and the count is 0.
  EXPECT_EQ(Data(Do("POST", "/incoming/archive", colleague_, dept_, body({a}))).at("archived_count"), 0);

  // A missing, empty or null list, a non-uuid entry and an empty body all fail with the same 400
  // text.
  for (const char* bad : {"{}", R"({"letter_ids":[]})", R"({"letter_ids":null})", R"({"letter_ids":["x"]})", ""}) {
    auto r = Do("POST", "/incoming/archive", me_, dept_, bad);
    EXPECT_EQ(r.status, 400) << bad;
    EXPECT_EQ(ErrorText(r), "invalid request body") << bad;
  }
}

TEST_F(IncomingAccessTest, OutgoingReadMarksAndCounts) {
  auto addOutgoing = [&](bool deleted) {
    // Outgoing letters are created by the colleague; `deleted` sets deleted_at so the letter is
    // excluded from counts.
    return pool_
        ->Query("INSERT INTO letters_outgoing (letter_number, subject, created_by, deleted_at) "
                "VALUES ('O' || gen_random_uuid(), 's', $1, CASE WHEN $2::boolean THEN now() END) RETURNING id",
                colleague_, deleted)[0]
        .Uuid("id");
  };
  const auto two = addOutgoing(false), one = addOutgoing(false), gone = addOutgoing(true);
  for (const auto& [letter, n] : std::vector<std::pair<crypto::Uuid, int>>{{two, 2}, {one, 1}, {gone, 1}}) {
    for (int i = 0; i < n; ++i) {
      pool_->Query("INSERT INTO letter_outgoing_recipients (letter_id, user_id) VALUES ($1, $2)", letter, me_);
    }
  }
  // Distinct letters that are not deleted.
  EXPECT_EQ(Data(Do("GET", "/unread-counts", me_, dept_)).at("outgoing_letter").at("unread"), 2);

  auto marked = Do("PUT", "/outgoing/" + two.String() + "/read", me_, dept_);
  EXPECT_EQ(Data(marked), boost::json::parse(R"({"success":true,"message":"Letter marked as read successfully"})"));
  // Marking two as read sets read_at on both of my rows for it, not just one.
  EXPECT_EQ(Count("SELECT count(*) FROM letter_outgoing_recipients WHERE letter_id = $1 AND read_at IS NOT NULL", two),
            2);
  EXPECT_EQ(Data(Do("GET", "/unread-counts", me_, dept_)).at("outgoing_letter").at("unread"), 1);
  // An unknown outgoing id answers 200, as on the incoming side; a malformed one answers with
  // "invalid id".
  EXPECT_EQ(Do("PUT", "/outgoing/" + crypto::Uuid::Random().String() + "/read", me_, dept_).status, 200);
  EXPECT_EQ(ErrorText(Do("PUT", "/outgoing/x/read", me_, dept_)), "invalid id");
}

}  // namespace
