#pragma once
// Array parameters with NULL elements for multi-row inserts through unnest(): one array per
// column, cast in SQL ($1::uuid[], $2::text[], $3::timestamptz[]).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/crypto/uuid.hpp"
#include "platform/pg/pg.hpp"
#include "util/time.hpp"

namespace repository::pgarray {

// Builds an array literal element by element; nullopt elements become NULL.
class Builder {
 public:
  void Add(const std::optional<std::string>& v) {
    text_ += first_ ? "" : ",";
    first_ = false;
    if (!v) {
      text_ += "NULL";
      return;
    }
    text_ += '"';
    for (char c : *v) {
      if (c == '"' || c == '\\') text_ += '\\';
      text_ += c;
    }
    text_ += '"';
  }
  void Add(const std::string& v) { Add(std::optional<std::string>(v)); }
  void Add(const crypto::Uuid& u) { Add(std::optional<std::string>(u.String())); }
  void Add(const std::optional<crypto::Uuid>& u) { Add(u ? std::optional<std::string>(u->String()) : std::nullopt); }
  void Add(const util::Time& t) { Add(std::optional<std::string>(t.PgText())); }
  void Add(const std::optional<util::Time>& t) { Add(t ? std::optional<std::string>(t->PgText()) : std::nullopt); }

  pg::Param Param() const { return pg::Param{"{" + text_ + "}"}; }

 private:
  std::string text_;
  bool first_ = true;
};

// One array parameter from a field of every row.
template <class Rows, class Get>
pg::Param Column(const Rows& rows, Get get) {
  Builder b;
  for (const auto& r : rows) b.Add(get(r));
  return b.Param();
}

}  // namespace repository::pgarray
