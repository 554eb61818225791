// The /analytics routes against PostgreSQL: every figure of a small, fully known set of letters,
// the summaries following letters as they are written, the growth windows, and the failure answers.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "handler/analytics_handler.hpp"
#include "repository/analytics_repository.hpp"
#include "service/analytics_service.hpp"
#include "support/standin_guards.hpp"
#include "support/standin_handlers.hpp"
#include "support/test_env.hpp"

namespace {

const crypto::Uuid kCaller = *crypto::Uuid::Parse("6b1c5f0e-2f4a-4c1e-9d3b-0a1b2c3d4e5f");
const crypto::Uuid kOther = *crypto::Uuid::Parse("11111111-2222-4333-8444-555555555555");

class DashboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testenv::HasDatabase()) GTEST_SKIP() << "no test database";
    pool_ = testenv::FreshPool();
    router::Router r = testenv::StandInRouter(std::make_shared<testenv::StandInGuards>());
    r.analyticsHandler =
        handler::NewAnalyticsHandler(service::NewAnalyticsService(repository::NewAnalyticsRepository(pool_)));
    server_ = std::make_unique<testenv::TestServer>(r.Init());
  }

  testenv::HttpResult Do(const std::string& target) {
    return server_->Do("GET", target, "", {{"Authorization", "Bearer ok"}, {"X-Test-User", kCaller.String()}});
  }
  // The "data" of a 200 answer.
  boost::json::object Data(const std::string& target) {
    auto res = Do(target);
    EXPECT_EQ(res.status, 200) << target << ": " << res.body;
    auto env = boost::json::parse(res.body).as_object();
    EXPECT_EQ(env["success"], true);
    return env["data"].as_object();
  }

  crypto::Uuid Id(const std::string& sql) { return pool_->Query(sql)[0].Uuid(0); }
  std::int64_t Count(const std::string& sql) { return pool_->Query(sql)[0].Int(0); }
  std::string Text(const std::string& sql) { return pool_->Query(sql)[0].Str(0); }

  crypto::Uuid Department(const std::string& name) {
    return pool_->Query("INSERT INTO departments (name, code, path) VALUES ($1::text, $1::text, $1::text::ltree) RETURNING id", name)[0]
        .Uuid(0);
  }
  crypto::Uuid Institution(const std::string& name, const std::string& type) {
    return pool_->Query("INSERT INTO institutions (name, type) VALUES ($1, $2) RETURNING id", name, type)[0].Uuid(0);
  }
  crypto::Uuid Priority(const std::string& name, int level) {
    return pool_->Query("INSERT INTO priorities (name, level) VALUES ($1, $2) RETURNING id", name, level)[0].Uuid(0);
  }
  // `created` is an SQL expression of the creation time (the session's zone is Asia/Jakarta).
  crypto::Uuid Incoming(const std::string& created, std::optional<crypto::Uuid> institution = std::nullopt,
                        bool deleted = false) {
    return pool_
        ->Query("INSERT INTO letters_incoming (letter_number, subject, created_by, sender_institution_id, created_at, "
                "updated_at, deleted_at) SELECT gen_random_uuid()::text, 's', $1, $2, t, t, "
                "CASE WHEN $3 THEN now() END FROM (SELECT " + created + " AS t) x RETURNING id",
                kOther, institution, deleted)[0]
        .Uuid(0);
  }
  void IncomingRecipient(const crypto::Uuid& letter, const crypto::Uuid& user, const crypto::Uuid& dept) {
    pool_->Query("INSERT INTO letter_incoming_recipients (letter_id, recipient_user_id, recipient_department_id) "
                 "VALUES ($1, $2, $3)",
                 letter, user, dept);
  }
  crypto::Uuid Outgoing(const std::string& created, std::optional<crypto::Uuid> priority,
                        std::optional<crypto::Uuid> institution, const std::string& status, int hoursToUpdate,
                        bool deleted = false) {
    return pool_
        ->Query("INSERT INTO letters_outgoing (letter_number, subject, created_by, priority_id, "
                "receiver_institution_id, status, created_at, updated_at, deleted_at) "
                "SELECT gen_random_uuid()::text, 's', $1, $2, $3, $4, t, t + make_interval(hours => $5), "
                "CASE WHEN $6 THEN now() END FROM (SELECT " + created + " AS t) x RETURNING id",
                kOther, priority, institution, status, hoursToUpdate, deleted)[0]
        .Uuid(0);
  }
  void OutgoingRecipient(const crypto::Uuid& letter, const crypto::Uuid& user, const crypto::Uuid& dept) {
    pool_->Query("INSERT INTO letter_outgoing_recipients (letter_id, user_id, department_id) VALUES ($1, $2, $3)",
                 letter, user, dept);
  }

  std::shared_ptr<pg::Pool> pool_;
  std::unique_ptr<testenv::TestServer> server_;
};

TEST_F(DashboardTest, EveryFigureOfAKnownJanuary) {
  // January 2025: far outside the trend, activity and growth windows, read with an explicit window.
  struct {
    crypto::Uuid deptA, deptB, deptC, inst1, inst2, low, high;
  } j{Department("Alpha"), Department("Beta"), Department("Gamma"), Institution("Ministry", "government"),
      Institution("Bank", "private"), Priority("Low", 1), Priority("High", 2)};
  Institution("Idle", "private");
  Priority("Urgent", 3);

  // Incoming: in1 reaches Alpha twice (two users), in2 Beta, in4 Alpha; one deleted letter never counts.
  auto in1 = Incoming("'2025-01-10 09:00+07'::timestamptz", j.inst1);
  IncomingRecipient(in1, kCaller, j.deptA);
  IncomingRecipient(in1, kOther, j.deptA);
  auto in2 = Incoming("'2025-01-20 15:00+07'::timestamptz", j.inst1);
  IncomingRecipient(in2, kCaller, j.deptB);
  auto in4 = Incoming("'2025-01-25 08:00+07'::timestamptz", j.inst2);
  IncomingRecipient(in4, kOther, j.deptA);
  auto gone = Incoming("'2025-01-15 08:00+07'::timestamptz", j.inst1, /*deleted=*/true);
  IncomingRecipient(gone, kCaller, j.deptA);

  // Outgoing: out1 has two recipient rows of the caller; out2 is created at 15:00 on the last day of
  // the window; out3 at 00:00 of the day after; one deleted letter.
  auto out1 = Outgoing("'2025-01-12 10:00+07'::timestamptz", j.low, j.inst2, "sent", 4);
  OutgoingRecipient(out1, kCaller, j.deptA);
  OutgoingRecipient(out1, kCaller, j.deptA);
  auto out2 = Outgoing("'2025-01-31 15:00+07'::timestamptz", j.high, j.inst2, "pending_approval", 1);
  OutgoingRecipient(out2, kOther, j.deptB);
  auto out3 = Outgoing("'2025-02-01 00:00+07'::timestamptz", j.low, std::nullopt, "approved", 2);
  OutgoingRecipient(out3, kCaller, j.deptA);
  auto outGone = Outgoing("'2025-01-20 10:00+07'::timestamptz", j.high, j.inst1, "sent", 1, /*deleted=*/true);
  OutgoingRecipient(outGone, kCaller, j.deptA);

  const std::string window = "?start_date=2025-01-01&end_date=2025-01-31";
  auto d = Data("/api/v1/analytics/dashboard" + window);
  std::vector<std::string> keys;
  for (const auto& kv : d) keys.emplace_back(kv.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"summary", "priority_distribution", "department_stats", "monthly_trend",
                                            "departments_stats", "institution_stats", "daily_activity"}));

  // Totals compare moments: the window ends 2025-01-31T23:59:59Z, which is 06:59:59 on 1 February
  // in the database's zone, so out3 counts; out1 counts once for its two rows of the caller.
  EXPECT_EQ(d["summary"], boost::json::parse(
                              R"({"total_incoming":3,"total_outgoing":2,"week_over_week_growth":0,"month_over_month_growth":0})"));

  // Days of the window: out3 (00:00 on the day after the end) is out, out2 (15:00 on the end day) is
  // in; Urgent has no letters in the window and is left out.
  auto prio = d["priority_distribution"].as_array();
  ASSERT_EQ(prio.size(), 2u) << prio;
  EXPECT_EQ(prio[0], boost::json::parse(R"({"priority_id":")" + j.low.String() +
                                        R"(","priority_name":"Low","level":1,"count":1,"percentage":50,"avg_response_time_hours":4})"));
  EXPECT_EQ(prio[1], boost::json::parse(R"({"priority_id":")" + j.high.String() +
                                        R"(","priority_name":"High","level":2,"count":1,"percentage":50,"avg_response_time_hours":1})"));

  // Alpha: in1 (once for its two rows) and in4, out1 (sent after 4 hours); Beta: in2 and out2 (pending).
  auto depts = d["department_stats"].as_array();
  ASSERT_EQ(depts.size(), 2u) << depts;
  EXPECT_EQ(depts[0], boost::json::parse(R"({"department_id":")" + j.deptA.String() +
                                         R"(","department_name":"Alpha","department_code":"Alpha","incoming_count":2,"outgoing_count":1,"pending_count":0,"avg_response_time_hours":4,"completion_rate":100})"));
  EXPECT_EQ(depts[1], boost::json::parse(R"({"department_id":")" + j.deptB.String() +
                                         R"(","department_name":"Beta","department_code":"Beta","incoming_count":1,"outgoing_count":1,"pending_count":1,"avg_response_time_hours":0,"completion_rate":0})"));
  EXPECT_EQ(d["departments_stats"],
            boost::json::parse(R"([{"department_id":")" + j.deptA.String() +
                               R"(","department":"Alpha","letter_count":3},{"department_id":")" + j.deptB.String() +
                               R"(","department":"Beta","letter_count":2}])"));

  // Bank: in4 and out1, out2; Ministry: in1, in2. Idle has no correspondence and is left out.
  auto inst = d["institution_stats"].as_array();
  ASSERT_EQ(inst.size(), 2u) << inst;
  EXPECT_EQ(inst[0].at("institution_id"), boost::json::value(j.inst2.String()));
  EXPECT_EQ(inst[0].at("institution_name"), "Bank");
  EXPECT_EQ(inst[0].at("institution_type"), "private");
  EXPECT_EQ(inst[0].at("incoming_count"), 1);
  EXPECT_EQ(inst[0].at("outgoing_count"), 2);
  EXPECT_EQ(inst[0].at("total_count"), 3);
  EXPECT_TRUE(util::Time::ParseRfc3339(inst[0].at("last_activity").as_string())
                  ->SameInstant(*util::Time::ParseRfc3339("2025-01-31T15:00:00+07:00")));
  EXPECT_EQ(inst[1].at("institution_id"), boost::json::value(j.inst1.String()));
  EXPECT_EQ(inst[1].at("incoming_count"), 2);
  EXPECT_EQ(inst[1].at("outgoing_count"), 0);
  EXPECT_EQ(inst[1].at("total_count"), 2);
  EXPECT_TRUE(util::Time::ParseRfc3339(inst[1].at("last_activity").as_string())
                  ->SameInstant(*util::Time::ParseRfc3339("2025-01-20T15:00:00+07:00")));

  // Nothing recent: no trend, no activity.
  EXPECT_EQ(d["monthly_trend"], boost::json::array());
  EXPECT_EQ(d["daily_activity"], boost::json::array());

  // The member routes answer the same lists.
  EXPECT_EQ(Data("/api/v1/analytics/priority-distribution" + window),
            (boost::json::object{{"priority_distribution", prio}}));
  EXPECT_EQ(Data("/api/v1/analytics/department-stats" + window), (boost::json::object{{"department_stats", depts}}));
  EXPECT_EQ(Data("/api/v1/analytics/monthly-trend" + window),
            (boost::json::object{{"monthly_trend", boost::json::array()}}));
  EXPECT_EQ(Data("/api/v1/analytics/status-distribution" + window),
            (boost::json::object{{"status_distribution", nullptr}}));
  EXPECT_EQ(Data("/api/v1/analytics/approval-metrics" + window), (boost::json::object{{"approval_metrics", nullptr}}));
  // Valid identifiers change nothing.
  EXPECT_EQ(Data("/api/v1/analytics/dashboard" + window + "&department_id=" + j.deptB.String() +
                 "&user_id=" + kOther.String()),
            d);

  // A start date that is no date drops the lower bound: the totals reach back to every letter.
  auto open = Data("/api/v1/analytics/dashboard?start_date=2025-02-30&end_date=2025-01-31");
  EXPECT_EQ(open["summary"].at("total_incoming"), 3);

  // Without a bound every priority is listed; Urgent with 0.
  auto all = Data("/api/v1/analytics/priority-distribution?start_date=x&end_date=y")["priority_distribution"].as_array();
  ASSERT_EQ(all.size(), 3u) << all;
  EXPECT_EQ(all[2].at("priority_name"), "Urgent");
  EXPECT_EQ(all[2].at("count"), 0);
  EXPECT_EQ(all[2].at("percentage"), 0);
  EXPECT_EQ(all[0].at("count"), 2);  // out1, out3

  // A window without department summary rows reads the recipient tables: Alpha through its deleted
  // outgoing letter (incoming letters of any date, the deleted one too), Gamma with no letters at
  // all; Beta's only outgoing letter is outside the window.
  auto live = Data("/api/v1/analytics/department-stats?start_date=2030-01-01&end_date=2030-01-31")["department_stats"]
                  .as_array();
  ASSERT_EQ(live.size(), 2u) << live;
  EXPECT_EQ(live[0], boost::json::parse(R"({"department_id":")" + j.deptA.String() +
                                        R"(","department_name":"Alpha","department_code":"Alpha","incoming_count":3,"outgoing_count":1,"pending_count":0,"avg_response_time_hours":0,"completion_rate":0})"));
  EXPECT_EQ(live[1], boost::json::parse(R"({"department_id":")" + j.deptC.String() +
                                        R"(","department_name":"Gamma","department_code":"Gamma","incoming_count":0,"outgoing_count":0,"pending_count":0,"avg_response_time_hours":0,"completion_rate":0})"));
}

TEST_F(DashboardTest, QueryErrorsAndTheVolume) {
  for (const std::string q : {"?department_id=nope", "?user_id=123", "?start_date=2025-01-01&user_id=zz"}) {
    for (const std::string route : {"dashboard", "status-distribution", "priority-distribution", "department-stats",
                                    "monthly-trend", "approval-metrics"}) {
      auto res = Do("/api/v1/analytics/" + route + q);
      EXPECT_EQ(res.status, 400) << route << q;
      EXPECT_EQ(boost::json::parse(res.body),
                boost::json::parse(R"({"error":"Invalid query parameters","message":"","code":400})"));
    }
  }
  Incoming("now()");
  auto zero = boost::json::parse(R"({"today":0,"this_week":0,"this_month":0,"this_year":0,"total":0})");
  EXPECT_EQ(Data("/api/v1/analytics/volume?user_id=zz"), (boost::json::object{{"incoming", zero}, {"outgoing", zero}}));

  // A failing query answers 500 with the database's error, on every route that computes the dashboard.
  pool_->Query("ALTER TABLE institution_letter_summary RENAME TO institution_letter_summary_away");
  for (const std::string route : {"dashboard", "status-distribution", "approval-metrics", "monthly-trend"}) {
    auto res = Do("/api/v1/analytics/" + route);
    EXPECT_EQ(res.status, 500) << route;
    auto body = boost::json::parse(res.body).as_object();
    EXPECT_EQ(body["code"], 500);
    EXPECT_NE(std::string(body["error"].as_string()).find("institution_letter_summary"), std::string::npos) << res.body;
  }
  EXPECT_EQ(Do("/api/v1/analytics/volume").status, 200);
}

// Growth, trend and activity over the current weeks and months, counted in the database's days.
TEST_F(DashboardTest, GrowthWindowsAndAFreshLetter) {
  auto dept = Department("Alpha");
  const std::string ws = "(current_date - EXTRACT(DOW FROM current_date)::int)";  // first day of this week
  auto at = [](const std::string& day, const std::string& time) {
    return "(" + day + ")::timestamp + interval '" + time + "'";
  };
  // The totals of the month windows, counted from the letter tables.
  auto lettersBetween = [&](const std::string& from, const std::string& to) {
    std::string cond = " WHERE deleted_at IS NULL AND created_at >= (" + from + ")::timestamptz AND created_at < (" +
                       to + ")::timestamptz";
    return Count("SELECT (SELECT count(*) FROM letters_incoming" + cond + ") + (SELECT count(*) FROM letters_outgoing" +
                 cond + ")");
  };
  auto monthGrowth = [&] {
    std::string m1 = "date_trunc('month', current_date)::date";
    std::int64_t now = lettersBetween(m1, "current_date + 1");
    std::int64_t last = lettersBetween("(date_trunc('month', current_date) - interval '1 month')::date", m1);
    return last <= 0 ? 0 : (now - last) * 100 / last;
  };
  auto summary = [&] { return Data("/api/v1/analytics/dashboard")["summary"].as_object(); };

  // Trend months: three months back 50 letters, two months back 40 (growth -20), and two letters on
  // the first day of last month (one at 00:00) and the day after.
  pool_->Query("INSERT INTO letters_incoming (letter_number, subject, created_by, created_at) "
               "SELECT gen_random_uuid()::text, 's', $1, date_trunc('month', current_date) - interval '3 months' "
               "+ interval '10 days 12 hours' FROM generate_series(1, 50)",
               kOther);
  pool_->Query("INSERT INTO letters_incoming (letter_number, subject, created_by, created_at) "
               "SELECT gen_random_uuid()::text, 's', $1, date_trunc('month', current_date) - interval '2 months' "
               "+ interval '10 days 12 hours' FROM generate_series(1, 30)",
               kOther);
  pool_->Query("INSERT INTO letters_outgoing (letter_number, subject, created_by, status, created_at) "
               "SELECT gen_random_uuid()::text, 's', $1, 'draft', date_trunc('month', current_date) - interval '2 months' "
               "+ interval '11 days 12 hours' FROM generate_series(1, 10)",
               kOther);
  Incoming("date_trunc('month', current_date) - interval '1 month'");
  Incoming("date_trunc('month', current_date) - interval '1 month' + interval '1 day 12 hours'");

  // This week one letter, at 00:30 of its first day; last week none: growth 0.
  Incoming(at(ws, "30 minutes"));
  auto s = summary();
  EXPECT_EQ(s["week_over_week_growth"], 0);
  EXPECT_EQ(s["month_over_month_growth"], monthGrowth());

  // Last week three (its first day at 00:00, its last at 23:30); one more a minute before it starts.
  Incoming(at(ws + " - 7", "0 seconds"));
  Incoming(at(ws + " - 4", "12 hours"));
  Outgoing(at(ws + " - 1", "23 hours 30 minutes"), std::nullopt, std::nullopt, "draft", 0);
  Incoming(at(ws + " - 8", "23 hours 59 minutes"));
  s = summary();
  EXPECT_EQ(s["week_over_week_growth"], -66);  // (1 - 3) * 100 / 3, truncated
  EXPECT_EQ(s["month_over_month_growth"], monthGrowth());

  // Two more this week: 3 against 3.
  Incoming(at("current_date", "1 minute"));
  Incoming(at("current_date", "2 minutes"));
  s = summary();
  EXPECT_EQ(s["week_over_week_growth"], 0);
  auto before = Data("/api/v1/analytics/dashboard");

  // A letter registered a moment ago, with a recipient row of the caller's department.
  auto fresh = Outgoing("now()", std::nullopt, std::nullopt, "draft", 0);
  OutgoingRecipient(fresh, kCaller, dept);
  OutgoingRecipient(fresh, kCaller, dept);
  auto after = Data("/api/v1/analytics/dashboard");
  s = after["summary"].as_object();
  EXPECT_EQ(s["week_over_week_growth"], 33);  // 4 against 3
  EXPECT_EQ(s["month_over_month_growth"], monthGrowth());
  EXPECT_EQ(s["total_outgoing"], before["summary"].at("total_outgoing").as_int64() + 1);
  EXPECT_EQ(s["total_incoming"], before["summary"].at("total_incoming"));

  // The trend: newest month first with the fresh letter in it; the month of 40 letters against the
  // month of 50 before it gives -20; the oldest month listed has no older neighbour and gives 0.
  auto trend = after["monthly_trend"].as_array();
  ASSERT_GE(trend.size(), 4u) << trend;
  auto oldTrend = before["monthly_trend"].as_array();
  EXPECT_EQ(trend[0].at("total_count").as_int64(), oldTrend[0].at("total_count").as_int64() + 1);
  EXPECT_EQ(trend[0].at("outgoing_count").as_int64(), oldTrend[0].at("outgoing_count").as_int64() + 1);
  EXPECT_EQ(trend[0].at("month"), boost::json::value(Text("SELECT to_char(current_date, 'Month')")));
  EXPECT_EQ(trend[0].at("year"), Count("SELECT EXTRACT(YEAR FROM current_date)::int"));
  std::size_t n = trend.size();
  EXPECT_EQ(trend[n - 1].at("total_count"), 50);
  EXPECT_EQ(trend[n - 1].at("growth_rate"), 0);
  EXPECT_EQ(trend[n - 2].at("total_count"), 40);
  EXPECT_EQ(trend[n - 2].at("incoming_count"), 30);
  EXPECT_EQ(trend[n - 2].at("outgoing_count"), 10);
  EXPECT_EQ(trend[n - 2].at("growth_rate"), -20);

  // The activity: today's row gained the fresh letter; every row is a day of the last week.
  auto days = after["daily_activity"].as_array();
  ASSERT_FALSE(days.empty());
  EXPECT_EQ(days[0].at("date"), boost::json::value(Text("SELECT to_char(current_date, 'YYYY-MM-DD')")));
  EXPECT_EQ(days[0].at("day_of_week"), boost::json::value(Text("SELECT to_char(current_date, 'Day')")));
  auto oldDays = before["daily_activity"].as_array();
  ASSERT_FALSE(oldDays.empty());
  EXPECT_EQ(days[0].at("outgoing_count").as_int64(), oldDays[0].at("outgoing_count").as_int64() + 1);
  for (std::size_t i = 0; i < days.size(); ++i) {
    std::string day(days[i].at("date").as_string());
    std::string cond = " WHERE deleted_at IS NULL AND created_at >= '" + day +
                       "'::date::timestamptz AND created_at < ('" + day + "'::date + 1)::timestamptz";
    EXPECT_EQ(days[i].at("incoming_count"), Count("SELECT count(*) FROM letters_incoming" + cond)) << day;
    EXPECT_EQ(days[i].at("outgoing_count"), Count("SELECT count(*) FROM letters_outgoing" + cond)) << day;
    EXPECT_GE(Count("SELECT '" + day + "'::date - (current_date - 7)"), 0) << day;
    if (i > 0) {
      EXPECT_LT(days[i].at("date").as_string(), days[i - 1].at("date").as_string());
    }
  }

  // The department figures of the default window count the fresh letter once.
  auto depts = after["department_stats"].as_array();
  ASSERT_EQ(depts.size(), 1u);
  EXPECT_EQ(depts[0].at("outgoing_count"), 1);

  // Without the summary table the trend is read from the letter tables, with the same figures; the
  // growth figures then give 0.
  pool_->Query("ALTER TABLE letter_summary RENAME TO letter_summary_away");
  auto fallback = Data("/api/v1/analytics/dashboard");
  EXPECT_EQ(fallback["monthly_trend"], after["monthly_trend"]);
  EXPECT_EQ(fallback["summary"].at("week_over_week_growth"), 0);
}

// The summary tables against a recount from the letter tables after changes of every kind.
TEST_F(DashboardTest, SummariesFollowEveryChange) {
  auto a = Department("Alpha"), b = Department("Beta");
  auto inst = Institution("Bank", "private");
  auto l1 = Outgoing("now() - interval '2 days'", std::nullopt, inst, "draft", 0);
  OutgoingRecipient(l1, kCaller, a);
  auto l2 = Incoming("now() - interval '1 day'", inst);
  // One statement writing a letter and its recipients.
  pool_->Query("WITH l AS (INSERT INTO letters_incoming (letter_number, subject, created_by) "
               "VALUES ('one-statement', 's', $1) RETURNING id) "
               "INSERT INTO letter_incoming_recipients (letter_id, recipient_department_id) "
               "SELECT l.id, d FROM l, unnest(ARRAY[$2, $2, $3]::uuid[]) d",
               kOther, a, b);
  // Every row of the three summaries as one text.
  auto snapshot = [&] {
    return pool_
        ->Query("SELECT coalesce((SELECT string_agg(x::text, ',' ORDER BY x::text) FROM letter_summary x), '') || "
                "'|' || coalesce((SELECT string_agg((department_id, summary_date, incoming_count, outgoing_count, "
                "pending_outgoing, responded_count, response_seconds, completed_count)::text, ',' "
                "ORDER BY department_id, summary_date) FROM department_letter_summary), '') || "
                "'|' || coalesce((SELECT string_agg((institution_id, summary_date, incoming_sent, outgoing_received, "
                "last_activity_at)::text, ',' ORDER BY institution_id, summary_date) "
                "FROM institution_letter_summary), '')")[0]
        .Str(0);
  };
  // The summaries as kept must equal a recount.
  auto check = [&](const std::string& step) {
    std::string kept = snapshot();
    pool_->Query("SELECT dashboard_rebuild_summaries()");
    EXPECT_EQ(kept, snapshot()) << step;
  };
  check("inserts");
  IncomingRecipient(l2, kCaller, b);
  IncomingRecipient(l2, kOther, b);
  OutgoingRecipient(l1, kOther, a);
  OutgoingRecipient(l1, kOther, b);
  check("recipients added");
  pool_->Query("UPDATE letters_outgoing SET status = 'sent', updated_at = created_at + interval '90 minutes' WHERE id = $1", l1);
  pool_->Query("UPDATE letter_outgoing_recipients SET read_at = now() WHERE letter_id = $1", l1);
  check("status and read marks");
  pool_->Query("UPDATE letter_outgoing_recipients SET department_id = CASE WHEN department_id = $2 THEN $3 ELSE $2 END "
               "WHERE letter_id = $1",
               l1, a, b);
  check("departments swapped");
  pool_->Query("DELETE FROM letter_outgoing_recipients WHERE letter_id = $1 AND department_id = $2", l1, b);
  check("recipients removed");
  pool_->Query("UPDATE letters_incoming SET deleted_at = now() WHERE id = $1", l2);
  pool_->Query("UPDATE letters_outgoing SET created_at = created_at - interval '3 days', receiver_institution_id = NULL "
               "WHERE id = $1",
               l1);
  check("deleted and moved");
  pool_->Query("UPDATE letters_incoming SET deleted_at = NULL WHERE id = $1", l2);
  pool_->Query("DELETE FROM letters_incoming WHERE letter_number = 'one-statement'");
  check("restored and removed");
  pool_->Query("TRUNCATE letters_outgoing CASCADE");
  check("truncated");
  EXPECT_EQ(Count("SELECT count(*) FROM letter_summary WHERE letter_type = 'outgoing'"), 0);
  EXPECT_EQ(Count("SELECT count(*) FROM letter_summary WHERE letter_type = 'incoming'"), 1);
}

}  // namespace
