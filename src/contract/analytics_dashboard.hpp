#pragma once
// Requests and answers of the /analytics routes.
#include <boost/json/fwd.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/crypto/uuid.hpp"
#include "util/time.hpp"

namespace contract {

// The query string of the dashboard routes (other keys are ignored). The dates are calendar dates
// YYYY-MM-DD; a text that is no such date drops its bound.
struct AnalyticsDashboardRequest {
  std::optional<std::string> StartDate, EndDate;
  std::optional<crypto::Uuid> DepartmentID, UserID;
};

// Keys after the first four are left out when 0; the dashboard never fills them.
struct LetterSummaryStats {
  std::int64_t TotalIncoming = 0, TotalOutgoing = 0;
  double WeekOverWeekGrowth = 0, MonthOverMonthGrowth = 0;
  std::int64_t TotalPending = 0, TotalApproved = 0, TotalRejected = 0, TotalArchived = 0;
  double AvgProcessingTimeHours = 0, CompletionRate = 0;
};

struct PriorityDistribution {
  std::string PriorityID, PriorityName;
  std::int64_t Level = 0, Count = 0;
  double Percentage = 0, AvgResponseTimeHours = 0;
};

struct DepartmentStats {
  crypto::Uuid DepartmentID;
  std::string DepartmentName, DepartmentCode;
  std::int64_t IncomingCount = 0, OutgoingCount = 0, PendingCount = 0;
  double AvgResponseTimeHours = 0, CompletionRate = 0;
};

struct MonthlyTrend {
  std::string Month;
  std::int64_t Year = 0, IncomingCount = 0, OutgoingCount = 0, TotalCount = 0;
  double GrowthRate = 0;
};

struct SimpleDepartmentStats {
  crypto::Uuid DepartmentID;
  std::string Department;
  std::int64_t LetterCount = 0;
};

struct InstitutionStats {
  crypto::Uuid InstitutionID;
  std::string InstitutionName, InstitutionType;
  std::int64_t IncomingCount = 0, OutgoingCount = 0, TotalCount = 0;
  util::Time LastActivity;
};

// "approved_count", "rejected_count" (left out when 0) and "hourly_distribution" (left out when
// empty) are never filled by the dashboard.
struct DailyActivity {
  std::string Date, DayOfWeek;
  std::int64_t IncomingCount = 0, OutgoingCount = 0, ApprovedCount = 0, RejectedCount = 0;
};

// The answer of /dashboard. The members the dashboard never fills (status distribution, top
// senders and recipients, approval metrics, response-time statistics) are always left out.
struct AnalyticsDashboardResponse {
  LetterSummaryStats Summary;
  std::vector<PriorityDistribution> PriorityDistributions;
  std::vector<DepartmentStats> DepartmentStatsList;
  std::vector<MonthlyTrend> MonthlyTrends;
  std::vector<SimpleDepartmentStats> DepartmentsStats;  // left out when empty
  std::vector<InstitutionStats> InstitutionStatsList;
  std::vector<DailyActivity> DailyActivities;
};

// The answer of /volume: {"incoming": {...}, "outgoing": {...}}, each {"today", "this_week",
// "this_month", "this_year", "total"}.
struct LetterVolume {
  std::int64_t Today = 0, ThisWeek = 0, ThisMonth = 0, ThisYear = 0, Total = 0;
};
struct LetterVolumeByTypeResponse {
  LetterVolume Incoming, Outgoing;
};

boost::json::value ToJson(const LetterSummaryStats& s);
boost::json::value ToJson(const AnalyticsDashboardResponse& r);
boost::json::value ToJson(const LetterVolumeByTypeResponse& r);
boost::json::value PriorityDistributionsToJson(const std::vector<PriorityDistribution>& v);
boost::json::value DepartmentStatsToJson(const std::vector<DepartmentStats>& v);
boost::json::value MonthlyTrendsToJson(const std::vector<MonthlyTrend>& v);

}  // namespace contract
