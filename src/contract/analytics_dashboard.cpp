/*
 * Turns the analytics answers into Boost.JSON values with fixed snake_case keys. Each record type
 * has a One overload that builds its object, and List maps a vector through kOne into an array of
 * those objects. Most keys are always written, zero or empty; a few counts are left out when
 * exactly 0, and departments_stats when its list is empty. Identifiers and times are converted
 * through json::FromUuid and json::FromTime.
 */
#include "contract/analytics_dashboard.hpp"

#include <boost/json.hpp>

#include "platform/json/json.hpp"

namespace contract {

namespace {

// The array is reserved to the vector's size; an empty vector gives [].
template <class T, class F>
boost::json::array List(const std::vector<T>& v, F&& one) {
  boost::json::array a;
  a.reserve(v.size());
  for (const auto& e : v) a.push_back(one(e));
  return a;
}

boost::json::value One(const PriorityDistribution& p) {
  boost::json::object o;
  o["priority_id"] = p.PriorityID;
  o["priority_name"] = p.PriorityName;
  o["level"] = p.Level;
  o["count"] = p.Count;
  o["percentage"] = p.Percentage;
  o["avg_response_time_hours"] = p.AvgResponseTimeHours;
  return o;
}

boost::json::value One(const DepartmentStats& d) {
  boost::json::object o;
  o["department_id"] = json::FromUuid(d.DepartmentID);
  o["department_name"] = d.DepartmentName;
  o["department_code"] = d.DepartmentCode;
  o["incoming_count"] = d.IncomingCount;
  o["outgoing_count"] = d.OutgoingCount;
  o["pending_count"] = d.PendingCount;
  o["avg_response_time_hours"] = d.AvgResponseTimeHours;
  o["completion_rate"] = d.CompletionRate;
  return o;
}

boost::json::value One(const MonthlyTrend& m) {
  boost::json::object o;
  o["month"] = m.Month;
  o["year"] = m.Year;
  o["incoming_count"] = m.IncomingCount;
  o["outgoing_count"] = m.OutgoingCount;
  o["total_count"] = m.TotalCount;
  o["growth_rate"] = m.GrowthRate;
  return o;
}

boost::json::value One(const SimpleDepartmentStats& d) {
  boost::json::object o;
  o["department_id"] = json::FromUuid(d.DepartmentID);
  o["department"] = d.Department;
  o["letter_count"] = d.LetterCount;
  return o;
}

boost::json::value One(const InstitutionStats& i) {
  boost::json::object o;
  o["institution_id"] = json::FromUuid(i.InstitutionID);
  o["institution_name"] = i.InstitutionName;
  o["institution_type"] = i.InstitutionType;
  o["incoming_count"] = i.IncomingCount;
  o["outgoing_count"] = i.OutgoingCount;
  o["total_count"] = i.TotalCount;
  o["last_activity"] = json::FromTime(i.LastActivity);
  return o;
}

boost::json::value One(const DailyActivity& d) {
  boost::json::object o;
  o["date"] = d.Date;
  o["day_of_week"] = d.DayOfWeek;
  o["incoming_count"] = d.IncomingCount;
  o["outgoing_count"] = d.OutgoingCount;
  // Zero and absence look the same to a client, since a 0 count is not written.
  if (d.ApprovedCount != 0) o["approved_count"] = d.ApprovedCount;
  if (d.RejectedCount != 0) o["rejected_count"] = d.RejectedCount;
  return o;
}

boost::json::value One(const LetterVolume& v) {
  boost::json::object o;
  o["today"] = v.Today;
  o["this_week"] = v.ThisWeek;
  o["this_month"] = v.ThisMonth;
  o["this_year"] = v.ThisYear;
  o["total"] = v.Total;
  return o;
}

// An overload set cannot be passed as an argument, so this generic lambda puts off choosing One
// until List calls it with an element of a concrete type.
auto kOne = [](const auto& e) { return One(e); };

}  // namespace

boost::json::value ToJson(const LetterSummaryStats& s) {
  boost::json::object o;
  o["total_incoming"] = s.TotalIncoming;
  o["total_outgoing"] = s.TotalOutgoing;
  o["week_over_week_growth"] = s.WeekOverWeekGrowth;
  o["month_over_month_growth"] = s.MonthOverMonthGrowth;
  // The first four keys are always written; each later one is left out when exactly 0, so a
  // computed completion rate of 0.0 disappears too.
  if (s.TotalPending != 0) o["total_pending"] = s.TotalPending;
  if (s.TotalApproved != 0) o["total_approved"] = s.TotalApproved;
  if (s.TotalRejected != 0) o["total_rejected"] = s.TotalRejected;
  if (s.TotalArchived != 0) o["total_archived"] = s.TotalArchived;
  if (s.AvgProcessingTimeHours != 0) o["avg_processing_time_hours"] = s.AvgProcessingTimeHours;
  if (s.CompletionRate != 0) o["completion_rate"] = s.CompletionRate;
  return o;
}

boost::json::value PriorityDistributionsToJson(const std::vector<PriorityDistribution>& v) { return List(v, kOne); }
boost::json::value DepartmentStatsToJson(const std::vector<DepartmentStats>& v) { return List(v, kOne); }
boost::json::value MonthlyTrendsToJson(const std::vector<MonthlyTrend>& v) { return List(v, kOne); }

boost::json::value ToJson(const AnalyticsDashboardResponse& r) {
  boost::json::object o;
  o["summary"] = ToJson(r.Summary);
  o["priority_distribution"] = PriorityDistributionsToJson(r.PriorityDistributions);
  o["department_stats"] = DepartmentStatsToJson(r.DepartmentStatsList);
  o["monthly_trend"] = MonthlyTrendsToJson(r.MonthlyTrends);
  // This is the only list left out when empty; institution_stats and daily_activity are written as
  // [] when they hold nothing.
  if (!r.DepartmentsStats.empty()) o["departments_stats"] = List(r.DepartmentsStats, kOne);
  o["institution_stats"] = List(r.InstitutionStatsList, kOne);
  o["daily_activity"] = List(r.DailyActivities, kOne);
  return o;
}

boost::json::value ToJson(const LetterVolumeByTypeResponse& r) {
  boost::json::object o;
  // Each volume object always holds all five counts, zeros included, because One(LetterVolume)
  // leaves nothing out.
  o["incoming"] = One(r.Incoming);
  o["outgoing"] = One(r.Outgoing);
  return o;
}

}  // namespace contract
