#pragma once
// The one insert of attachment rows that the attachment tables share (an owner id, file_url,
// file_name, file_type, uploaded_by, uploaded_at).
#include <string>
#include <string_view>
#include <vector>

#include "platform/pg/pg.hpp"
#include "repository/pg_arrays.hpp"
#include "util/error.hpp"

namespace repository {

// Inserts all rows into `table` in one statement, in the given order, with `owner(row)` in the
// column `ownerColumn` and `uploaded_at` the current time; fills ID and UploadedAt of each row.
// An empty list runs nothing. `table` and `ownerColumn` are the caller's constants, never input.
template <class Row, class Owner>
void InsertAttachmentRows(pg::Executor& db, std::string_view table, std::string_view ownerColumn,
                          std::vector<Row>& rows, Owner owner) {
  if (rows.empty()) return;
  util::Time now = util::Time::Now();
  std::string sql;
  sql.append("INSERT INTO ").append(table).append(" (").append(ownerColumn);
  sql.append(", file_url, file_name, file_type, uploaded_by, uploaded_at) "
             "SELECT t.owner, t.file_url, t.file_name, t.file_type, t.uploaded_by, $6::timestamptz "
             "FROM unnest($1::uuid[], $2::text[], $3::text[], $4::text[], $5::uuid[]) WITH ORDINALITY "
             "AS t(owner, file_url, file_name, file_type, uploaded_by, ord) ORDER BY t.ord RETURNING id");
  auto res = db.Exec(sql, pg::Params{pgarray::Column(rows, owner),
                                     pgarray::Column(rows, [](const Row& r) { return r.FileURL; }),
                                     pgarray::Column(rows, [](const Row& r) { return r.FileName; }),
                                     pgarray::Column(rows, [](const Row& r) { return r.FileType; }),
                                     pgarray::Column(rows, [](const Row& r) { return r.UploadedBy; }),
                                     pg::ToParam(now)});
  if (res.Size() != rows.size()) throw util::Error("attachment insert returned an unexpected number of rows");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    rows[i].ID = res[i].Uuid("id");
    rows[i].UploadedAt = now;
  }
}

}  // namespace repository
