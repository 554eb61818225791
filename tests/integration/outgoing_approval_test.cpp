// The approval of outgoing letters through HTTP against a real PostgreSQL: step-by-step approval,
// rejection and resubmission, gaps in step orders, role-only steps, flows edited while a letter is
// under way, concurrent decisions and the refusals with their texts.
#include "integration/outgoing_fixture.hpp"

#include <algorithm>
#include <future>
#include <chrono>
#include <thread>

namespace {

using namespace outgoingtest;

class OutgoingApprovalTest : public OutgoingLetterTest {
 protected:
  void SetUp() override {
    OutgoingLetterTest::SetUp();
    if (IsSkipped()) return;
    dept_ = crypto::Uuid::Random();
  }
  // A letter created by the caller in the department; the department's flow must be in place.
  crypto::Uuid Letter() {
    auto data = Create({{"subject", "for approval"}}, dept_.String());
    return *crypto::Uuid::Parse(std::string(data["id"].as_string()));
  }
  testenv::HttpResult Act(const crypto::Uuid& letter, const std::string& action, const crypto::Uuid& user,
                          const std::string& body = "{}") {
    // Builds "/<letter>/<action>". A submit always goes out with an empty body, whatever `body`
    // holds. Approve and reject default to "{}". The user id goes as the last argument of Do, and
    // the tests treat it as the acting user.
    return Do("POST", "/" + letter.String() + "/" + action, action == "submit" ? "" : body, "", user.String());
  }
  // The approval rows of the letter as "cycle:order:approver-name:status", in cycle and step order.
  Strings Rows(const crypto::Uuid& letter) {
    Strings out;
    // dense_rank over created_at numbers the cycles: rows with an equal created_at share a rank.
    // For example, the rows written by a resubmission come out as cycle 2. Rows with no
    // approver_id show "-". Within a step, ties are broken by parallel_group and then id, so two
    // rows of one approver keep a stable order.
    for (auto row : pool_->Query(
             "SELECT dense_rank() OVER (ORDER BY a.created_at) AS cycle, a.step_order, "
             "COALESCE(u.name, '-') AS who, a.status FROM letter_outgoing_approvals a "
             "LEFT JOIN users u ON u.id = a.approver_id WHERE a.letter_id = $1 "
             "ORDER BY a.created_at, a.step_order, a.parallel_group, a.id",
             letter)) {
      out.push_back(row.Str("cycle") + ":" + row.Str("step_order") + ":" + row.Str("who") + ":" + row.Str("status"));
    }
    return out;
  }
  // The letter's recipients as "name:status:primary", in creation order.
  Strings Recipients(const crypto::Uuid& letter) {
    Strings out;
    // Rows are ordered by created_at and then by name, so recipients inserted together come out
    // alphabetically. is_primary becomes "p" or "-", for example "a:pending:p".
    for (auto row : pool_->Query("SELECT u.name, r.status, r.is_primary FROM letter_outgoing_recipients r "
                                 "JOIN users u ON u.id = r.user_id WHERE r.letter_id = $1 ORDER BY r.created_at, u.name",
                                 letter)) {
      out.push_back(row.Str("name") + ":" + row.Str("status") + ":" + (row.Bool("is_primary") ? "p" : "-"));
    }
    return out;
  }
  // Waits until `n` sessions of the database wait on a row lock (the requests have reached it).
  void AwaitLockWaiters(int n) {
    // Polls every 10 ms for up to 30 s. It counts sessions of the current database whose
    // wait_event_type is Lock. On timeout, ASSERT_LT only returns from this void helper: the
    // failure is recorded and the caller goes on.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Count("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() AND "
                 "wait_event_type = 'Lock'") < n) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "requests never reached the lock";
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // The role "Head", held by `holder` and no longer by `former`.
  crypto::Uuid HeadRole(const crypto::Uuid& holder, const crypto::Uuid& former) {
    // Gives `holder` an open membership of the new role. `former` gets a membership with
    // removed_at already set to now().
    const auto role = Id("INSERT INTO roles (name, code) VALUES ('Head', 'head') RETURNING id");
    pool_->Query("INSERT INTO user_role (user_id, role_id) VALUES ($1, $2)", holder, role);
    pool_->Query("INSERT INTO user_role (user_id, role_id, removed_at) VALUES ($1, $2, now())", former, role);
    return role;
  }
  // Order 1 names only the role, order 2 the user.
  void RoleThenUserSteps(const crypto::Uuid& flow, const crypto::Uuid& role, const crypto::Uuid& user) {
    // Step 1 passes std::nullopt for the user and carries only the role. Step 2 names the user and
    // no role.
    Step(flow, 1, 1, std::nullopt, role);
    Step(flow, 2, 1, user);
  }
  // The whole envelope of a successful approve or reject: success true, data.message set to the
  // decision word, errors null. It is compared whole against the parsed answer.
  static boost::json::value Decided(const std::string& message) {
    return boost::json::value{{"success", true}, {"data", {{"message", message}}}, {"errors", nullptr}};
  }

  // A random department per test, used by both Flow(dept_) and Letter(), so the letter is created
  // under the flow the test builds.
  crypto::Uuid dept_;
};

// Order 1 has three rows (a, b and a again) and order 2 has one. Every order-1 row must be decided
// before order 2 opens.
TEST_F(OutgoingApprovalTest, TwoStepFlowApprovedToTheEnd) {
  const auto a = User("a"), b = User("b"), c = User("c"), stranger = User("stranger");
  const auto flow = Flow(dept_);
  Step(flow, 1, 1, a);
  Step(flow, 1, 2, b);
  Step(flow, 1, 3, a);  // a second row of the same step for the same approver
  Step(flow, 2, 1, c);
  const auto letter = Letter();
  // Only order-1 approvers become recipients at creation, and a is primary. The second row of a
  // adds no second recipient.
  EXPECT_EQ(Recipients(letter), (Strings{"a:pending:p", "b:pending:-"}));

  // Refusals come back with status 500 and the text "unsupported data".
  const auto unsupported = Error("unsupported data", 500);
  EXPECT_EQ(Parse(Act(letter, "approve", c)), unsupported);  // approver of a later step only
  EXPECT_EQ(Parse(Act(letter, "approve", stranger)), unsupported);

  EXPECT_EQ(Parse(Act(letter, "approve", a)), Decided("approved"));
  // One approve decides only one of a's rows. The other row of a stays pending and order 2 stays
  // not_started.
  EXPECT_EQ(Rows(letter), (Strings{"1:1:a:approved", "1:1:b:pending", "1:1:a:pending", "1:2:c:not_started"}));
  // An approve with the default "{}" body leaves remarks NULL but sets acted_at.
  auto first = pool_->Query("SELECT remarks, acted_at FROM letter_outgoing_approvals WHERE letter_id = $1 AND "
                            "status = 'approved'",
                            letter);
  EXPECT_TRUE(first[0].IsNull("remarks"));
  EXPECT_FALSE(first[0].IsNull("acted_at"));
  EXPECT_EQ(Parse(Act(letter, "approve", a)), Decided("approved"));
  EXPECT_EQ(Parse(Act(letter, "approve", a)), unsupported);  // no open row of a is left
  EXPECT_EQ(Status(letter), "pending_approval");

  // b's approval closes order 1 and opens order 2. The remarks from the body are stored on b's
  // row.
  EXPECT_EQ(Parse(Act(letter, "approve", b, R"({"remarks":"fine by me"})")), Decided("approved"));
  EXPECT_EQ(Rows(letter), (Strings{"1:1:a:approved", "1:1:b:approved", "1:1:a:approved", "1:2:c:pending"}));
  EXPECT_EQ(pool_->Query("SELECT remarks FROM letter_outgoing_approvals WHERE approver_id = $1", b)[0].Str(0),
            "fine by me");
  // Opening order 2 adds c as a recipient with status "unread", not primary.
  EXPECT_EQ(Recipients(letter), (Strings{"a:pending:p", "b:pending:-", "c:unread:-"}));
  EXPECT_EQ(Status(letter), "pending_approval");

  EXPECT_EQ(Parse(Act(letter, "approve", c)), Decided("approved"));
  // Approving the last open row moves the letter to "approved". After that, neither approve nor
  // reject is accepted.
  EXPECT_EQ(Status(letter), "approved");
  EXPECT_EQ(Parse(Act(letter, "approve", c)), unsupported);
  EXPECT_EQ(Parse(Act(letter, "reject", c)), unsupported);

  // Each "approved" entry's target_id is joined back to its approval row, so the actor can be
  // compared with that row's approver. There are four entries: a twice, then b and c.
  auto log = pool_->Query(
      "SELECT l.action_type, l.actor_user_id, l.target_id, l.from_status, a.approver_id FROM "
      "letter_outgoing_activity_logs l LEFT JOIN letter_outgoing_approvals a ON a.id = l.target_id "
      "WHERE l.letter_id = $1 AND l.action_type = 'approved' ORDER BY l.occurred_at",
      letter);
  ASSERT_EQ(log.Size(), 4u);
  for (auto row : log) {
    EXPECT_EQ(row.Uuid("actor_user_id"), row.Uuid("approver_id"));  // the target is the caller's row
    // No approved entry has a from_status, not even c's, which moved the letter to "approved".
    EXPECT_TRUE(row.IsNull("from_status"));
  }
}

TEST_F(OutgoingApprovalTest, RejectionThenResubmissionReachesApproved) {
  const auto a = User("a"), c = User("c");
  const auto flow = Flow(dept_);
  Step(flow, 1, 1, a);
  Step(flow, 2, 1, c);
  const auto letter = Letter();
  ASSERT_EQ(Act(letter, "approve", a).status, 200);

  EXPECT_EQ(Act(letter, "reject", c, "").status, 400);  // a body is required
  EXPECT_EQ(Parse(Act(letter, "reject", c, R"({"reason":"fix the figures"})")), Decided("rejected"));
  // A rejection at order 2 sends the letter back to draft, and the order-1 approval stays as it
  // was.
  EXPECT_EQ(Status(letter), "draft");
  EXPECT_EQ(Rows(letter), (Strings{"1:1:a:approved", "1:2:c:rejected"}));
  EXPECT_EQ(pool_->Query("SELECT remarks FROM letter_outgoing_approvals WHERE status = 'rejected'")[0].Str(0),
            "fix the figures");
  // The rejected row cannot be approved afterwards.
  EXPECT_EQ(Parse(Act(letter, "approve", c)), Error("unsupported data", 500));

  // caller_ resubmits. The submit answer parses to an object holding only "message", not the
  // envelope that approve and reject return.
  auto sub = Act(letter, "submit", caller_);
  ASSERT_EQ(sub.status, 200) << sub.body;
  EXPECT_EQ(Parse(sub), (boost::json::value{{"message", "submitted for approval"}}));
  // A second submit is refused because the letter is no longer a draft.
  EXPECT_EQ(Parse(Act(letter, "submit", caller_)), Error("unsupported data", 500));
  EXPECT_EQ(Status(letter), "pending_approval");
  // The resubmission adds a second cycle built from the flow, with order 1 pending and order 2
  // not_started. The old rows are kept.
  EXPECT_EQ(Rows(letter), (Strings{"1:1:a:approved", "1:2:c:rejected", "2:1:a:pending", "2:2:c:not_started"}));
  EXPECT_EQ(Recipients(letter), (Strings{"a:pending:p", "c:unread:-"}));  // no approver twice

  // The new cycle decides alone: the earlier rejection no longer holds the letter back.
  ASSERT_EQ(Act(letter, "approve", a).status, 200);
  ASSERT_EQ(Act(letter, "approve", c).status, 200);
  EXPECT_EQ(Status(letter), "approved");
  EXPECT_EQ(Rows(letter), (Strings{"1:1:a:approved", "1:2:c:rejected", "2:1:a:approved", "2:2:c:approved"}));

  // Only entries with a from_status count as moves. c's final approval changed the status too but
  // has no from_status, so exactly two moves show.
  auto moves = pool_->Query(
      "SELECT action_type || ':' || from_status || '>' || to_status FROM letter_outgoing_activity_logs "
      "WHERE letter_id = $1 AND from_status IS NOT NULL ORDER BY occurred_at",
      letter);
  ASSERT_EQ(moves.Size(), 2u);
  EXPECT_EQ(moves[0].Str(0), "rejected:pending_approval>draft");
  EXPECT_EQ(moves[1].Str(0), "submitted_for_approval:draft>pending_approval");
}

TEST_F(OutgoingApprovalTest, AnEmptyReasonIsStoredAsEmptyText) {
  const auto a = User("a");
  Step(Flow(dept_), 1, 1, a);
  const auto letter = Letter();
  EXPECT_EQ(Parse(Act(letter, "reject", a, "{}")), Decided("rejected"));
  auto row = pool_->Query("SELECT remarks FROM letter_outgoing_approvals WHERE letter_id = $1", letter);
  // Unlike an approve without remarks, which leaves NULL, a reject without a reason stores empty
  // text.
  ASSERT_FALSE(row[0].IsNull("remarks"));
  EXPECT_EQ(row[0].Str("remarks"), "");
}

// The flow has orders 1 and 3 and no order 2. Once order 1 is decided, order 3 opens directly.
TEST_F(OutgoingApprovalTest, AGapInStepOrdersOpensTheNextExistingStep) {
  const auto a = User("a"), c = User("c");
  const auto flow = Flow(dept_);
  Step(flow, 1, 1, a);
  Step(flow, 3, 1, c);
  const auto letter = Letter();
  ASSERT_EQ(Act(letter, "approve", a).status, 200);
  EXPECT_EQ(Rows(letter), (Strings{"1:1:a:approved", "1:3:c:pending"}));
  ASSERT_EQ(Act(letter, "approve", c).status, 200);
  EXPECT_EQ(Status(letter), "approved");
}

TEST_F(OutgoingApprovalTest, ARoleOnlyStepIsDecidedByAnActiveHolderOfTheRole) {
  const auto holder = User("holder"), former = User("former"), other = User("other"), c = User("c");
  const auto role = HeadRole(holder, former);
  const auto flow = Flow(dept_);
  RoleThenUserSteps(flow, role, c);
  const auto letter = Letter();
  // There are no recipients at creation, since order 1 names no user.
  EXPECT_TRUE(Recipients(letter).empty());

  // Refused in turn: a user without the role, a holder whose membership has removed_at set, and
  // the order-2 approver acting too early.
  for (const auto& refused : {other, former, c}) {
    EXPECT_EQ(Parse(Act(letter, "approve", refused)), Error("unsupported data", 500));
  }
  EXPECT_EQ(Parse(Act(letter, "approve", holder)), Decided("approved"));
  // The holder's id is written into the role-only row as its approver.
  EXPECT_EQ(Rows(letter), (Strings{"1:1:holder:approved", "1:2:c:pending"}));
}

// An edit of the flow replaces its steps, the role-only one included: the open row keeps the role it
// was made for, and only an active holder of that role decides it.
TEST_F(OutgoingApprovalTest, ARoleOnlyRowKeepsItsRoleWhenTheFlowsStepsAreReplaced) {
  const auto holder = User("holder"), former = User("former"), other = User("other"), c = User("c");
  const auto role = HeadRole(holder, former);
  const auto flow = Flow(dept_);
  RoleThenUserSteps(flow, role, c);
  const auto letter = Letter();
  // Deleting and re-adding the steps gives them new ids, while the letter's rows were made from
  // the old ones.
  pool_->Query("DELETE FROM approval_flow_steps WHERE flow_id = $1", flow);
  RoleThenUserSteps(flow, role, c);

  // Snapshots taken before the refused attempts, so the checks below prove that the refusals wrote
  // no row and no log entry.
  const auto rows = Rows(letter);
  const auto log = Actions(letter);
  for (const auto& refused : {other, former, c}) {
    for (const std::string action : {"approve", "reject"}) {
      EXPECT_EQ(Parse(Act(letter, action, refused)), Error("unsupported data", 500)) << action;
    }
  }
  EXPECT_EQ(Rows(letter), rows);
  EXPECT_EQ(Actions(letter), log);
  EXPECT_EQ(Parse(Act(letter, "approve", holder)), Decided("approved"));
  EXPECT_EQ(Rows(letter), (Strings{"1:1:holder:approved", "1:2:c:pending"}));
  ASSERT_EQ(Act(letter, "approve", c).status, 200);
  EXPECT_EQ(Status(letter), "approved");

  // A row stored without its role takes the role of its step while the step exists.
  const auto older = Letter();
  // older is created after the steps were re-added, so its rows' steps exist. With
  // approver_role_id cleared, the role is found through the step.
  pool_->Query("UPDATE letter_outgoing_approvals SET approver_role_id = NULL WHERE letter_id = $1", older);
  EXPECT_EQ(Parse(Act(older, "approve", other)), Error("unsupported data", 500));
  EXPECT_EQ(Parse(Act(older, "reject", holder)), Decided("rejected"));
}

TEST_F(OutgoingApprovalTest, AFlowEditedWhileALetterIsPendingStillDecides) {
  const auto a = User("a"), c = User("c");
  const auto flow = Flow(dept_);
  Step(flow, 1, 1, a);
  Step(flow, 2, 1, c);
  const auto letter = Letter();
  // An edit (or a toggle) of the flow replaces every step id.
  pool_->Query("DELETE FROM approval_flow_steps WHERE flow_id = $1", flow);
  // The flow is switched off while it is rebuilt and switched on again. The letter created before
  // the rebuild still decides through the new steps.
  pool_->Query("UPDATE approval_flows SET is_active = false WHERE id = $1", flow);
  Step(flow, 1, 1, a);
  Step(flow, 2, 1, c);
  pool_->Query("UPDATE approval_flows SET is_active = true WHERE id = $1", flow);

  ASSERT_EQ(Act(letter, "approve", a).status, 200);
  EXPECT_EQ(Rows(letter), (Strings{"1:1:a:approved", "1:2:c:pending"}));
  ASSERT_EQ(Act(letter, "approve", c).status, 200);
  EXPECT_EQ(Status(letter), "approved");
}

TEST_F(OutgoingApprovalTest, ConcurrentApprovalsOfOneRowDecideOnce) {
  const auto a = User("a"), c = User("c");
  const auto flow = Flow(dept_);
  Step(flow, 1, 1, a);
  Step(flow, 2, 1, c);
  const auto letter = Letter();
  // The open row is held by another transaction until every request waits on a lock: each would
  // find the row open on its own.
  pg::Tx hold(pool_->Acquire());
  // FOR UPDATE locks every approval row of the letter, inside a transaction the test holds open.
  hold.Query("SELECT 1 FROM letter_outgoing_approvals WHERE letter_id = $1 FOR UPDATE", letter);
  constexpr int kN = 20;
  std::vector<std::future<testenv::HttpResult>> results;
  for (int i = 0; i < kN; ++i) {
    // The lambda captures by reference. `letter`, `a` and the fixture outlive the futures, because
    // every future is joined below.
    results.push_back(std::async(std::launch::async, [&] { return Act(letter, "approve", a); }));
  }
  // Commit only once all kN requests block on the lock. Releasing earlier would let late requests
  // be refused merely for arriving after the winner, not because of the race.
  AwaitLockWaiters(kN);
  hold.Commit();
  int ok = 0, refused = 0;
  for (auto& f : results) {
    auto res = f.get();
    if (res.status == 200) ++ok;
    // A refusal counts only with status 500 and exactly the "unsupported data" body. Any other
    // outcome falls in neither count, so both totals must match.
    if (res.status == 500 && Parse(res) == Error("unsupported data", 500)) ++refused;
  }
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(refused, kN - 1);
  EXPECT_EQ(Rows(letter), (Strings{"1:1:a:approved", "1:2:c:pending"}));
  EXPECT_EQ(Recipients(letter), (Strings{"a:pending:p", "c:unread:-"}));
  EXPECT_EQ(Count("SELECT count(*) FROM letter_outgoing_activity_logs WHERE action_type = 'approved'"), 1);
}

TEST_F(OutgoingApprovalTest, ConcurrentSubmitsStartOneCycle) {
  const auto a = User("a");
  Step(Flow(dept_), 1, 1, a);
  const auto letter = Letter();
  // The rejection returns the letter to draft, so it can be submitted again.
  ASSERT_EQ(Act(letter, "reject", a).status, 200);
  // The letter row is held until both requests wait on it.
  pg::Tx hold(pool_->Acquire());
  // FOR NO KEY UPDATE holds the letter row so that both submits wait on it.
  hold.Query("SELECT 1 FROM letters_outgoing WHERE id = $1 FOR NO KEY UPDATE", letter);
  auto s1 = std::async(std::launch::async, [&] { return Act(letter, "submit", caller_); });
  auto s2 = std::async(std::launch::async, [&] { return Act(letter, "submit", caller_); });
  AwaitLockWaiters(2);
  hold.Commit();
  std::vector<int> statuses{s1.get().status, s2.get().status};
  // Which request wins is not ordered, so the statuses are sorted before the comparison.
  std::sort(statuses.begin(), statuses.end());
  EXPECT_EQ(statuses, (std::vector<int>{200, 500}));
  // Only one new cycle is created, with a single pending row.
  EXPECT_EQ(Rows(letter), (Strings{"1:1:a:rejected", "2:1:a:pending"}));
  EXPECT_EQ(Count("SELECT count(*) FROM letter_outgoing_activity_logs WHERE action_type = 'submitted_for_approval'"),
            1);
}

TEST_F(OutgoingApprovalTest, Refusals) {
  const auto a = User("a");
  const auto flow = Flow(dept_);
  Step(flow, 1, 1, a);
  const auto pending = Letter();
  const auto approved = Draft();  // created without a department: no flow
  // Set to "approved" directly, without going through any flow.
  pool_->Query("UPDATE letters_outgoing SET status = 'approved' WHERE id = $1", approved);
  const auto draftNoFlow = Draft();
  const auto unsupported = Error("unsupported data", 500);
  EXPECT_EQ(Parse(Act(pending, "submit", caller_)), unsupported);
  EXPECT_EQ(Parse(Act(approved, "submit", caller_)), unsupported);
  EXPECT_EQ(Parse(Act(draftNoFlow, "submit", caller_)), unsupported);
  EXPECT_EQ(Parse(Act(draftNoFlow, "approve", a)), unsupported);
  // An unknown letter id gives "record not found", also with status 500.
  EXPECT_EQ(Parse(Act(crypto::Uuid::Random(), "approve", a)), Error("record not found", 500));

  // A draft whose flow has lost its steps, or the flow itself: nothing is written.
  ASSERT_EQ(Act(pending, "reject", a).status, 200);
  // Row count taken before the failing submits, to show that neither of them inserts approval
  // rows.
  const std::int64_t rows = Count("SELECT count(*) FROM letter_outgoing_approvals");
  pool_->Query("DELETE FROM approval_flow_steps WHERE flow_id = $1", flow);
  EXPECT_EQ(Parse(Act(pending, "submit", caller_)), Error("approval flow has no steps", 500));
  pool_->Query("DELETE FROM approval_flows WHERE id = $1", flow);
  // Once the flow itself is gone, the answer is the same text as for an unknown letter.
  EXPECT_EQ(Parse(Act(pending, "submit", caller_)), Error("record not found", 500));
  EXPECT_EQ(Count("SELECT count(*) FROM letter_outgoing_approvals"), rows);
  EXPECT_EQ(Status(pending), "draft");

  const std::string id = pending.String();
  struct Case {
    std::string path, body, error;
  };
  // "x" is not a uuid, so each of these is refused with 400 on the id. The submit case sends an
  // empty body.
  for (const auto& c : std::vector<Case>{{"/x/submit", "", "invalid id"},
                                         {"/x/approve", "{}", "invalid id"},
                                         {"/x/reject", "{}", "invalid id"},
                                         {"/" + id + "/approve", "", "invalid body"},
                                         {"/" + id + "/approve", R"({"remarks":1})", "invalid body"},
                                         {"/" + id + "/reject", "[]", "invalid body"},
                                         {"/" + id + "/reject", R"({"reason":false})", "invalid body"}}) {
    // Sent through Do's three-argument form, with no user argument.
    EXPECT_EQ(Parse(Do("POST", c.path, c.body)), Error(c.error, 400)) << c.path << " " << c.body;
  }
}

}  // namespace
