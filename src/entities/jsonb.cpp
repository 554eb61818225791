/*
 * Converts the optional JSON object to and from a jsonb column: it writes text parameters, reads a
 * row's column back and renders key-sorted JSON for answers.
 */
#include "entities/jsonb.hpp"

#include <boost/json.hpp>

#include "platform/json/json.hpp"
#include "util/error.hpp"

namespace entities {

pg::Param JSONB::Value() const {
  if (!map) return pg::Param{std::string("null")};
  return pg::Param{boost::json::serialize(*map)};
}

void JSONB::Scan(const pg::Row& row, std::string_view column) {
  int col = row.Col(column);
  if (row.IsNull(col)) {
    map = boost::json::object();
    return;
  }
  boost::json::value v;
  try {
    v = json::ParseStored(row.View(col));
  } catch (const std::exception& e) {
    // Wraps any parse failure, keeping the parser's reason, so callers see a single error type.
    throw util::Error(std::string("failed to unmarshal JSONB value: ") + e.what());
  }
  if (v.is_null()) {
    map.reset();
    return;
  }
  if (!v.is_object()) throw util::Error("failed to unmarshal JSONB value: not a JSON object");
  map = std::move(v.as_object());
}

boost::json::value JSONB::ToJson() const {
  if (!map) return nullptr;
  // Sorts a copy, so the held map keeps its own key order.
  boost::json::value v = *map;
  json::SortKeys(v);
  return v;
}

}  // namespace entities
