#pragma once
// The dashboard's figures: read-only statements over the letter tables, the reference tables and the
// summary tables of db/schema.d/95_dashboard_summaries.sql. Statements run on the transaction the
// caller's context carries, else on the pool. Counts and sums are read as numbers whatever integer or
// numeric type the database gives (a fraction is truncated for counts); NULL reads as 0 or "".
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "appcontext/context.hpp"
#include "platform/pg/pg.hpp"

namespace repository {

// Bounds compared as moments; either may be unset (no bound).
struct AnalyticsMomentWindow {
  std::optional<util::Time> start, end;
};

// Calendar dates "YYYY-MM-DD", bound as dates: start is the first day, end the last day counted.
// Either may be unset (no bound).
struct AnalyticsDayWindow {
  std::optional<std::string> start, end;
};

struct LetterSummaryStatsRow {
  std::int64_t total_incoming = 0;
  std::int64_t total_outgoing = 0;
};

struct PriorityDistributionRow {
  std::string priority_id, priority_name;
  std::int64_t level = 0, count = 0;
  double percentage = 0, avg_response_time = 0;
};

struct DepartmentStatsRow {
  std::string department_id, department_name, department_code;
  std::int64_t incoming_count = 0, outgoing_count = 0, pending_count = 0;
  double avg_response_time = 0, completion_rate = 0;
};

struct MonthlyTrendRow {
  std::string month;  // English month name, blank-padded to nine characters
  std::int64_t year = 0, incoming_count = 0, outgoing_count = 0, total_count = 0;
  double growth_rate = 0;
};

struct InstitutionStatsRow {
  std::string institution_id, institution_name, institution_type;
  std::int64_t incoming_count = 0, outgoing_count = 0, total_count = 0;
  util::Time last_activity;  // zero when NULL
};

struct DailyActivityRow {
  std::string date;         // YYYY-MM-DD
  std::string day_of_week;  // English day name, blank-padded to nine characters
  std::int64_t incoming_count = 0, outgoing_count = 0;
};

class AnalyticsRepository {
 public:
  explicit AnalyticsRepository(std::shared_ptr<pg::Pool> db) : db_(std::move(db)) {}
  virtual ~AnalyticsRepository() = default;

  // Today's date in the zone of the database session ("YYYY-MM-DD"): the day the summaries and
  // the daily activity count in.
  virtual std::string CurrentDate(const appctx::Context& ctx);
  // Letters of both kinds per the summary table, days within the window. A failed statement
  // gives 0 figures.
  virtual LetterSummaryStatsRow GetLetterSummaryStats(const appctx::Context& ctx, const AnalyticsDayWindow& w);
  // Every incoming letter created within the window, and the distinct outgoing letters created
  // within it on which the user has a recipient row. A failed count gives 0 for that figure.
  virtual LetterSummaryStatsRow GetLetterSummaryStats(const appctx::Context& ctx, const AnalyticsMomentWindow& w,
                                                      const crypto::Uuid& userID);
  // Every priority with its outgoing letters created within the days of the window, by level.
  // With a bound set, priorities without letters in the window are left out.
  virtual std::vector<PriorityDistributionRow> GetPriorityDistribution(const appctx::Context& ctx,
                                                                       const AnalyticsDayWindow& w);
  // Per department from the department summary, busiest first; when that gives no row, the live
  // figures from the recipient tables.
  virtual std::vector<DepartmentStatsRow> GetDepartmentStats(const appctx::Context& ctx,
                                                             const AnalyticsDayWindow& w);
  // The newest `months` months of the summary table that have letters, newest first, each with its
  // growth against the next older month present. Only when reading the summary fails, the same
  // from the letter tables.
  virtual std::vector<MonthlyTrendRow> GetMonthlyTrend(const appctx::Context& ctx, int months);
  // Institutions with correspondence in the window, most first.
  virtual std::vector<InstitutionStatsRow> GetInstitutionStats(const appctx::Context& ctx,
                                                               const AnalyticsDayWindow& w);
  // The newest `days` days with letters since CURRENT_DATE - `days`, newest first.
  virtual std::vector<DailyActivityRow> GetDailyActivity(const appctx::Context& ctx, int days);

 private:
  std::shared_ptr<pg::Pool> db_;
};

std::shared_ptr<AnalyticsRepository> NewAnalyticsRepository(std::shared_ptr<pg::Pool> db);

}  // namespace repository
