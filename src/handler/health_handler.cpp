/*
 * Answers the health route with a logged 200 and the fixed body {"status":"Healthy!!"};
 * NewHealthHandler builds the stateless handler.
 */
#include "handler/health_handler.hpp"

#include "logger/logger.hpp"

namespace handler {

void HealthHandlerImpl::HealthCheck(http::Ctx& c) {
  logger::NewContextLogger(c.context, "healthCheck").Info("Health Check success");
  c.WriteJSON(200, R"({"status":"Healthy!!"})");
}

std::shared_ptr<router::HealthHandler> NewHealthHandler() { return std::make_shared<HealthHandlerImpl>(); }

}  // namespace handler
