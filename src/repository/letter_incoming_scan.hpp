/*
 * Builds aliased SELECT column lists and reads the matching rows back into department and
 * disposition entities. Each Columns function and its Scan partner must be given the same prefix
 * `p`, because the scan looks columns up by `p` plus the bare name. The table alias `t` appears
 * only in the SQL text and plays no part in the scan.
 */
#pragma once
// Column lists and row scans shared by the incoming-letter repositories. Each list names its columns
// with a prefix ("<p>id", "<p>name", ...) so that one statement can carry several tables' rows.
#include <optional>
#include <string>

#include "entities/department.hpp"
#include "entities/letter_incoming.hpp"
#include "platform/pg/pg.hpp"

namespace repository::incoming {

// `departments` under alias `t`: id, name, code, path.
inline std::string DepartmentColumns(const std::string& t, const std::string& p) {
  // For t = "d" and p = "dep_" this yields "d.id AS dep_id, d.name AS dep_name, d.code AS
  // dep_code, d.path::text AS dep_path". The path is cast to text so that Str can read it.
  return t + ".id AS " + p + "id, " + t + ".name AS " + p + "name, " + t + ".code AS " + p + "code, " + t +
         ".path::text AS " + p + "path";
}
// nullopt when the joined department is missing.
inline std::optional<entities::Department> ScanDepartment(const pg::Row& r, const std::string& p) {
  // A null id is how a LEFT JOIN with no matching department appears, and the other columns are
  // not read then.
  if (r.IsNull(p + "id")) return std::nullopt;
  entities::Department d;
  d.ID = r.Uuid(p + "id");
  d.Name = r.Str(p + "name");
  d.Code = r.Str(p + "code");
  d.Path = r.Str(p + "path");
  return d;
}

// `letter_incoming_dispositions` under alias `t`.
inline std::string DispositionColumns(const std::string& t, const std::string& p) {
  std::string out;
  for (const char* c : {"id", "letter_id", "department_id", "notes", "read_at", "created_at", "created_by",
                        "updated_at"}) {
    // The separator goes only between entries, so the first column gets no leading comma.
    if (!out.empty()) out += ", ";
    out += t + "." + c + " AS " + p + c;
  }
  return out;
}
inline std::optional<entities::LetterIncomingDisposition> ScanDisposition(const pg::Row& r, const std::string& p) {
  if (r.IsNull(p + "id")) return std::nullopt;
  entities::LetterIncomingDisposition d;
  d.ID = r.Uuid(p + "id");
  d.LetterID = r.Uuid(p + "letter_id");
  d.DepartmentID = r.OptUuid(p + "department_id");
  d.Notes = r.OptStr(p + "notes");
  d.ReadAt = r.OptTime(p + "read_at");
  d.CreatedAt = r.Time(p + "created_at");
  d.CreatedBy = r.Uuid(p + "created_by");
  d.UpdatedAt = r.Time(p + "updated_at");
  return d;
}

// `letter_incoming_dispositions_department` under alias `t`.
inline std::string DispositionDepartmentColumns(const std::string& t, const std::string& p) {
  std::string out;
  for (const char* c : {"id", "letter_incoming_disposition_id", "letter_incoming_id", "department_id", "status",
                        "notes", "read_at", "completed_at", "created_at", "updated_at"}) {
    if (!out.empty()) out += ", ";
    out += t + "." + c + " AS " + p + c;
  }
  return out;
}
// Unlike the two scans above, this one has no null check: id and the other required columns are
// read as present values.
inline entities::LetterIncomingDispositionDepartment ScanDispositionDepartment(const pg::Row& r, const std::string& p) {
  entities::LetterIncomingDispositionDepartment d;
  d.ID = r.Uuid(p + "id");
  d.LetterIncomingDispositionID = r.Uuid(p + "letter_incoming_disposition_id");
  d.LetterIncomingID = r.Uuid(p + "letter_incoming_id");
  d.DepartmentID = r.Uuid(p + "department_id");
  d.Status = r.Str(p + "status");
  d.Notes = r.OptStr(p + "notes");
  d.ReadAt = r.OptTime(p + "read_at");
  d.CompletedAt = r.OptTime(p + "completed_at");
  d.CreatedAt = r.Time(p + "created_at");
  d.UpdatedAt = r.Time(p + "updated_at");
  return d;
}

}  // namespace repository::incoming
