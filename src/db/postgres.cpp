/*
 * Opens the shared PostgreSQL pool from the database settings, pings it, then prints a success
 * line and returns the pool.
 */
#include "db/postgres.hpp"

#include <iostream>

namespace db {

std::shared_ptr<pg::Pool> NewPostgres(const config::Database& cfg) {
  pg::PoolSettings s;
  s.max_idle = cfg.MaxIdleConnectionsInSecond;
  s.max_open = cfg.MaxOpenConnectionsInSecond;
  s.max_lifetime_seconds = cfg.ConnectionMaxLifetime();
  s.statement_timeout = cfg.StatementTimeout();
  auto pool = pg::Pool::Open(cfg.DSN(), s);
  // Runs before the message, so an unreachable database ends the call without printing it.
  pool->Exec("SELECT 1", {});
  pool->SetSettings(s);
  std::cout << "Successfully connected to PostgreSQL database" << std::endl;
  return pool;
}

}  // namespace db
