#pragma once
// The `departments` table. Statements run on the transaction the caller's context carries, else
// on the pool.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "appcontext/context.hpp"
#include "entities/department.hpp"
#include "platform/pg/pg.hpp"

namespace repository {

// The columns ScanDepartment reads, the path as text.
inline constexpr const char* kDepartmentColumns = "id, name, code, path::text AS path, created_at, updated_at";
// A departments row read with kDepartmentColumns; a null code reads as "".
entities::Department ScanDepartment(const pg::Row& row);

class DepartmentRepositoryImpl {
 public:
  explicit DepartmentRepositoryImpl(std::shared_ptr<pg::Pool> db) : db_(std::move(db)) {}
  virtual ~DepartmentRepositoryImpl() = default;

  // The row with that id; util::NotFound ("record not found") when none. Get and GetByID are the same.
  virtual entities::Department Get(const appctx::Context& ctx, const crypto::Uuid& id);
  virtual entities::Department GetByID(const appctx::Context& ctx, const crypto::Uuid& id);
  // The first row (by id) with exactly that path; util::NotFound when none.
  virtual entities::Department GetByPath(const appctx::Context& ctx, const std::string& path);
  // Inserts name, code, path and both times (now); fills in the generated id and the times.
  virtual void Create(const appctx::Context& ctx, entities::Department& d);
  // Writes name, code and path of the row with d.ID, and updated_at = now (also set on d).
  virtual void Update(const appctx::Context& ctx, entities::Department& d);
  // Hard delete; deleting nothing is no error.
  virtual void Delete(const appctx::Context& ctx, const crypto::Uuid& id);
  // One page ordered by name (then id) and the count of every matching row. Conditions: the
  // subtree of parentPath (when not empty), NOT (path ~ lquery) for each excluded entry, and
  // name/code ILIKE %search% (when search is not empty).
  virtual std::pair<std::vector<entities::Department>, std::int64_t> ListWithParentFilter(
      const appctx::Context& ctx, const std::string& search, std::int64_t limit, std::int64_t offset,
      const std::string& parentPath, const std::vector<std::string>& excludedPaths);
  // Every row under the same path conditions as the list, ordered by path (then id).
  virtual std::vector<entities::Department> GetAllWithParentFilter(const appctx::Context& ctx,
                                                                    const std::string& parentPath,
                                                                    const std::vector<std::string>& excludedPaths);
  // Rows at or below prefix (every row when prefix is empty), ordered by path (then id).
  virtual std::vector<entities::Department> GetByPathPrefix(const appctx::Context& ctx, const std::string& prefix);
  // Gives every row strictly below oldPath the path newPath followed by its part below oldPath.
  // Returns the number of rows rewritten.
  virtual std::int64_t UpdateChildrenPaths(const appctx::Context& ctx, const std::string& oldPath,
                                           const std::string& newPath, const crypto::Uuid& selfID);
  // Serialises writes that change paths: holds a lock on the whole tree until the transaction the
  // context carries ends. Reads of parent paths and cycle checks belong after it.
  virtual void LockTree(const appctx::Context& ctx);

 private:
  std::shared_ptr<pg::Pool> db_;
};

std::shared_ptr<DepartmentRepositoryImpl> NewDepartmentRepository(std::shared_ptr<pg::Pool> db);

}  // namespace repository
