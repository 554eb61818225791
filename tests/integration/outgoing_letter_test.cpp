// Outgoing letters through HTTP against a real PostgreSQL: creation with and without an approval
// flow, the lifecycle (edit, recipients, attachments, send, archive, delete, bulk archive) with
// its refusals, sub-rows addressed through another letter's path, attachment URLs, concurrent
// numbering and the recipients' read marks.
#include "integration/outgoing_fixture.hpp"

#include <future>
#include <set>

namespace {

using namespace outgoingtest;

// Three flows and four steps cover flow choice, a repeated approver, a role-only step and group 0;
// the test then checks the create answer field by field, its approval rows, the log entry and that
// a read returns the same fields.
TEST_F(OutgoingLetterTest, CreationBindsTheDepartmentsFlowWithApprovalRowsAndOneRecipientPerApprover) {
  // The department exists only as an id, sent in X-Test-Dept and stored on the flows; no
  // departments row is made.
  const auto dept = crypto::Uuid::Random();
  const auto a = User("a"), b = User("b");
  const auto role = Id("INSERT INTO roles (name, code) VALUES ('Head', 'head') RETURNING id");
  // Two active flows: the one with the smaller id is bound.
  const auto flow = Flow(dept, true, "00000000-0000-4000-8000-000000000001");
  Flow(dept, true, "ffffffff-ffff-4fff-bfff-ffffffffffff");
  // The smallest id of all, yet skipped for being inactive.
  Flow(dept, false, "00000000-0000-4000-8000-000000000000");  // inactive
  Step(flow, 1, 1, a);
  Step(flow, 1, 2, a);                   // the same approver on a second lowest step
  Step(flow, 1, 3, std::nullopt, role);  // role only: a row, no recipient
  Step(flow, 2, 0, b, std::nullopt, false);  // parallel group 0 is stored as 1
  const auto priority = Id("INSERT INTO priorities (name, level) VALUES ('Urgent', 1) RETURNING id");
  const auto inst = Id("INSERT INTO institutions (name, type, email) VALUES ('Dinas', 'gov', 'd@x.test') RETURNING id");

  // UserID in the body is a random id, yet created_by below is still the caller, so the body does
  // not choose the creator.
  auto data = Create(
      {{"reference_number", ""},
       {"subject", "Budget <2025> & plan"},
       {"description", "d"},
       {"priority_id", priority.String()},
       {"receiver_institution_id", inst.String()},
       {"issue_date", "2025-03-01T09:00:00+07:00"},
       {"UserID", crypto::Uuid::Random().String()},
       {"attachments", boost::json::array{{{"file_url", "https://s3.test/a.pdf"}, {"file_name", "a.pdf"}, {"file_type", "pdf"}},
                                          {{"file_url", "http://s3.test/b.doc"}, {"file_name", "b.doc"}, {"file_type", "doc"}}}}},
      dept.String());

  // Checks both the fields and their order; with every optional value set, all eighteen appear.
  EXPECT_EQ(Keys(data), (Strings{"id", "letter_number", "reference_number", "subject", "description", "priority_id",
                                 "priority", "receiver_institution_id", "receiver_institution", "issue_date", "status",
                                 "approval_flow_id", "created_by", "created_at", "updated_at", "recipients",
                                 "attachments", "approvals"}));
  // The first letter in a fresh database takes the lowest number, the same value the concurrency
  // test expects as its smallest.
  EXPECT_EQ(data["letter_number"], "TVRO0001");
  EXPECT_EQ(data["reference_number"], "");  // an empty reference is kept, not left out
  // Pending because the bound flow has steps.
  EXPECT_EQ(data["status"], "pending_approval");
  EXPECT_EQ(data["approval_flow_id"], boost::json::value(flow.String()));
  EXPECT_EQ(data["created_by"], boost::json::value(caller_.String()));
  EXPECT_EQ(data["priority"].as_object()["name"], "Urgent");
  EXPECT_EQ(data["receiver_institution"].as_object()["email"], "d@x.test");
  // The issue date is compared as an instant: 09:00 at +07:00 is 09 - 7 = 02:00 UTC, so the stored
  // value may carry any offset.
  EXPECT_TRUE(util::Time::ParseRfc3339(std::string(data["issue_date"].as_string()))
                  ->SameInstant(*util::Time::ParseRfc3339("2025-03-01T02:00:00Z")));

  auto recips = data["recipients"].as_array();
  // One recipient only: a appears on two lowest-order steps but is added once, the role-only step
  // adds none, and b sits on step 2, which adds no recipient at creation.
  ASSERT_EQ(recips.size(), 1u);
  auto rec = recips[0].as_object();
  EXPECT_EQ(Keys(rec), (Strings{"id", "letter_id", "user_id", "is_primary", "status", "is_archived", "created_at"}));
  EXPECT_EQ(rec["user_id"], boost::json::value(a.String()));
  EXPECT_EQ(rec["is_primary"], true);
  EXPECT_EQ(rec["status"], "pending");

  auto atts = data["attachments"].as_array();
  ASSERT_EQ(atts.size(), 2u);
  EXPECT_EQ(Keys(atts[0]), (Strings{"id", "file_url", "file_name", "file_type", "uploaded_at"}));
  // Compared as a set, since the answer's attachment order is not asserted.
  std::set<std::string> names;
  for (const auto& att : atts) names.insert(std::string(att.as_object().at("file_name").as_string()));
  EXPECT_EQ(names, (std::set<std::string>{"a.pdf", "b.doc"}));

  // One approval row per entry; "-" stands for an absent approver_id, as on the role-only step.
  struct Row {
    std::int64_t order, group;
    bool required;
    std::string approver, status;
  };
  std::vector<Row> rows;
  for (const auto& v : data["approvals"].as_array()) {
    auto o = v.as_object();
    rows.push_back({o["step_order"].as_int64(), o["parallel_group"].as_int64(), o["is_required"].as_bool(),
                    o.contains("approver_id") ? std::string(o["approver_id"].as_string()) : "-",
                    std::string(o["status"].as_string())});
    // An approval not yet acted on leaves out remarks and acted_at instead of sending them empty.
    EXPECT_FALSE(o.contains("remarks"));
    EXPECT_FALSE(o.contains("acted_at"));
  }
  ASSERT_EQ(rows.size(), 4u);
  // Steps of order 1 start pending and the step of order 2 not_started, with required false kept;
  // a multiset because row order is not asserted and a's two rows differ only in group.
  std::multiset<std::tuple<std::int64_t, std::int64_t, bool, std::string, std::string>> got, want{
      {1, 1, true, a.String(), "pending"},
      {1, 2, true, a.String(), "pending"},
      {1, 3, true, "-", "pending"},
      {2, 1, false, b.String(), "not_started"}};
  for (const auto& r : rows) got.insert({r.order, r.group, r.required, r.approver, r.status});
  EXPECT_EQ(got, want);
  EXPECT_EQ(Count("SELECT count(DISTINCT created_at) FROM letter_outgoing_approvals"), 1);

  const auto id = *crypto::Uuid::Parse(std::string(data["id"].as_string()));
  EXPECT_EQ(Actions(id), (Strings{"created"}));
  // The only log row: the caller as actor, a JSON null context and no target.
  auto log = pool_->Query("SELECT actor_user_id, context::text AS c, target_id FROM letter_outgoing_activity_logs");
  EXPECT_EQ(log[0].Uuid("actor_user_id"), caller_);
  EXPECT_EQ(log[0].Str("c"), "null");
  EXPECT_TRUE(log[0].IsNull("target_id"));
  // Both attachments are recorded as uploaded by the caller.
  EXPECT_EQ(Count("SELECT count(*) FROM letter_outgoing_attachments WHERE uploaded_by = '" + caller_.String() + "'"), 2);

  // The read answers the same letter.
  auto got2 = Parse(Do("GET", "/" + id.String())).as_object()["data"].as_object();
  EXPECT_EQ(Keys(got2), Keys(data));
}

// Without a department, or for one whose flows are inactive or absent, a letter is approved at
// once with no flow; an active flow without steps is still bound and leaves the letter pending
// with no approval rows.
TEST_F(OutgoingLetterTest, CreationWithoutAnActiveFlowIsApprovedAtOnce) {
  const auto noFlow = crypto::Uuid::Random(), inactive = crypto::Uuid::Random(), empty = crypto::Uuid::Random();
  // An inactive flow with a step is ignored just as if none existed.
  Step(Flow(inactive, false), 1, 1, User("x"));
  const auto emptyFlow = Flow(empty);  // active but without steps
  struct Case {
    std::string dept, status;
    bool flow;
  };
  // The empty dept sends no X-Test-Dept header at all.
  for (const auto& c : std::vector<Case>{{"", "approved", false},
                                         {noFlow.String(), "approved", false},
                                         {inactive.String(), "approved", false},
                                         {empty.String(), "pending_approval", true}}) {
    SCOPED_TRACE(c.dept);
    auto data = Create({{"subject", "s"}}, c.dept);
    EXPECT_EQ(data["status"], boost::json::value(c.status));
    EXPECT_EQ(data.contains("approval_flow_id"), c.flow);
    if (c.flow) {
      EXPECT_EQ(data["approval_flow_id"], boost::json::value(emptyFlow.String()));
    }
    // Unset optional fields are left out of the answer, not sent as null or empty.
    for (const char* absent : {"reference_number", "description", "priority_id", "priority", "receiver_institution_id",
                               "receiver_institution", "recipients", "attachments", "approvals"}) {
      EXPECT_FALSE(data.contains(absent)) << absent;
    }
    // An issue date never given comes back as the zero time.
    EXPECT_EQ(data["issue_date"], "0001-01-01T00:00:00Z");
  }
  // Zero approval rows, though the last letter is pending on the empty flow.
  EXPECT_EQ(Count("SELECT count(*) FROM letter_outgoing_approvals"), 0);
  EXPECT_EQ(Count("SELECT count(*) FROM letter_outgoing_recipients"), 0);
  EXPECT_EQ(Count("SELECT count(DISTINCT letter_number) FROM letters_outgoing"), 4);
}

// An approved letter refuses every draft-only change and archive before sending, then goes
// approved, sent, archived; a draft refuses sending but takes edits, recipients and attachments,
// each logged, and once deleted reads as not found.
TEST_F(OutgoingLetterTest, LifecycleTransitionsAndRefusals) {
  // Every refused transition answers 500 with this body.
  const auto unsupported = Error("unsupported data", 500);
  // An approved letter: no edits, no archive before sending.
  auto approved = Create({{"subject", "s"}});
  const std::string id = std::string(approved["id"].as_string());
  const auto letter = *crypto::Uuid::Parse(id);
  struct Req {
    std::string method, path, body;
  };
  // Random sub-row ids are enough: on an approved letter the refusal comes regardless of whether
  // the recipient or attachment exists.
  const std::vector<Req> draftOnly = {
      {"PUT", "", R"({"subject":"x"})"},
      {"DELETE", "", ""},
      {"POST", "/recipients", R"({"recipients":[]})"},
      {"PUT", "/recipients/" + crypto::Uuid::Random().String(), R"({"status":"x"})"},
      {"DELETE", "/recipients/" + crypto::Uuid::Random().String(), ""},
      {"POST", "/attachments", R"({"attachments":[]})"},
      {"DELETE", "/attachments/" + crypto::Uuid::Random().String(), ""},
      {"POST", "/archive", ""}};
  for (const auto& r : draftOnly) {
    auto res = Do(r.method, "/" + id + r.path, r.body);
    EXPECT_EQ(res.status, 500) << r.method << r.path;
    EXPECT_EQ(Parse(res), unsupported) << r.method << r.path;
  }
  // Refusals write nothing to the activity log.
  EXPECT_EQ(Actions(letter), (Strings{"created"}));

  auto sent = Do("POST", "/" + id + "/send");
  EXPECT_EQ(sent.status, 200);
  EXPECT_EQ(Parse(sent), (boost::json::value{{"message", "sent"}}));
  // A second send and a second archive are both refused.
  EXPECT_EQ(Parse(Do("POST", "/" + id + "/send")), unsupported);
  EXPECT_EQ(Parse(Do("POST", "/" + id + "/archive")), (boost::json::value{{"message", "archived"}}));
  EXPECT_EQ(Parse(Do("POST", "/" + id + "/archive")), unsupported);
  EXPECT_EQ(Status(letter), "archived");
  // Only status moves carry from_status, so this picks exactly the send and archive entries.
  auto moves = pool_->Query(
      "SELECT action_type, from_status, to_status FROM letter_outgoing_activity_logs WHERE letter_id = $1 "
      "AND from_status IS NOT NULL ORDER BY occurred_at",
      letter);
  ASSERT_EQ(moves.Size(), 2u);
  EXPECT_EQ(moves[0].Str("action_type") + ":" + moves[0].Str("from_status") + ">" + moves[0].Str("to_status"),
            "sent:approved>sent");
  EXPECT_EQ(moves[1].Str("action_type") + ":" + moves[1].Str("from_status") + ">" + moves[1].Str("to_status"),
            "archived:sent>archived");

  // A draft cannot be sent, and is edited, given and relieved of recipients and attachments.
  const auto draft = Draft();
  const std::string d = draft.String();
  EXPECT_EQ(Parse(Do("POST", "/" + d + "/send")), unsupported);
  // Read before the edit so the answer's updated_at can be shown to have moved.
  auto before = pool_->Query("SELECT updated_at FROM letters_outgoing WHERE id = $1", draft)[0].Time("updated_at");
  // An empty subject is written, not taken as absent.
  auto upd = Do("PUT", "/" + d, R"({"subject":""})");
  ASSERT_EQ(upd.status, 200) << upd.body;
  auto updData = Parse(upd).as_object()["data"].as_object();
  EXPECT_EQ(updData["subject"], "");
  EXPECT_FALSE(util::Time::ParseRfc3339(std::string(updData["updated_at"].as_string()))->SameInstant(before));
  upd = Do("PUT", "/" + d, R"({"description":"desc","reference_number":"R-1"})");
  updData = Parse(upd).as_object()["data"].as_object();
  EXPECT_EQ(updData["subject"], "");  // left as it was
  EXPECT_EQ(updData["description"], "desc");
  EXPECT_EQ(updData["reference_number"], "R-1");

  const auto u1 = User("u1");
  const auto dep = crypto::Uuid::Random();
  EXPECT_EQ(Parse(Do("POST", "/" + d + "/recipients", R"({"recipients":[]})")),
            (boost::json::value{{"message", "recipients added"}}));
  // The first entry's letter_id is ignored and both rows land on the draft; the second sets
  // department, status, primary, flag and archived, all of which are stored.
  auto add = Do("POST", "/" + d + "/recipients",
                json::Encode(boost::json::object{
                    {"recipients", boost::json::array{{{"user_id", u1.String()}, {"letter_id", crypto::Uuid::Random().String()}},
                                                      {{"department_id", dep.String()}, {"status", "cc"},
                                                       {"is_primary", true}, {"flag", "f"}, {"is_archived", true}}}}}));
  ASSERT_EQ(add.status, 200) << add.body;
  // Ordering on is_primary puts false first, so recs[0] is u1's row, which got status pending and
  // is_primary false by default.
  auto recs = pool_->Query(
      "SELECT id, user_id, department_id, is_primary, status, flag, is_archived FROM letter_outgoing_recipients "
      "WHERE letter_id = $1 ORDER BY is_primary",
      draft);
  ASSERT_EQ(recs.Size(), 2u);
  EXPECT_EQ(recs[0].Uuid("user_id"), u1);
  EXPECT_EQ(recs[0].Str("status"), "pending");
  EXPECT_FALSE(recs[0].Bool("is_primary"));
  EXPECT_EQ(recs[1].Uuid("department_id"), dep);
  EXPECT_EQ(recs[1].Str("status"), "cc");
  EXPECT_EQ(recs[1].Str("flag"), "f");
  EXPECT_TRUE(recs[1].Bool("is_archived"));
  const auto r2 = recs[1].Uuid("id");

  // Given keys are written, false and the empty text included; absent keys are left.
  EXPECT_EQ(Parse(Do("PUT", "/" + d + "/recipients/" + r2.String(), R"({"status":"","is_archived":false})")),
            (boost::json::value{{"message", "recipient updated"}}));
  auto r2row = pool_->Query("SELECT is_primary, status, flag, is_archived FROM letter_outgoing_recipients WHERE id = $1", r2);
  EXPECT_EQ(r2row[0].Str("status"), "");
  EXPECT_FALSE(r2row[0].Bool("is_archived"));
  // is_primary and flag were absent from the request and keep their values.
  EXPECT_TRUE(r2row[0].Bool("is_primary"));
  EXPECT_EQ(r2row[0].Str("flag"), "f");
  Do("PUT", "/" + d + "/recipients/" + r2.String(), R"({"is_primary":false})");
  EXPECT_FALSE(pool_->Query("SELECT is_primary FROM letter_outgoing_recipients WHERE id = $1", r2)[0].Bool(0));

  // The read shows the recipients, primary first.
  auto shown = Parse(Do("GET", "/" + d)).as_object()["data"].as_object()["recipients"].as_array();
  ASSERT_EQ(shown.size(), 2u);

  EXPECT_EQ(Parse(Do("DELETE", "/" + d + "/recipients/" + r2.String())),
            (boost::json::value{{"message", "recipient removed"}}));
  EXPECT_EQ(Count("SELECT count(*) FROM letter_outgoing_recipients WHERE letter_id = '" + d + "'"), 1);

  EXPECT_EQ(Parse(Do("POST", "/" + d + "/attachments",
                     R"({"attachments":[{"file_url":"https://s3.test/x.pdf","file_name":"x.pdf","file_type":"pdf"}]})")),
            (boost::json::value{{"message", "attachments added"}}));
  auto att = pool_->Query("SELECT id, uploaded_by FROM letter_outgoing_attachments WHERE letter_id = $1", draft);
  ASSERT_EQ(att.Size(), 1u);
  EXPECT_EQ(att[0].Uuid("uploaded_by"), caller_);
  EXPECT_EQ(Parse(Do("DELETE", "/" + d + "/attachments/" + att[0].Str("id"))),
            (boost::json::value{{"message", "attachment removed"}}));
  EXPECT_EQ(Count("SELECT count(*) FROM letter_outgoing_attachments WHERE letter_id = '" + d + "'"), 0);

  // Only the two removals record a target: r2 and the attachment's id.
  auto targets = pool_->Query(
      "SELECT action_type, target_id FROM letter_outgoing_activity_logs WHERE letter_id = $1 AND target_id IS NOT NULL "
      "ORDER BY occurred_at",
      draft);
  ASSERT_EQ(targets.Size(), 2u);
  EXPECT_EQ(targets[0].Uuid("target_id"), r2);
  EXPECT_EQ(targets[1].Str("target_id"), att[0].Str("id"));

  EXPECT_EQ(Parse(Do("DELETE", "/" + d)), (boost::json::value{{"message", "deleted"}}));
  // The two recipient updates and the empty recipient add leave no entry, while each of the two
  // recipients added gets its own.
  EXPECT_EQ(Actions(draft), (Strings{"created", "updated", "updated", "recipient_added", "recipient_added",
                                     "recipient_removed", "attachment_added", "attachment_removed", "deleted"}));
  // Once deleted, the letter answers not found to both a second delete and a read.
  EXPECT_EQ(Parse(Do("DELETE", "/" + d)), Error("record not found", 500));
  EXPECT_EQ(Parse(Do("GET", "/" + d)), Error("record not found", 500));
  EXPECT_EQ(Count("SELECT count(*) FROM letter_outgoing_recipients WHERE letter_id = '" + d + "'"), 1);  // kept
}

// A draft's path cannot reach another letter's recipient or attachment: the requests succeed but
// the rows stay as they were.
TEST_F(OutgoingLetterTest, SubRowsOfAnotherLetterAreNotReachedThroughADraftsPath) {
  const auto mine = Draft("mine"), other = Draft("other");
  // The other letter is approved: its rows must stay as they are.
  auto rec = Id("INSERT INTO letter_outgoing_recipients (letter_id, status) VALUES ('" + other.String() +
                "', 'keep') RETURNING id");
  auto att = Id("INSERT INTO letter_outgoing_attachments (letter_id, file_url, file_name, file_type) VALUES ('" +
                other.String() + "', 'https://s/k', 'k', 't') RETURNING id");
  pool_->Query("UPDATE letters_outgoing SET status = 'approved' WHERE id = $1", other);

  const std::string m = "/" + mine.String();
  // A 200 here does not mean a row changed; the checks below show the other letter's row
  // untouched.
  EXPECT_EQ(Do("PUT", m + "/recipients/" + rec.String(), R"({"status":"changed","is_primary":true})").status, 200);
  EXPECT_EQ(Do("DELETE", m + "/recipients/" + rec.String()).status, 200);
  EXPECT_EQ(Do("DELETE", m + "/attachments/" + att.String()).status, 200);
  auto r = pool_->Query("SELECT status, is_primary FROM letter_outgoing_recipients WHERE id = $1", rec);
  ASSERT_EQ(r.Size(), 1u);
  EXPECT_EQ(r[0].Str("status"), "keep");
  EXPECT_FALSE(r[0].Bool("is_primary"));
  EXPECT_EQ(Count("SELECT count(*) FROM letter_outgoing_attachments WHERE id = '" + att.String() + "'"), 1);

  // Removals that remove nothing (another letter's row, an unknown id) answer as usual but leave no
  // trace in the activity log.
  EXPECT_EQ(Do("DELETE", m + "/recipients/" + crypto::Uuid::Random().String()).status, 200);
  EXPECT_EQ(Do("DELETE", m + "/attachments/" + crypto::Uuid::Random().String()).status, 200);
  EXPECT_EQ(Count("SELECT count(*) FROM letter_outgoing_activity_logs "
                  "WHERE action_type IN ('recipient_removed', 'attachment_removed')"),
            0);
}

// Each bad URL is sent second, after a valid one, so the error must name attachment 2, counting
// from 1; the same body is refused when added to the draft.
TEST_F(OutgoingLetterTest, AttachmentURLsMustBeAbsoluteHTTP) {
  const auto draft = Draft();
  // The list includes a scheme with no host, an empty string and a space in the path.
  for (const std::string url : {"relative/a.pdf", "/files/a.pdf", "javascript:alert(1)", "file:///etc/passwd",
                                "http://", "ftp://s3.test/a.pdf", "", "https://s3.test/a b.pdf"}) {
    SCOPED_TRACE(url);
    auto body = json::Encode(boost::json::object{
        {"subject", "s"},
        {"attachments", boost::json::array{{{"file_url", "https://s3.test/ok.pdf"}}, {{"file_url", url}}}}});
    auto res = Do("POST", "", body);
    EXPECT_EQ(res.status, 400);
    EXPECT_EQ(Parse(res).as_object()["error"], "attachment 2: file_url must be an absolute http or https URL");
    res = Do("POST", "/" + draft.String() + "/attachments", body);
    EXPECT_EQ(res.status, 400);
  }
  // Only the draft exists and no attachment was written, so a refusal drops the whole request,
  // valid first attachment included.
  EXPECT_EQ(Count("SELECT count(*) FROM letters_outgoing"), 1);
  EXPECT_EQ(Count("SELECT count(*) FROM letter_outgoing_attachments"), 0);
  // The scheme is matched without regard to case, and a port and query are accepted; name and type
  // may be left out.
  auto ok = Do("POST", "", R"({"attachments":[{"file_url":"HTTPS://S3.test:9000/a.pdf?x=1"}]})");
  EXPECT_EQ(ok.status, 201) << ok.body;
}

// Malformed path ids, bodies and callers are refused before anything is written, each with its own
// message.
TEST_F(OutgoingLetterTest, BindingPathAndCallerFailures) {
  const std::string id = Draft().String();
  const std::string bad = "not-a-uuid";
  struct Case {
    std::string method, path, body;
    int status;
    std::string error;
  };
  // Routes with one id say "invalid id", routes with two name which id failed; malformed letter
  // bodies say "invalid body" and the bulk archive says "invalid request body", also for a
  // missing, null or empty id list. A date with no time is refused, and an unknown letter answers
  // 500 "record not found".
  const std::vector<Case> cases = {
      {"GET", "/" + bad, "", 400, "invalid id"},
      {"PUT", "/" + bad, "{}", 400, "invalid id"},
      {"DELETE", "/" + bad, "", 400, "invalid id"},
      {"POST", "/" + bad + "/send", "", 400, "invalid id"},
      {"POST", "/" + bad + "/archive", "", 400, "invalid id"},
      {"POST", "/" + bad + "/recipients", "{}", 400, "invalid id"},
      {"POST", "/" + bad + "/attachments", "{}", 400, "invalid id"},
      {"PUT", "/" + bad + "/recipients/" + id, "{}", 400, "invalid letter id"},
      {"PUT", "/" + id + "/recipients/" + bad, "{}", 400, "invalid recipient id"},
      {"DELETE", "/" + bad + "/recipients/" + id, "", 400, "invalid letter id"},
      {"DELETE", "/" + id + "/recipients/" + bad, "", 400, "invalid recipient id"},
      {"DELETE", "/" + bad + "/attachments/" + id, "", 400, "invalid letter id"},
      {"DELETE", "/" + id + "/attachments/" + bad, "", 400, "invalid attachment id"},
      {"POST", "", "", 400, "invalid body"},
      {"POST", "", R"({"subject":5})", 400, "invalid body"},
      {"POST", "", R"({"priority_id":"x"})", 400, "invalid body"},
      {"POST", "", R"({"issue_date":"2025-01-01"})", 400, "invalid body"},
      {"PUT", "/" + id, "[1]", 400, "invalid body"},
      {"POST", "/" + id + "/recipients", R"({"recipients":[{"user_id":"nope"}]})", 400, "invalid body"},
      {"PUT", "/" + id + "/recipients/" + id, R"({"is_primary":"yes"})", 400, "invalid body"},
      {"POST", "/" + id + "/attachments", R"({"attachments":{}})", 400, "invalid body"},
      {"POST", "/archive", "", 400, "invalid request body"},
      {"POST", "/archive", "{}", 400, "invalid request body"},
      {"POST", "/archive", R"({"letter_ids":null})", 400, "invalid request body"},
      {"POST", "/archive", R"({"letter_ids":[]})", 400, "invalid request body"},
      {"POST", "/archive", R"({"letter_ids":["x"]})", 400, "invalid request body"},
      {"GET", "/" + crypto::Uuid::Random().String(), "", 500, "record not found"},
      {"POST", "/" + crypto::Uuid::Random().String() + "/send", "", 500, "record not found"},
  };
  for (const auto& c : cases) {
    auto res = Do(c.method, c.path, c.body);
    EXPECT_EQ(res.status, c.status) << c.method << " " << c.path << " " << c.body;
    EXPECT_EQ(Parse(res), Error(c.error, c.status)) << c.method << " " << c.path << " " << c.body;
  }
  // A request whose caller id is not usable acts for nobody.
  auto res = Do("POST", "", "{}", "", "not-a-user");
  EXPECT_EQ(res.status, 401);
  EXPECT_EQ(Count("SELECT count(*) FROM letters_outgoing"), 1);
}

// Bulk archive counts only letters it changed: a deleted draft and an unknown id are skipped,
// while letters already archived are counted again.
TEST_F(OutgoingLetterTest, BulkArchiveCountsTheLettersUpdated) {
  // Both letters are created approved, having no department and so no flow.
  auto a = Create({{"subject", "a"}}), b = Create({{"subject", "b"}});
  const auto deleted = Draft();
  Do("DELETE", "/" + deleted.String());
  // a, though only approved and never sent, is archived and counted, unlike on the single-letter
  // archive route; the deleted draft and the random id are not.
  boost::json::object body{{"letter_ids", boost::json::array{a["id"], boost::json::value(deleted.String()),
                                                             boost::json::value(crypto::Uuid::Random().String())}}};
  auto res = Do("POST", "/archive", json::Encode(body));
  ASSERT_EQ(res.status, 200) << res.body;
  auto env = Parse(res).as_object();
  EXPECT_EQ(env["success"], true);
  EXPECT_EQ(Keys(env["data"]), (Strings{"success", "message", "archived_count"}));
  EXPECT_EQ(env["data"], (boost::json::value{{"success", true}, {"message", "Letters archived successfully"},
                                             {"archived_count", 1}}));
  // An archived letter is archived and counted again.
  res = Do("POST", "/archive", json::Encode(boost::json::object{{"letter_ids", boost::json::array{a["id"], b["id"]}}}));
  // a is already archived and b only approved; both count, giving 2.
  EXPECT_EQ(Parse(res).as_object()["data"].as_object()["archived_count"], 2);
  EXPECT_EQ(Status(deleted), "draft");
}

TEST_F(OutgoingLetterTest, ConcurrentCreationsGetDistinctNumbers) {
  constexpr int kN = 12;
  std::vector<std::future<testenv::HttpResult>> results;
  for (int i = 0; i < kN; ++i) {
    // Each task calls Do on the shared fixture from its own thread; the pool's 40 connections and
    // the server's 32 workers let them run together.
    results.push_back(std::async(std::launch::async, [this] { return Do("POST", "", R"({"subject":"c"})"); }));
  }
  std::set<std::string> numbers;
  for (auto& f : results) {
    auto res = f.get();
    // An ASSERT failure returns from the test early; the remaining std::async futures still wait
    // for their requests when destroyed.
    ASSERT_EQ(res.status, 201) << res.body;
    numbers.insert(std::string(Parse(res).as_object()["data"].as_object()["letter_number"].as_string()));
  }
  // Twelve distinct numbers running from the first to the twelfth leave no gap and no repeat.
  EXPECT_EQ(numbers.size(), static_cast<std::size_t>(kN));
  EXPECT_EQ(*numbers.begin(), "TVRO0001");
  EXPECT_EQ(*numbers.rbegin(), "TVRO0012");
}

TEST_F(OutgoingLetterTest, ReadMarksAndUnreadCounts) {
  const auto u = User("reader"), other = User("other");
  const auto l1 = Draft(), l2 = Draft();
  // u is listed twice on l1 and once on l2; other once on l1.
  for (const auto& [letter, user] : std::vector<std::pair<crypto::Uuid, crypto::Uuid>>{
           {l1, u}, {l1, u}, {l2, u}, {l1, other}}) {
    pool_->Query("INSERT INTO letter_outgoing_recipients (letter_id, user_id) VALUES ($1, $2)", letter, user);
  }
  pool_->Query("UPDATE letters_outgoing SET deleted_at = now() WHERE id = $1", l2);  // still counted
  appctx::Context ctx;
  // 3 = u's two rows on l1 plus one on l2; the deleted l2 still counts.
  EXPECT_EQ(recipients_->CountUnreadByUser(ctx, u), 3);
  // Marking l1 clears both of u's rows on it, leaving only l2; other's row is untouched.
  recipients_->MarkAsRead(ctx, l1, u);
  EXPECT_EQ(recipients_->CountUnreadByUser(ctx, u), 1);
  EXPECT_EQ(recipients_->CountUnreadByUser(ctx, other), 1);
  // A second mark replaces the time of the first.
  pool_->Query("UPDATE letter_outgoing_recipients SET read_at = '2001-01-01T00:00:00Z' WHERE letter_id = $1", l1);
  recipients_->MarkAsRead(ctx, l1, u);
  EXPECT_EQ(Count("SELECT count(*) FROM letter_outgoing_recipients WHERE read_at > '2001-01-02'"), 2);
  EXPECT_EQ(recipients_->CountUnreadByUser(ctx, u), 1);
  recipients_->MarkAsRead(ctx, crypto::Uuid::Random(), u);  // no row: no failure
}

// Every dotted relation path named is loaded and nothing else; an unknown name throws and a
// deleted letter is not found.
TEST_F(OutgoingLetterTest, GetWithRelationsLoadsExactlyTheNamedRelations) {
  // Unlike the flow's department, the recipient's department is a real row so its code can be
  // loaded.
  const auto dept = crypto::Uuid::Random(), recDept = Id("INSERT INTO departments (name, code, path) VALUES "
                                                          "('Legal', 'LEG', 'LEG') RETURNING id");
  const auto a = User("a");
  pool_->Query("INSERT INTO user_profiles (user_id, full_name) VALUES ($1, 'Ayu A'), ($2, 'The Caller')", a, caller_);
  const auto role = Id("INSERT INTO roles (name, code) VALUES ('Head', 'head') RETURNING id");
  const auto flow = Flow(dept);
  Step(flow, 1, 1, a);
  Step(flow, 2, 1, std::nullopt, role);
  // Creation binds the flow: two approval rows and a as primary recipient from step 1.
  auto data = Create({{"subject", "s"}}, dept.String());
  const auto id = *crypto::Uuid::Parse(std::string(data["id"].as_string()));
  pool_->Query("INSERT INTO letter_outgoing_recipients (letter_id, department_id) VALUES ($1, $2)", id, recDept);
  appctx::Context ctx;

  auto all = letters_->GetWithRelations(
      ctx,
      {"Priority", "ReceiverInstitution", "Creator.Profile", "ApprovalFlow.Steps.ApproverRole",
       "ApprovalFlow.Steps.ApproverUser.Profile", "Recipients.User.Profile", "Recipients.Department", "Attachments",
       "Approvals.Step.ApproverRole", "Approvals.Step.ApproverUser.Profile", "Approvals.Approver.Profile",
       "ActivityLogs"},
      id);
  ASSERT_TRUE(all.Creator && all.Creator->Profile);
  EXPECT_EQ(all.Creator->Profile->FullName, "The Caller");
  ASSERT_TRUE(all.ApprovalFlowRecord);
  ASSERT_EQ(all.ApprovalFlowRecord->Steps.size(), 2u);
  ASSERT_TRUE(all.ApprovalFlowRecord->Steps[0].ApproverUser && all.ApprovalFlowRecord->Steps[0].ApproverUser->Profile);
  EXPECT_EQ(all.ApprovalFlowRecord->Steps[0].ApproverUser->Profile->FullName, "Ayu A");
  ASSERT_TRUE(all.ApprovalFlowRecord->Steps[1].ApproverRole);
  EXPECT_EQ(all.ApprovalFlowRecord->Steps[1].ApproverRole->Code, "head");
  ASSERT_EQ(all.Recipients.size(), 2u);
  // Recipients come back primary first, so index 1 is the department recipient inserted directly
  // above.
  ASSERT_TRUE(all.Recipients[0].UserRecord && all.Recipients[0].UserRecord->Profile);  // the primary approver
  ASSERT_TRUE(all.Recipients[1].DepartmentRecord);
  EXPECT_EQ(all.Recipients[1].DepartmentRecord->Code, "LEG");
  ASSERT_EQ(all.Approvals.size(), 2u);
  for (const auto& ap : all.Approvals) ASSERT_TRUE(ap.Step) << ap.StepOrder;
  // The first approval's approver is a with a profile; the second, from the role-only step, is
  // checked only through its step's role.
  ASSERT_TRUE(all.Approvals[0].Approver && all.Approvals[0].Approver->Profile);
  EXPECT_TRUE(all.Approvals[0].Step->ApproverUser->Profile);
  EXPECT_TRUE(all.Approvals[1].Step->ApproverRole);
  ASSERT_EQ(all.ActivityLogs.size(), 1u);
  EXPECT_EQ(all.ActivityLogs[0].ActionType, "created");

  // Naming a relation loads it alone: nested parts such as users on recipients, the approver's
  // profile and the approval step stay empty.
  auto some = letters_->GetWithRelations(ctx, {"Recipients", "Approvals.Approver"}, id);
  EXPECT_EQ(some.Recipients.size(), 2u);
  EXPECT_FALSE(some.Recipients[0].UserRecord);
  ASSERT_TRUE(some.Approvals[0].Approver);
  EXPECT_FALSE(some.Approvals[0].Approver->Profile);
  EXPECT_FALSE(some.Approvals[0].Step);
  EXPECT_FALSE(some.Creator || some.ApprovalFlowRecord);
  EXPECT_TRUE(some.Attachments.empty() && some.ActivityLogs.empty());

  EXPECT_THROW(letters_->GetWithRelations(ctx, {"Nothing"}, id), util::Error);
  pool_->Query("UPDATE letters_outgoing SET deleted_at = now() WHERE id = $1", id);
  try {
    // With the letter soft-deleted, even a read naming no relations reports not found.
    letters_->GetWithRelations(ctx, {}, id);
    ADD_FAILURE() << "a deleted letter was read";
  } catch (const util::Error& e) {
    EXPECT_TRUE(util::IsNotFound(e));
  }
}

}  // namespace
