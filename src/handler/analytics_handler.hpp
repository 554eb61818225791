#pragma once
// The /analytics routes: the dashboard and its members, and the letter volume.
#include <memory>

#include "appcontext/context.hpp"
#include "contract/analytics_dashboard.hpp"
#include "router/router.hpp"

namespace handler {

// What the handler needs of the service. Failures are thrown.
class AnalyticsService {
 public:
  virtual ~AnalyticsService() = default;
  // The whole dashboard, or the first failing query's error.
  virtual contract::AnalyticsDashboardResponse GetDashboard(const appctx::Context& ctx,
                                                            const contract::AnalyticsDashboardRequest& req) = 0;
  // Every figure 0; never fails.
  virtual contract::LetterVolumeByTypeResponse GetLetterVolume(const appctx::Context& ctx) = 0;
};

class AnalyticsHandlerImpl : public router::AnalyticsHandler {
 public:
  explicit AnalyticsHandlerImpl(std::shared_ptr<AnalyticsService> service) : service_(std::move(service)) {}

  void GetDashboard(http::Ctx& c) override;
  void GetLetterVolume(http::Ctx& c) override;
  void GetStatusDistribution(http::Ctx& c) override;
  void GetPriorityDistribution(http::Ctx& c) override;
  void GetDepartmentStats(http::Ctx& c) override;
  void GetMonthlyTrend(http::Ctx& c) override;
  void GetApprovalMetrics(http::Ctx& c) override;

 private:
  // Binds the query and computes the dashboard; on failure answers (400 or 500) and gives nullopt.
  std::optional<contract::AnalyticsDashboardResponse> Dashboard(http::Ctx& c, const char* method);
  std::shared_ptr<AnalyticsService> service_;
};

std::shared_ptr<router::AnalyticsHandler> NewAnalyticsHandler(std::shared_ptr<AnalyticsService> service);

}  // namespace handler
