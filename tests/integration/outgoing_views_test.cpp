// The read-only views of an outgoing letter through HTTP against a real PostgreSQL: the caller's
// call-to-action block through a rejection and a resubmission, and the approval rows with their
// step counts across two cycles.
#include "integration/outgoing_fixture.hpp"

namespace {

using namespace outgoingtest;

class OutgoingViewsTest : public OutgoingLetterTest {
 protected:
  void SetUp() override {
    OutgoingLetterTest::SetUp();
    if (IsSkipped()) return;
    dept_ = crypto::Uuid::Random();
  }
  crypto::Uuid Letter() {
    auto data = Create({{"subject", "for approval"}}, dept_.String());
    return *crypto::Uuid::Parse(std::string(data["id"].as_string()));
  }
  void Act(const crypto::Uuid& letter, const std::string& action, const crypto::Uuid& user,
           const std::string& body = "{}") {
    auto res = Do("POST", "/" + letter.String() + "/" + action, action == "submit" ? "" : body, "", user.String());
    ASSERT_EQ(res.status, 200) << action << ": " << res.body;
  }
  boost::json::value View(const crypto::Uuid& letter, const std::string& view, const crypto::Uuid& user) {
    auto res = Do("GET", "/" + letter.String() + "/" + view, "", "", user.String());
    EXPECT_EQ(res.status, 200) << res.body;
    return Parse(res).at("data");
  }
  // The call-to-action as "approver-on-active-step/can-approve/decision/actions/visibility".
  std::string Cta(const crypto::Uuid& letter, const crypto::Uuid& user) {
    auto d = View(letter, "cta", user).as_object();
    std::string actions = "null";
    if (!d.at("actions").is_null()) {
      actions.clear();
      for (const auto& a : d.at("actions").as_array()) {
        const std::string type(a.at("type").as_string());
        EXPECT_EQ(a.at("method"), "POST");
        std::string verb = type == "APPROVE" ? "approve" : "reject";
        EXPECT_EQ(std::string(a.at("href").as_string()), kBase + "/" + letter.String() + "/" + verb);
        actions += (actions.empty() ? "" : "+") + type;
      }
    }
    EXPECT_EQ(Keys(d), (Strings{"is_approver_on_active_step", "decision_status", "can_approve", "actions",
                                "notes_visibility"}));
    auto flag = [](const boost::json::value& v) { return v.as_bool() ? "T" : "F"; };
    return std::string(flag(d.at("is_approver_on_active_step"))) + "/" + flag(d.at("can_approve")) + "/" +
           std::string(d.at("decision_status").as_string()) + "/" + actions + "/" +
           std::string(d.at("notes_visibility").as_string());
  }
  // The approvals view as "total/current" and its rows as "order.group:approver:status:cycle".
  std::pair<std::string, Strings> Approvals(const crypto::Uuid& letter) {
    auto d = View(letter, "approvals", caller_).as_object();
    std::map<std::string, int> cycles;  // created_at text -> cycle number, in order of appearance
    for (auto row : pool_->Query("SELECT DISTINCT created_at FROM letter_outgoing_approvals WHERE letter_id = $1 "
                                 "ORDER BY created_at",
                                 letter)) {
      cycles.emplace(row.Str("created_at"), static_cast<int>(cycles.size()) + 1);
    }
    Strings rows;
    for (const auto& a : d.at("approvals").as_array()) {
      auto id = *crypto::Uuid::Parse(std::string(a.at("id").as_string()));
      auto created = pool_->Query("SELECT created_at FROM letter_outgoing_approvals WHERE id = $1", id)[0].Str(0);
      std::string who = a.as_object().contains("approver") ? std::string(a.at("approver").at("name").as_string()) : "-";
      rows.push_back(std::to_string(a.at("step_order").as_int64()) + "." +
                     std::to_string(a.at("parallel_group").as_int64()) + ":" + who + ":" +
                     std::string(a.at("status").as_string()) + ":c" + std::to_string(cycles[created]));
    }
    EXPECT_EQ(d.at("letter_id").as_string(), letter.String());
    return {std::to_string(d.at("total_steps").as_int64()) + "/" + std::to_string(d.at("current_step").as_int64()),
            rows};
  }

  crypto::Uuid dept_;
};

// Order 1: a and d side by side; order 2: b and c side by side. A rejection leaves d's row of the
// first cycle open for good; a resubmission starts the second cycle, which is then approved.
TEST_F(OutgoingViewsTest, CallToActionAndApprovalsThroughRejectionAndResubmission) {
  const auto a = User("a"), b = User("b"), c = User("c"), d = User("d"), stranger = User("stranger");
  const auto flow = Flow(dept_);
  Step(flow, 1, 1, a);
  Step(flow, 1, 2, d);
  Step(flow, 2, 1, b);
  Step(flow, 2, 2, c);
  const auto letter = Letter();

  EXPECT_EQ(Cta(letter, a), "T/T/PENDING/APPROVE+REJECT/FULL");
  EXPECT_EQ(Cta(letter, b), "F/F/PENDING/null/READONLY");  // a later step
  EXPECT_EQ(Cta(letter, stranger), "F/F/PENDING/null/READONLY");
  EXPECT_EQ(Approvals(letter), (std::pair<std::string, Strings>{
                                   "2/1", {"1.1:a:pending:c1", "1.2:d:pending:c1", "2.1:b:not_started:c1",
                                           "2.2:c:not_started:c1"}}));

  // a rejects while d's row is still open: the letter is a draft again and nobody can decide.
  Act(letter, "reject", a, R"({"reason":"fix the date"})");
  EXPECT_EQ(Cta(letter, a), "F/F/REJECTED/null/READONLY");
  EXPECT_EQ(Cta(letter, d), "T/F/REJECTED/null/READONLY");

  // The second cycle: only its rows count; d's first-cycle row stays "pending" in the history.
  Act(letter, "submit", caller_);
  EXPECT_EQ(Cta(letter, d), "T/T/PENDING/APPROVE+REJECT/FULL");
  EXPECT_EQ(Cta(letter, b), "F/F/PENDING/null/READONLY");
  Act(letter, "approve", a);
  Act(letter, "approve", d);
  EXPECT_EQ(Cta(letter, a), "F/F/PENDING/null/READONLY");
  EXPECT_EQ(Cta(letter, b), "T/T/PENDING/APPROVE+REJECT/FULL");
  EXPECT_EQ(Approvals(letter),
            (std::pair<std::string, Strings>{"2/2",
                                             {"1.1:a:rejected:c1", "1.1:a:approved:c2", "1.2:d:pending:c1",
                                              "1.2:d:approved:c2", "2.1:b:not_started:c1", "2.1:b:pending:c2",
                                              "2.2:c:not_started:c1", "2.2:c:pending:c2"}}));

  Act(letter, "approve", b);
  Act(letter, "approve", c);
  EXPECT_EQ(Status(letter), "approved");
  EXPECT_EQ(Cta(letter, c), "F/F/COMPLETED/null/READONLY");
  EXPECT_EQ(Approvals(letter).first, "2/2");  // every required row of the latest cycle approved
}

TEST_F(OutgoingViewsTest, RoleOnlyStepAndOrderOfPendingRows) {
  const auto holder = User("holder"), b = User("b");
  const auto role = Id("INSERT INTO roles (name, code) VALUES ('Head', 'head') RETURNING id");
  pool_->Query("INSERT INTO user_role (user_id, role_id) VALUES ($1, $2)", holder, role);
  const auto flow = Flow(dept_);
  Step(flow, 2, 1, b);  // made first, yet not the active step
  Step(flow, 1, 1, std::nullopt, role);
  const auto letter = Letter();
  // The active holder of a role-only step may decide it, as the approval itself allows.
  EXPECT_EQ(Cta(letter, holder), "T/T/PENDING/APPROVE+REJECT/FULL");
  // Pending rows at orders 1 and 2: only order 1 is the active step.
  pool_->Query("UPDATE letter_outgoing_approvals SET status = 'pending' WHERE letter_id = $1", letter);
  EXPECT_EQ(Cta(letter, b), "F/F/PENDING/null/READONLY");

  // The approvals list names the role with its code, the step without its two approver ids.
  auto rows = View(letter, "approvals", b).at("approvals").as_array();
  ASSERT_EQ(rows.size(), 2u);
  const auto& step = rows[0].at("step").as_object();
  EXPECT_EQ(Keys(step), (Strings{"id", "step_order", "parallel_group", "approver_role", "required", "created_at",
                                 "updated_at"}));
  EXPECT_EQ(step.at("approver_role"), (boost::json::value{{"id", role.String()}, {"name", "Head"}, {"code", "head"}}));
  const auto& user = rows[1].at("step").at("approver_user");
  EXPECT_EQ(user, (boost::json::value{{"id", b.String()},
                                      {"name", "b"},
                                      {"email", "b@x.test"},
                                      {"is_active", false},
                                      {"created_at", "0001-01-01T00:00:00Z"},
                                      {"updated_at", "0001-01-01T00:00:00Z"},
                                      {"department_response", nullptr}}));

  // After the decision, the row names its approver as a partial user; a replaced step is left out.
  Act(letter, "approve", holder);
  pool_->Query("DELETE FROM approval_flow_steps WHERE flow_id = $1", flow);
  rows = View(letter, "approvals", b).at("approvals").as_array();
  EXPECT_FALSE(rows[0].as_object().contains("step"));
  EXPECT_EQ(rows[0].at("approver").at("name"), "holder");
  EXPECT_EQ(Keys(rows[0]), (Strings{"id", "letter_id", "step_id", "step_order", "parallel_group", "is_required",
                                    "approver_id", "status", "acted_at", "created_at", "approver"}));
}

// Order 1: a required and b optional; order 2: c required. a's approval completes order 1 while b's
// row stays open: order 2 is the active step, for the block and for the decision alike.
TEST_F(OutgoingViewsTest, AnOptionalRowLeftOpenDoesNotHoldBackTheActiveStep) {
  const auto a = User("a"), b = User("b"), c = User("c");
  const auto flow = Flow(dept_);
  Step(flow, 1, 1, a);
  Step(flow, 1, 2, b, std::nullopt, false);
  Step(flow, 2, 1, c);
  const auto letter = Letter();
  const auto approve = [&](const crypto::Uuid& id, const crypto::Uuid& user) {
    return Parse(Do("POST", "/" + id.String() + "/approve", "{}", "", user.String()));
  };
  EXPECT_EQ(Cta(letter, b), "T/T/PENDING/APPROVE+REJECT/FULL");
  EXPECT_EQ(Cta(letter, c), "F/F/PENDING/null/READONLY");

  Act(letter, "approve", a);
  EXPECT_EQ(Cta(letter, c), "T/T/PENDING/APPROVE+REJECT/FULL");
  EXPECT_EQ(Cta(letter, b), "F/F/PENDING/null/READONLY");
  EXPECT_EQ(approve(letter, b), Error("unsupported data", 500));
  Act(letter, "approve", c);
  EXPECT_EQ(Status(letter), "approved");
  EXPECT_EQ(Cta(letter, c), "F/F/COMPLETED/null/READONLY");

  // An order of optional rows only still waits for one of them before the next order opens.
  pool_->Query("DELETE FROM approval_flow_steps WHERE flow_id = $1", flow);
  Step(flow, 1, 1, b, std::nullopt, false);
  Step(flow, 2, 1, c);
  const auto next = Letter();
  EXPECT_EQ(Cta(next, b), "T/T/PENDING/APPROVE+REJECT/FULL");
  EXPECT_EQ(Cta(next, c), "F/F/PENDING/null/READONLY");
  EXPECT_EQ(approve(next, c), Error("unsupported data", 500));
  Act(next, "approve", b);
  EXPECT_EQ(Cta(next, c), "T/T/PENDING/APPROVE+REJECT/FULL");
}

TEST_F(OutgoingViewsTest, LetterWithoutRowsAndRefusals) {
  // No department: approved at once, without approval rows.
  const auto letter = *crypto::Uuid::Parse(std::string(Create({{"subject", "plain"}})["id"].as_string()));
  EXPECT_EQ(Cta(letter, caller_), "F/F/COMPLETED/null/READONLY");
  auto approvals = View(letter, "approvals", caller_);
  EXPECT_EQ(approvals, (boost::json::value{{"letter_id", letter.String()},
                                           {"letter_number", approvals.at("letter_number")},
                                           {"letter_status", "approved"},
                                           {"total_steps", 0},
                                           {"current_step", 0},
                                           {"approvals", boost::json::array{}}}));

  const std::string unknown = "/" + crypto::Uuid::Random().String();
  EXPECT_EQ(Parse(Do("GET", unknown + "/cta")), Error("record not found", 500));
  EXPECT_EQ(Parse(Do("GET", unknown + "/approvals")), Error("letter not found", 404));
  pool_->Query("UPDATE letters_outgoing SET deleted_at = now() WHERE id = $1", letter);
  EXPECT_EQ(Parse(Do("GET", "/" + letter.String() + "/approvals")), Error("letter not found", 404));
  for (const std::string view : {"cta", "approvals"}) {
    auto res = Do("GET", "/not-a-uuid/" + view);
    EXPECT_EQ(res.status, 400);
    EXPECT_EQ(Parse(res), Error("invalid id", 400));
  }
}

// The timeline of a letter rejected once and approved at step 1 of its second cycle, with a comment
// by a user without a name; times are rewritten so that the durations are known.
TEST_F(OutgoingViewsTest, TimelineAcrossTwoCycles) {
  const auto a = User("a"), b = User("b"), nameless = User("nameless");
  pool_->Query("UPDATE users SET name = '' WHERE id = $1", nameless);
  const auto flow = Flow(dept_);
  Step(flow, 1, 1, a);
  Step(flow, 2, 1, b);
  const auto letter = Letter();
  const std::string at = "/" + letter.String() + "/";
  pool_->Query("UPDATE letters_outgoing SET created_at = '2025-01-01T00:00:00Z' WHERE id = $1", letter);
  Act(letter, "approve", a, R"({"remarks":"fine"})");
  Act(letter, "reject", b, R"({"reason":"wrong date"})");
  ASSERT_EQ(Do("POST", at + "discussions", R"({"message":"see page 2"})", "", nameless.String()).status, 201);
  Act(letter, "submit", caller_);
  Act(letter, "approve", a);
  // Cycle 1: a after 1 h 30 min, b after 25 h 5 min; the comment after 59 s; cycle 2: a after 2 days.
  pool_->Query("UPDATE letter_outgoing_approvals SET acted_at = '2025-01-01T01:30:00Z' WHERE letter_id = $1 "
               "AND approver_id = $2 AND remarks = 'fine'",
               letter, a);
  pool_->Query("UPDATE letter_outgoing_approvals SET acted_at = '2025-01-02T01:05:00Z' WHERE letter_id = $1 "
               "AND approver_id = $2 AND status = 'rejected'",
               letter, b);
  pool_->Query("UPDATE letter_outgoing_approvals SET acted_at = '2025-01-03T00:00:00Z' WHERE letter_id = $1 "
               "AND approver_id = $2 AND remarks IS NULL AND status = 'approved'",
               letter, a);
  pool_->Query("UPDATE letter_outgoing_discussions SET created_at = '2025-01-01T00:00:59Z' WHERE letter_id = $1",
               letter);

  auto t = View(letter, "timeline", caller_).as_object();
  EXPECT_EQ(Keys(t), (Strings{"letter_id", "letter_number", "subject", "status", "created_at", "timeline", "summary"}));
  EXPECT_EQ(t.at("status"), "pending_approval");
  Strings events;
  for (const auto& e : t.at("timeline").as_array()) {
    events.push_back(std::string(e.at("type").as_string()) + "|" + std::string(e.at("description").as_string()) +
                     "|" + (e.as_object().contains("message") ? std::string(e.at("message").as_string()) : "-"));
  }
  EXPECT_EQ(events, (Strings{"submission|Letter was created|-", "discussion|nameless@x.test added a comment|see page 2",
                             "approval|Step 1: approved by a|fine", "rejection|Step 2: rejected by b|wrong date",
                             "approval|Step 1: approved by a|-"}));
  const auto& rejection = t.at("timeline").at(3).as_object();
  EXPECT_EQ(Keys(rejection), (Strings{"id", "type", "timestamp", "actor", "action", "description", "status",
                                      "step_order", "message", "data"}));
  EXPECT_EQ(rejection.at("step_order"), 2);
  EXPECT_EQ(rejection.at("actor").at("name"), "b");
  EXPECT_EQ(rejection.at("data").at("status"), "rejected");
  const auto& created = t.at("timeline").at(0).as_object();
  EXPECT_EQ(Keys(created), (Strings{"id", "type", "timestamp", "action", "description", "status"}));
  // The summary counts the latest cycle only: step 1 approved, step 2 waiting.
  EXPECT_EQ(t.at("summary"), (boost::json::value{{"total_steps", 2},
                                                 {"completed_steps", 1},
                                                 {"pending_steps", 1},
                                                 {"current_step", 2},
                                                 {"total_duration", "2d 0h 0m"},
                                                 {"average_step_time", "2d 0h 0m"},
                                                 {"status", "in_progress"}}));
}

TEST_F(OutgoingViewsTest, TimelineDurations) {
  const auto a = User("a");
  Step(Flow(dept_), 1, 1, a);
  const auto letter = Letter();
  pool_->Query("UPDATE letters_outgoing SET created_at = '2025-01-01T00:00:00Z' WHERE id = $1", letter);
  auto summary = [&] { return View(letter, "timeline", caller_).at("summary").as_object(); };
  EXPECT_EQ(summary().at("total_duration"), "0m");  // only the creation event
  EXPECT_EQ(summary().at("average_step_time"), "");
  Act(letter, "approve", a);
  for (const auto& [acted, text] : std::vector<std::pair<std::string, std::string>>{
           {"2025-01-01T01:30:00Z", "1h 30m"}, {"2025-01-02T01:05:00Z", "1d 1h 5m"}, {"2025-01-01T00:00:59Z", "0m"}}) {
    pool_->Query("UPDATE letter_outgoing_approvals SET acted_at = $2::timestamptz WHERE letter_id = $1", letter, acted);
    auto s = summary();
    EXPECT_EQ(s.at("total_duration"), text.c_str()) << acted;
    EXPECT_EQ(s.at("average_step_time"), text.c_str()) << acted;
    EXPECT_EQ(s.at("status"), "completed");
  }
  pool_->Query("UPDATE letters_outgoing SET status = 'sent' WHERE id = $1", letter);
  EXPECT_EQ(summary().at("status"), "in_progress");

  EXPECT_EQ(Parse(Do("GET", "/" + crypto::Uuid::Random().String() + "/timeline")), Error("letter not found", 404));
  EXPECT_EQ(Parse(Do("GET", "/nope/timeline")), Error("invalid id", 400));
}

}  // namespace
