/*
 * Starts the service by loading the configuration, setting up logging, refusing to run without a
 * token signing secret, opening the database pool and then running the application via Start. It
 * exits with status 2 for a configuration error, 1 for a missing secret, database failure or start
 * failure, and 0 otherwise.
 */
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "app/app.hpp"
#include "config/config.hpp"
#include "db/postgres.hpp"
#include "logger/logger.hpp"

int main() {
  const config::Config* cfg = nullptr;
  try {
    cfg = &config::LoadConfig();
  } catch (const config::ConfigError& e) {
    logger::ProcessLog(e.what());
    return 2;
  }

  // Setup itself exits with status 1 on an unknown level name.
  logger::Setup(cfg->LogLevel(), cfg->LogFormat());

  if (cfg->Jwt.token.Secret.empty()) {
    logger::ProcessLog("jwt.token.secret is missing: refusing to start without a token signing secret");
    return 1;
  }

  std::shared_ptr<pg::Pool> pool;
  try {
    pool = db::NewPostgres(cfg->Database);
  } catch (const std::exception& e) {
    logger::ProcessLog(e.what());
    return 1;
  }

  app::App application(pool);
  application.Initialize(*cfg);
  if (auto err = application.Start(cfg->Port())) {
    logger::ProcessLog("Failed to start server: " + *err);
    // std::_Exit skips destructors and atexit handlers, so buffered output is flushed by hand
    // first.
    std::cout.flush();
    std::fflush(nullptr);
    std::_Exit(1);
  }
  std::cout.flush();
  std::fflush(nullptr);
  std::_Exit(0);
}
