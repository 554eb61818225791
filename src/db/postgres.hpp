#pragma once
#include <memory>

#include "config/config.hpp"
#include "platform/pg/pg.hpp"

namespace db {

// Opens and pings the pool, applies the idle/open/lifetime settings and reports the connection
// on standard output. Throws pg::DbError when the database cannot be reached.
std::shared_ptr<pg::Pool> NewPostgres(const config::Database& cfg);

}  // namespace db
