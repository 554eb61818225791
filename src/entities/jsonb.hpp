#pragma once
// A jsonb column holding a JSON object. `map` unset means the JSON literal null.
#include <boost/json/object.hpp>
#include <optional>
#include <string_view>

#include "platform/pg/pg.hpp"

namespace entities {

struct JSONB {
  std::optional<boost::json::object> map;

  // The value written to the column: the object's JSON text, "{}" for an empty map, and the JSON
  // literal null (not SQL NULL) for a map that was never set. Cast in SQL: $n::jsonb.
  pg::Param Value() const;
  // Reads the column: SQL NULL gives an empty map; an object fills the map; the JSON literal null
  // leaves it unset; any other JSON value or malformed text throws util::Error.
  void Scan(const pg::Row& row, std::string_view column);
  static JSONB FromRow(const pg::Row& row, std::string_view column) {
    JSONB j;
    j.Scan(row, column);
    return j;
  }
  // The map for answers: its keys in byte order; null when unset.
  boost::json::value ToJson() const;
};

}  // namespace entities
