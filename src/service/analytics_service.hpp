#pragma once
// The dashboard: fixes the date window, reads the figures in a fixed order and turns the rows into
// the answer record.
#include <memory>

#include "handler/analytics_handler.hpp"
#include "repository/analytics_repository.hpp"

namespace service {

class AnalyticsServiceImpl : public handler::AnalyticsService {
 public:
  explicit AnalyticsServiceImpl(std::shared_ptr<repository::AnalyticsRepository> repo) : repo_(std::move(repo)) {}

  contract::AnalyticsDashboardResponse GetDashboard(const appctx::Context& ctx,
                                                    const contract::AnalyticsDashboardRequest& req) override;
  contract::LetterVolumeByTypeResponse GetLetterVolume(const appctx::Context& ctx) override;

 private:
  std::shared_ptr<repository::AnalyticsRepository> repo_;
};

std::shared_ptr<AnalyticsServiceImpl> NewAnalyticsService(std::shared_ptr<repository::AnalyticsRepository> repo);

}  // namespace service
