/*
 * Builds the partial UPDATE. The constructor binds the id as $1, each add appends a column with
 * the next placeholder, and Exec closes with updated_at and the WHERE clause.
 */
#include "repository/column_update.hpp"

#include "util/time.hpp"

namespace repository {

ColumnUpdate::ColumnUpdate(std::string_view table, const crypto::Uuid& id) : params_{pg::ToParam(id)} {
  sql_.append("UPDATE ").append(table).append(" SET ");
}

ColumnUpdate& ColumnUpdate::add(const char* column, pg::Param value) {
  params_.push_back(std::move(value));
  // The trailing ", " is always followed by updated_at in Exec, so it never ends the SQL.
  sql_.append(column).append(" = $").append(std::to_string(params_.size())).append(", ");
  return *this;
}

void ColumnUpdate::Exec(pg::Executor& db) {
  params_.push_back(pg::ToParam(util::Time::Now()));
  sql_.append("updated_at = $").append(std::to_string(params_.size())).append(" WHERE id = $1");
  db.Exec(sql_, params_);
}

}  // namespace repository
