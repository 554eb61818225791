#include "service/analytics_service.hpp"

#include <chrono>
#include <cstdio>

namespace service {

namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
constexpr std::int64_t kNanosPerDay = 86'400 * kNanosPerSecond;
constexpr int kTrendMonths = 12;
constexpr int kActivityDays = 7;

// A request date "YYYY-MM-DD" at 00:00:00 UTC; nullopt when it is no such date.
std::optional<util::Time> ParseUtcDate(const std::string& text) {
  if (!util::Time::ParseDate(text)) return std::nullopt;
  return util::Time::ParseRfc3339(text + "T00:00:00Z");
}

// The calendar date of a moment in its own offset.
std::string DateOf(const util::Time& t) { return t.Rfc3339().substr(0, 10); }

std::optional<std::string> DateOf(const std::optional<util::Time>& t) {
  if (!t) return std::nullopt;
  return DateOf(*t);
}

std::string Format(std::chrono::sys_days d) {
  std::chrono::year_month_day ymd{d};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  return buf;
}

std::optional<std::chrono::sys_days> ParseDay(const std::string& s) {
  int y = 0;
  unsigned m = 0, d = 0;
  if (std::sscanf(s.c_str(), "%d-%u-%u", &y, &m, &d) != 3) return std::nullopt;
  std::chrono::year_month_day ymd{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
  if (!ymd.ok()) return std::nullopt;
  return std::chrono::sys_days{ymd};
}

// (this - last) * 100 / last in integers, truncated toward zero; 0 when last is 0 or less.
std::int64_t Growth(std::int64_t current, std::int64_t last) {
  if (last <= 0) return 0;
  return (current - last) * 100 / last;
}

}  // namespace

contract::AnalyticsDashboardResponse AnalyticsServiceImpl::GetDashboard(
    const appctx::Context& ctx, const contract::AnalyticsDashboardRequest& req) {
  // Today in the database's zone, the zone the letters' days are counted in.
  std::optional<std::chrono::sys_days> today;
  try {
    today = ParseDay(repo_->CurrentDate(ctx));
  } catch (const std::exception&) {
    // Then the process's own dates, and no growth figures.
  }

  // The window. Given dates are UTC days; without them the last 30 days up to now. The days of an
  // unset bound are counted back from the database's today, so that a letter of a moment ago is in.
  util::Time now = util::Time::Now();
  repository::AnalyticsMomentWindow moments;
  repository::AnalyticsDayWindow dayWindow;
  if (req.StartDate && !req.StartDate->empty()) {
    moments.start = ParseUtcDate(*req.StartDate);
    dayWindow.start = DateOf(moments.start);
  } else {
    moments.start = now.AddNanos(-30 * kNanosPerDay);
    dayWindow.start = today ? Format(*today - std::chrono::days{30}) : DateOf(*moments.start);
  }
  if (req.EndDate && !req.EndDate->empty()) {
    if (auto end = ParseUtcDate(*req.EndDate)) moments.end = end->AddNanos(86'399 * kNanosPerSecond);
    dayWindow.end = DateOf(moments.end);
  } else {
    moments.end = now;
    dayWindow.end = today ? Format(*today) : DateOf(now);
  }

  contract::AnalyticsDashboardResponse out;

  // Totals: every incoming letter of the window, and the caller's outgoing letters.
  crypto::Uuid caller = appctx::FromRequestContext(ctx).UserID;
  auto totals = repo_->GetLetterSummaryStats(ctx, moments, caller);
  out.Summary.TotalIncoming = totals.total_incoming;
  out.Summary.TotalOutgoing = totals.total_outgoing;

  // Growth over calendar weeks (from Sunday) and months, counted in the database's days.
  if (today) {
    using namespace std::chrono;
    auto total = [&](sys_days first, sys_days last) {
      auto s = repo_->GetLetterSummaryStats(ctx, repository::AnalyticsDayWindow{Format(first), Format(last)});
      return s.total_incoming + s.total_outgoing;
    };
    sys_days weekStart = *today - days{weekday{*today}.c_encoding()};
    out.Summary.WeekOverWeekGrowth = static_cast<double>(
        Growth(total(weekStart, *today), total(weekStart - days{7}, weekStart - days{1})));
    year_month_day ymd{*today};
    sys_days monthStart{ymd.year() / ymd.month() / 1};
    year_month_day prev{monthStart - days{1}};
    sys_days prevStart{prev.year() / prev.month() / 1};
    out.Summary.MonthOverMonthGrowth = static_cast<double>(
        Growth(total(monthStart, *today), total(prevStart, monthStart - days{1})));
  }

  for (auto& p : repo_->GetPriorityDistribution(ctx, dayWindow)) {
    out.PriorityDistributions.push_back(contract::PriorityDistribution{
        std::move(p.priority_id), std::move(p.priority_name), p.level, p.count, p.percentage, p.avg_response_time});
  }

  for (auto& d : repo_->GetDepartmentStats(ctx, dayWindow)) {
    auto id = crypto::Uuid::Parse(d.department_id);
    if (!id) continue;
    out.DepartmentStatsList.push_back(contract::DepartmentStats{*id, std::move(d.department_name),
                                                                std::move(d.department_code), d.incoming_count,
                                                                d.outgoing_count, d.pending_count,
                                                                d.avg_response_time, d.completion_rate});
  }

  for (auto& m : repo_->GetMonthlyTrend(ctx, kTrendMonths)) {
    out.MonthlyTrends.push_back(contract::MonthlyTrend{std::move(m.month), m.year, m.incoming_count,
                                                       m.outgoing_count, m.total_count, m.growth_rate});
  }

  // The short department list reads the department figures again; a failure only leaves it empty.
  try {
    for (auto& d : repo_->GetDepartmentStats(ctx, dayWindow)) {
      auto id = crypto::Uuid::Parse(d.department_id);
      if (!id) continue;
      out.DepartmentsStats.push_back(
          contract::SimpleDepartmentStats{*id, std::move(d.department_name), d.incoming_count + d.outgoing_count});
    }
  } catch (const std::exception&) {
    out.DepartmentsStats.clear();
  }

  for (auto& i : repo_->GetInstitutionStats(ctx, dayWindow)) {
    auto id = crypto::Uuid::Parse(i.institution_id);
    if (!id) continue;
    out.InstitutionStatsList.push_back(contract::InstitutionStats{*id, std::move(i.institution_name),
                                                                  std::move(i.institution_type), i.incoming_count,
                                                                  i.outgoing_count, i.total_count, i.last_activity});
  }

  for (auto& a : repo_->GetDailyActivity(ctx, kActivityDays)) {
    contract::DailyActivity d;
    d.Date = std::move(a.date);
    d.DayOfWeek = std::move(a.day_of_week);
    d.IncomingCount = a.incoming_count;
    d.OutgoingCount = a.outgoing_count;
    out.DailyActivities.push_back(std::move(d));
  }
  return out;
}

contract::LetterVolumeByTypeResponse AnalyticsServiceImpl::GetLetterVolume(const appctx::Context&) { return {}; }

std::shared_ptr<AnalyticsServiceImpl> NewAnalyticsService(std::shared_ptr<repository::AnalyticsRepository> repo) {
  return std::make_shared<AnalyticsServiceImpl>(std::move(repo));
}

}  // namespace service
