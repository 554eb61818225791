/*
 * Answers the analytics routes. Each dashboard route binds the query through Bind, computes the
 * full dashboard through Dashboard, and writes either the whole response or one part of it under
 * its own key. Dashboard answers failures itself, 400 on a bad query and ServiceError on a thrown
 * one, so callers write only when it returns a value. The letter-volume route reads no query and
 * calls the service directly.
 */
#include "handler/analytics_handler.hpp"

#include <boost/json.hpp>

#include "handler/helpers.hpp"
#include "util/response.hpp"

namespace handler {

namespace {

constexpr const char* kInvalidQuery = "Invalid query parameters";

// The query string; a department_id or user_id that is given and is no UUID fails.
std::optional<contract::AnalyticsDashboardRequest> Bind(http::Ctx& c) {
  contract::AnalyticsDashboardRequest req;
  // Dates pass through as raw text; they are not checked here.
  req.StartDate = c.QueryValue("start_date");
  req.EndDate = c.QueryValue("end_date");
  // Binds both UUID filters in one loop by pairing each query key with the field it fills. An
  // absent or empty value leaves the field unset, while a non-empty value that fails to parse
  // stops binding.
  for (auto [key, field] : {std::pair{"department_id", &req.DepartmentID}, std::pair{"user_id", &req.UserID}}) {
    auto v = c.QueryValue(key);
    if (!v || v->empty()) continue;
    *field = crypto::Uuid::Parse(*v);
    if (!*field) return std::nullopt;
  }
  return req;
}

}  // namespace

std::optional<contract::AnalyticsDashboardResponse> AnalyticsHandlerImpl::Dashboard(http::Ctx& c,
                                                                                    const char* method) {
  auto req = Bind(c);
  if (!req) {
    util::WriteError(c, 400, kInvalidQuery);
    return std::nullopt;
  }
  try {
    return service_->GetDashboard(c.context, *req);
  } catch (const std::exception& e) {
    // The method name labels the failure, e.g. "AnalyticsHandler::GetMonthlyTrend".
    ServiceError(c, e, std::string("AnalyticsHandler::") + method);
    return std::nullopt;
  }
}

void AnalyticsHandlerImpl::GetDashboard(http::Ctx& c) {
  if (auto d = Dashboard(c, "GetDashboard")) util::WriteSuccess(c, 200, contract::ToJson(*d));
}

void AnalyticsHandlerImpl::GetLetterVolume(http::Ctx& c) {
  util::WriteSuccess(c, 200, contract::ToJson(service_->GetLetterVolume(c.context)));
}

void AnalyticsHandlerImpl::GetStatusDistribution(http::Ctx& c) {
  // The dashboard is still computed, so a bad query or service failure is answered as for the
  // other routes; on success the key is written with JSON null.
  if (Dashboard(c, "GetStatusDistribution")) {
    util::WriteSuccess(c, 200, boost::json::object{{"status_distribution", nullptr}});
  }
}

void AnalyticsHandlerImpl::GetPriorityDistribution(http::Ctx& c) {
  if (auto d = Dashboard(c, "GetPriorityDistribution")) {
    util::WriteSuccess(c, 200,
                       boost::json::object{{"priority_distribution",
                                            contract::PriorityDistributionsToJson(d->PriorityDistributions)}});
  }
}

void AnalyticsHandlerImpl::GetDepartmentStats(http::Ctx& c) {
  if (auto d = Dashboard(c, "GetDepartmentStats")) {
    util::WriteSuccess(
        c, 200, boost::json::object{{"department_stats", contract::DepartmentStatsToJson(d->DepartmentStatsList)}});
  }
}

void AnalyticsHandlerImpl::GetMonthlyTrend(http::Ctx& c) {
  if (auto d = Dashboard(c, "GetMonthlyTrend")) {
    util::WriteSuccess(c, 200,
                       boost::json::object{{"monthly_trend", contract::MonthlyTrendsToJson(d->MonthlyTrends)}});
  }
}

void AnalyticsHandlerImpl::GetApprovalMetrics(http::Ctx& c) {
  if (Dashboard(c, "GetApprovalMetrics")) {
    util::WriteSuccess(c, 200, boost::json::object{{"approval_metrics", nullptr}});
  }
}

std::shared_ptr<router::AnalyticsHandler> NewAnalyticsHandler(std::shared_ptr<AnalyticsService> service) {
  return std::make_shared<AnalyticsHandlerImpl>(std::move(service));
}

}  // namespace handler
