#pragma once
// One row's partial update: "UPDATE <table> SET <column> = $2, ..., updated_at = $n WHERE id = $1",
// writing only the columns given and always updated_at = now.
//
//   ColumnUpdate u("labels", id);
//   u.SetIf("name", name);                  // unset optionals leave their column as it is
//   u.Set("is_active", active);
//   u.Exec(db);
#include <optional>
#include <string>
#include <string_view>

#include "platform/crypto/uuid.hpp"
#include "platform/pg/pg.hpp"

namespace repository {

class ColumnUpdate {
 public:
  // `table` is a name from the code, never from a request.
  ColumnUpdate(std::string_view table, const crypto::Uuid& id);

  // Writes `value` into `column` (a name from the code).
  template <class T>
  ColumnUpdate& Set(const char* column, const T& value) {
    return add(column, pg::ToParam(value));
  }
  // Writes the value when there is one.
  template <class T>
  ColumnUpdate& SetIf(const char* column, const std::optional<T>& value) {
    return value ? Set(column, *value) : *this;
  }

  // Adds updated_at = now and runs the statement.
  void Exec(pg::Executor& db);

 private:
  ColumnUpdate& add(const char* column, pg::Param value);

  std::string sql_;
  pg::Params params_;
};

}  // namespace repository
