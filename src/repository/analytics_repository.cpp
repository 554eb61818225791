/*
 * Builds and runs the dashboard's SQL, mostly by appending optional day or moment bounds to a base
 * statement whose parameters are numbered as they are pushed, then reads each result row into the
 * row structs of the header. Summary tables are read first where they exist. Department figures
 * fall back to live recipient-table figures when the summary gives no row, and the monthly trend
 * falls back to the letter tables when the summary statement throws. The letter totals catch
 * statement failures and return zeros, while the other reads let exceptions reach the caller.
 */
#include "repository/analytics_repository.hpp"

#include "repository/tx_manager.hpp"

namespace repository {

namespace {

// Appends the window's conditions on a date column: "AND <col> >= $n::date" for the first day and
// "AND <col> <= $n::date" for the last one.
void DayBounds(std::string& sql, pg::Params& params, const AnalyticsDayWindow& w, const char* col) {
  // Each placeholder takes the parameter count after its push, so bounds continue after parameters
  // already in params: with a user ID at $1, a start bound becomes $2 and an end bound $3.
  if (w.start) {
    params.push_back(pg::ToParam(*w.start));
    sql += std::string(" AND ") + col + " >= $" + std::to_string(params.size()) + "::date";
  }
  if (w.end) {
    params.push_back(pg::ToParam(*w.end));
    sql += std::string(" AND ") + col + " <= $" + std::to_string(params.size()) + "::date";
  }
}

// The same on a timestamptz column: from the first day's start to the end of the last day.
void CreationDayBounds(std::string& sql, pg::Params& params, const AnalyticsDayWindow& w, const char* col,
                       bool orNull = false) {
  // With orNull each condition also accepts a NULL column, so rows whose outer-joined letter is
  // absent are not dropped by the comparison.
  auto cond = [&](const std::string& c) {
    sql += orNull ? " AND (" + c + " OR " + col + " IS NULL)" : " AND " + c;
  };
  if (w.start) {
    params.push_back(pg::ToParam(*w.start));
    cond(std::string(col) + " >= $" + std::to_string(params.size()) + "::date");
  }
  if (w.end) {
    params.push_back(pg::ToParam(*w.end));
    // Comparing below the next day's start keeps every moment of the last day: end day D admits
    // any time on D, up to but not including midnight of D + 1.
    cond(std::string(col) + " < $" + std::to_string(params.size()) + "::date + 1");
  }
}

// Both bounds are inclusive and cast to timestamptz, so a moment equal to the end still counts.
void MomentBounds(std::string& sql, pg::Params& params, const AnalyticsMomentWindow& w, const char* col) {
  if (w.start) {
    params.push_back(pg::ToParam(*w.start));
    sql += std::string(" AND ") + col + " >= $" + std::to_string(params.size()) + "::timestamptz";
  }
  if (w.end) {
    params.push_back(pg::ToParam(*w.end));
    sql += std::string(" AND ") + col + " <= $" + std::to_string(params.size()) + "::timestamptz";
  }
}

// Columns are read by name, so each department statement must alias its output to exactly these
// names; both statements in GetDepartmentStats do.
std::vector<DepartmentStatsRow> ScanDepartments(const pg::Result& res) {
  std::vector<DepartmentStatsRow> out;
  out.reserve(res.Size());
  for (auto row : res) {
    DepartmentStatsRow d;
    d.department_id = row.Str("department_id");
    d.department_name = row.Str("department_name");
    d.department_code = row.Str("department_code");
    d.incoming_count = row.Int("incoming_count");
    d.outgoing_count = row.Int("outgoing_count");
    d.pending_count = row.Int("pending_count");
    d.avg_response_time = row.Double("avg_response_time");
    d.completion_rate = row.Double("completion_rate");
    out.push_back(std::move(d));
  }
  return out;
}

// Rows of month, year, month_num, incoming_count, outgoing_count, total_count, prev_total.
std::vector<MonthlyTrendRow> ScanTrend(const pg::Result& res) {
  std::vector<MonthlyTrendRow> out;
  out.reserve(res.Size());
  for (auto row : res) {
    MonthlyTrendRow m;
    m.month = row.Str("month");
    m.year = row.Int("year");
    m.incoming_count = row.Int("incoming_count");
    m.outgoing_count = row.Int("outgoing_count");
    m.total_count = row.Int("total_count");
    // prev_total is NULL for the oldest row, since LAG has no earlier row there; that row and any
    // row after a zero total keep growth_rate 0. Example: a total of 150 after 120 gives (150 -
    // 120) / 120 * 100 = 25.
    if (!row.IsNull("prev_total")) {
      double prev = row.Double("prev_total");
      if (prev > 0) m.growth_rate = (static_cast<double>(m.total_count) - prev) / prev * 100;
    }
    out.push_back(std::move(m));
  }
  return out;
}

}  // namespace

std::string AnalyticsRepository::CurrentDate(const appctx::Context& ctx) {
  auto& db = DBFromContext(ctx, *db_);
  // The date comes from the database session, so it is the same day that CURRENT_DATE gives the
  // daily activity statement, not the server's clock.
  return db.Query("SELECT to_char(CURRENT_DATE, 'YYYY-MM-DD')")[0].Str(0);
}

LetterSummaryStatsRow AnalyticsRepository::GetLetterSummaryStats(const appctx::Context& ctx,
                                                                 const AnalyticsDayWindow& w) {
  auto& db = DBFromContext(ctx, *db_);
  // WHERE TRUE lets DayBounds append every condition with a leading AND whether or not a bound is
  // set.
  std::string sql =
      "SELECT COALESCE(SUM(CASE WHEN letter_type = 'incoming' THEN total_count ELSE 0 END), 0) AS total_incoming, "
      "COALESCE(SUM(CASE WHEN letter_type = 'outgoing' THEN total_count ELSE 0 END), 0) AS total_outgoing "
      "FROM letter_summary WHERE TRUE";
  pg::Params params;
  DayBounds(sql, params, w, "summary_date");
  LetterSummaryStatsRow out;
  // One row comes back even when no summary row matches, and COALESCE turns its empty sums into 0.
  try {
    auto res = db.Exec(sql, params);
    out.total_incoming = res[0].Int("total_incoming");
    out.total_outgoing = res[0].Int("total_outgoing");
  } catch (const std::exception&) {
    // The figures stay 0; the database layer has logged the failure.
  }
  return out;
}

LetterSummaryStatsRow AnalyticsRepository::GetLetterSummaryStats(const appctx::Context& ctx,
                                                                 const AnalyticsMomentWindow& w,
                                                                 const crypto::Uuid& userID) {
  auto& db = DBFromContext(ctx, *db_);
  LetterSummaryStatsRow out;
  // Each count has its own try, so a failing incoming count still lets the outgoing count be read,
  // and the other way round.
  try {
    // Incoming letters are counted for everyone; only the outgoing count below is tied to userID.
    std::string sql = "SELECT COUNT(*) FROM letters_incoming WHERE letters_incoming.deleted_at IS NULL";
    pg::Params params;
    MomentBounds(sql, params, w, "letters_incoming.created_at");
    out.total_incoming = db.Exec(sql, params)[0].Int(0);
  } catch (const std::exception&) {
  }
  try {
    // A letter counts once however many recipient rows the user has on it. The user's rows are joined
    // with the window's letters, the smaller side, held in a hash, and only the matches are made
    // distinct: cheaper than hashing all of the user's rows when he is on many letters.
    pg::Params params{pg::ToParam(userID)};
    std::string sql =
        "SELECT COUNT(DISTINCT letters_outgoing.id) FROM letter_outgoing_recipients r "
        "JOIN letters_outgoing ON letters_outgoing.id = r.letter_id "
        "WHERE r.user_id = $1 AND letters_outgoing.deleted_at IS NULL";
    MomentBounds(sql, params, w, "letters_outgoing.created_at");
    out.total_outgoing = db.Exec(sql, params)[0].Int(0);
  } catch (const std::exception&) {
  }
  return out;
}

std::vector<PriorityDistributionRow> AnalyticsRepository::GetPriorityDistribution(const appctx::Context& ctx,
                                                                                  const AnalyticsDayWindow& w) {
  auto& db = DBFromContext(ctx, *db_);
  // The window sums run over all output rows, so percentage is each priority's share of the listed
  // letters, rounded to two places: counts 3 and 1 give 75.00 and 25.00, and with no letters at
  // all every percentage is 0 instead of a division by zero. avg_response_time is the mean of
  // hours between creation and last update.
  std::string sql =
      "SELECT p.id::text AS priority_id, p.name AS priority_name, p.level, COALESCE(a.count, 0) AS count, "
      "CASE WHEN SUM(COALESCE(a.count, 0)) OVER () > 0 "
      "THEN ROUND(COALESCE(a.count, 0) * 100.0 / SUM(COALESCE(a.count, 0)) OVER (), 2) ELSE 0 END AS percentage, "
      "a.avg_response_time "
      "FROM (SELECT lo.priority_id, COUNT(*) AS count, "
      "             AVG(date_part('epoch', lo.updated_at - lo.created_at) / 3600) AS avg_response_time "
      "      FROM letters_outgoing lo WHERE lo.deleted_at IS NULL";
  // The letters are grouped by priority before the priorities are joined. Within a window only the
  // priorities with letters in it are listed; without one, every priority is.
  pg::Params params;
  // The bounds sit in the inner query over letters only, before any priority is joined, so orNull
  // is not needed.
  CreationDayBounds(sql, params, w, "lo.created_at");
  // The RIGHT JOIN keeps priorities without letters with count 0; an inner JOIN, used once a bound
  // is set, drops them. Ties on level are broken by id for a stable order.
  sql += std::string(" GROUP BY lo.priority_id) a ") + (w.start || w.end ? "JOIN" : "RIGHT JOIN") +
         " priorities p ON a.priority_id = p.id ORDER BY p.level ASC, p.id";
  auto res = db.Exec(sql, params);
  std::vector<PriorityDistributionRow> out;
  out.reserve(res.Size());
  for (auto row : res) {
    PriorityDistributionRow p;
    p.priority_id = row.Str("priority_id");
    p.priority_name = row.Str("priority_name");
    p.level = row.Int("level");
    p.count = row.Int("count");
    p.percentage = row.Double("percentage");
    p.avg_response_time = row.Double("avg_response_time");
    out.push_back(std::move(p));
  }
  return out;
}

std::vector<DepartmentStatsRow> AnalyticsRepository::GetDepartmentStats(const appctx::Context& ctx,
                                                                        const AnalyticsDayWindow& w) {
  auto& db = DBFromContext(ctx, *db_);
  std::string sql =
      "SELECT d.id::text AS department_id, d.name AS department_name, COALESCE(d.code, '') AS department_code, "
      "COALESCE(SUM(dls.incoming_count), 0) AS incoming_count, "
      "COALESCE(SUM(dls.outgoing_count), 0) AS outgoing_count, "
      "COALESCE(SUM(dls.pending_outgoing), 0) AS pending_count, "
      "COALESCE(AVG(dls.avg_response_hours), 0) AS avg_response_time, "
      "COALESCE(AVG(dls.completion_rate), 0) AS completion_rate "
      "FROM departments d LEFT JOIN department_letter_summary dls ON dls.department_id = d.id WHERE TRUE";
  pg::Params params;
  DayBounds(sql, params, w, "dls.summary_date");
  sql +=
      " GROUP BY d.id, d.name, d.code "
      "ORDER BY (COALESCE(SUM(dls.incoming_count), 0) + COALESCE(SUM(dls.outgoing_count), 0)) DESC, d.id";
  auto rows = ScanDepartments(db.Exec(sql, params));
  // Without a bound the LEFT JOIN keeps every department, with zeros when it has no summary rows,
  // so the live figures below are read only when a bound leaves no summary row in range or there
  // are no departments; a bound compares a NULL summary_date as false and drops such departments.
  if (!rows.empty()) return rows;

  // Live figures. Every outgoing recipient row of a department whose letter was created within the
  // window, or whose letter is deleted or missing, counts; a department without outgoing recipient
  // rows is listed as well. Incoming figures count every incoming letter with a recipient row of the
  // department (deleted ones too). The averages are over the outgoing rows only; the incoming
  // rows, the same number for each of a department's outgoing rows, would not change them.
  std::string live =
      "WITH o AS ("
      "  SELECT lor.department_id AS dep, lor.letter_id, lo.id AS lo_id, lo.status, "
      "         EXTRACT(EPOCH FROM (lo.updated_at - lo.created_at)) / 3600 AS hours "
      "  FROM letter_outgoing_recipients lor "
      "  LEFT JOIN letters_outgoing lo ON lo.id = lor.letter_id AND lo.deleted_at IS NULL "
      "  WHERE lor.department_id IS NOT NULL";
  pg::Params liveParams;
  // The live statement numbers its bounds from $1 in its own liveParams; the summary statement's
  // parameters are not reused.
  CreationDayBounds(live, liveParams, w, "lo.created_at", /*orNull=*/true);
  // outgoing_count counts letter_id, so rows whose letter is missing or deleted add to it, while
  // pending_count and completion_rate use lo_id, which is NULL for them and skipped by
  // COUNT(DISTINCT). Example: a department on 5 letters, one deleted, with 3 of the other 4 sent
  // or archived, gets outgoing_count 5 and completion_rate 3 * 100.0 / 4 = 75.00. The response
  // average takes only approved, sent and archived letters.
  live +=
      "), og AS ("
      "  SELECT dep, COUNT(DISTINCT letter_id) AS outgoing_count, "
      "         COUNT(DISTINCT CASE WHEN status = 'pending_approval' THEN lo_id END) AS pending_count, "
      "         COALESCE(AVG(CASE WHEN status IN ('approved', 'sent', 'archived') THEN hours END), 0) "
      "             AS avg_response_time, "
      "         CASE WHEN COUNT(DISTINCT lo_id) > 0 "
      "              THEN ROUND(COUNT(DISTINCT CASE WHEN status IN ('sent', 'archived') THEN lo_id END) * 100.0 "
      "                         / COUNT(DISTINCT lo_id), 2) "
      "              ELSE 0 END AS completion_rate "
      "  FROM o GROUP BY dep"
      "), s AS ("
      "  SELECT d.id, d.name, d.code, "
      "         (SELECT COUNT(DISTINCT lir.letter_id) FROM letter_incoming_recipients lir "
      "          WHERE lir.recipient_department_id = d.id) AS incoming_count, "
      "         COALESCE(og.outgoing_count, 0) AS outgoing_count, COALESCE(og.pending_count, 0) AS pending_count, "
      "         COALESCE(og.avg_response_time, 0) AS avg_response_time, "
      "         COALESCE(og.completion_rate, 0) AS completion_rate "
      "  FROM departments d LEFT JOIN og ON og.dep = d.id "
      "  WHERE og.dep IS NOT NULL "
      "     OR NOT EXISTS (SELECT 1 FROM letter_outgoing_recipients r WHERE r.department_id = d.id)"
      ") "
      "SELECT id::text AS department_id, name AS department_name, COALESCE(code, '') AS department_code, "
      "incoming_count, outgoing_count, pending_count, avg_response_time, completion_rate "
      "FROM s ORDER BY (incoming_count + outgoing_count) DESC, id";
  // A department whose recipient rows all fall outside the window has no og row and fails both
  // conditions of s, so it is left out; its incoming count, when listed, is not bounded by the
  // window.
  return ScanDepartments(db.Exec(live, liveParams));
}

std::vector<MonthlyTrendRow> AnalyticsRepository::GetMonthlyTrend(const appctx::Context& ctx, int months) {
  auto& db = DBFromContext(ctx, *db_);
  // $1 is both the span back from NOW() and the row limit. LAG is computed over all grouped months
  // before ORDER BY DESC and LIMIT, so with months 3 the span can touch four calendar months, and
  // the oldest of the three kept still gets its growth against the fourth.
  const std::string summary =
      "SELECT month, year, month_num, incoming_count, outgoing_count, total_count, "
      "LAG(total_count) OVER (ORDER BY year, month_num) AS prev_total "
      "FROM (SELECT TO_CHAR(summary_date, 'Month') AS month, EXTRACT(YEAR FROM summary_date) AS year, "
      "             EXTRACT(MONTH FROM summary_date) AS month_num, "
      "             SUM(CASE WHEN letter_type = 'incoming' THEN total_count ELSE 0 END) AS incoming_count, "
      "             SUM(CASE WHEN letter_type = 'outgoing' THEN total_count ELSE 0 END) AS outgoing_count, "
      "             SUM(total_count) AS total_count "
      "      FROM letter_summary WHERE summary_date >= NOW() - make_interval(months => $1::int) "
      "      GROUP BY 1, 2, 3) m "
      "ORDER BY year DESC, month_num DESC LIMIT $1::int";
  try {
    // Under a transaction the fallback needs the transaction still usable after a failure.
    if (ctx.Tx()) {
      return ctx.Tx()->Savepoint([&] { return ScanTrend(db.Query(summary, months)); });
    }
    return ScanTrend(db.Query(summary, months));
  } catch (const std::exception&) {
    // Read from the letter tables instead.
  }
  // Each branch counts one kind of letter per month, and the outer GROUP BY adds a month's two
  // branch rows into one before LAG runs over the sums.
  const std::string live =
      "SELECT month, year, month_num, SUM(incoming_count) AS incoming_count, "
      "SUM(outgoing_count) AS outgoing_count, SUM(incoming_count + outgoing_count) AS total_count, "
      "LAG(SUM(incoming_count + outgoing_count)) OVER (ORDER BY year, month_num) AS prev_total "
      "FROM (SELECT TO_CHAR(date_trunc('month', created_at), 'Month') AS month, "
      "             EXTRACT(YEAR FROM created_at) AS year, EXTRACT(MONTH FROM created_at) AS month_num, "
      "             COUNT(*) AS incoming_count, 0 AS outgoing_count "
      "      FROM letters_incoming "
      "      WHERE deleted_at IS NULL AND created_at >= NOW() - make_interval(months => $1::int) "
      "      GROUP BY 1, 2, 3 "
      "      UNION ALL "
      "      SELECT TO_CHAR(date_trunc('month', created_at), 'Month'), EXTRACT(YEAR FROM created_at), "
      "             EXTRACT(MONTH FROM created_at), 0, COUNT(*) "
      "      FROM letters_outgoing "
      "      WHERE deleted_at IS NULL AND created_at >= NOW() - make_interval(months => $1::int) "
      "      GROUP BY 1, 2, 3) m "
      "GROUP BY month, year, month_num "
      "ORDER BY year DESC, month_num DESC LIMIT $1::int";
  // This read is outside the try, so its failure reaches the caller.
  return ScanTrend(db.Query(live, months));
}

std::vector<InstitutionStatsRow> AnalyticsRepository::GetInstitutionStats(const appctx::Context& ctx,
                                                                          const AnalyticsDayWindow& w) {
  auto& db = DBFromContext(ctx, *db_);
  std::string sql =
      "SELECT i.id::text AS institution_id, i.name AS institution_name, i.type AS institution_type, "
      "COALESCE(SUM(ils.incoming_sent), 0) AS incoming_count, "
      "COALESCE(SUM(ils.outgoing_received), 0) AS outgoing_count, "
      "COALESCE(SUM(ils.total_correspondence), 0) AS total_count, "
      "MAX(ils.last_activity_at) AS last_activity "
      "FROM institutions i LEFT JOIN institution_letter_summary ils ON ils.institution_id = i.id WHERE TRUE";
  pg::Params params;
  DayBounds(sql, params, w, "ils.summary_date");
  // HAVING keeps only institutions whose correspondence summed over the window is above 0, so one
  // without summary rows in range never appears; ties on the total are ordered by id.
  sql +=
      " GROUP BY i.id, i.name, i.type HAVING COALESCE(SUM(ils.total_correspondence), 0) > 0 "
      "ORDER BY total_count DESC, i.id";
  auto res = db.Exec(sql, params);
  std::vector<InstitutionStatsRow> out;
  out.reserve(res.Size());
  for (auto row : res) {
    InstitutionStatsRow i;
    i.institution_id = row.Str("institution_id");
    i.institution_name = row.Str("institution_name");
    i.institution_type = row.Str("institution_type");
    i.incoming_count = row.Int("incoming_count");
    i.outgoing_count = row.Int("outgoing_count");
    i.total_count = row.Int("total_count");
    i.last_activity = row.Time("last_activity");
    out.push_back(std::move(i));
  }
  return out;
}

std::vector<DailyActivityRow> AnalyticsRepository::GetDailyActivity(const appctx::Context& ctx, int days) {
  auto& db = DBFromContext(ctx, *db_);
  // Letters of both kinds are tagged and merged before grouping by calendar day, and days without
  // letters give no row. The lower bound is midnight of CURRENT_DATE minus days: with days 7 the
  // span covers eight calendar days including today, of which LIMIT returns at most the newest
  // seven.
  auto res = db.Query(
      "SELECT to_char(d.date, 'YYYY-MM-DD') AS date, TO_CHAR(d.date, 'Day') AS day_of_week, "
      "d.incoming_count, d.outgoing_count "
      "FROM (SELECT DATE(created_at) AS date, "
      "             COUNT(CASE WHEN type = 'incoming' THEN 1 END) AS incoming_count, "
      "             COUNT(CASE WHEN type = 'outgoing' THEN 1 END) AS outgoing_count "
      "      FROM (SELECT created_at, 'incoming' AS type FROM letters_incoming "
      "            WHERE deleted_at IS NULL AND created_at >= CURRENT_DATE - make_interval(days => $1::int) "
      "            UNION ALL "
      "            SELECT created_at, 'outgoing' AS type FROM letters_outgoing "
      "            WHERE deleted_at IS NULL AND created_at >= CURRENT_DATE - make_interval(days => $1::int)) l "
      "      GROUP BY DATE(created_at)) d "
      "ORDER BY d.date DESC LIMIT $1::int",
      days);
  std::vector<DailyActivityRow> out;
  out.reserve(res.Size());
  for (auto row : res) {
    DailyActivityRow a;
    a.date = row.Str("date");
    a.day_of_week = row.Str("day_of_week");
    a.incoming_count = row.Int("incoming_count");
    a.outgoing_count = row.Int("outgoing_count");
    out.push_back(std::move(a));
  }
  return out;
}

std::shared_ptr<AnalyticsRepository> NewAnalyticsRepository(std::shared_ptr<pg::Pool> db) {
  return std::make_shared<AnalyticsRepository>(std::move(db));
}

}  // namespace repository
