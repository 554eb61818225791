/*
 * Declares the stateless health-check handler for the router and its factory.
 */
#pragma once
#include "router/router.hpp"

namespace handler {

class HealthHandlerImpl : public router::HealthHandler {
 public:
  void HealthCheck(http::Ctx& c) override;
};

std::shared_ptr<router::HealthHandler> NewHealthHandler();

}  // namespace handler
