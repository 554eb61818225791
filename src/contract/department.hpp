#pragma once
// Requests and answers of the department routes, and `DepartmentResponse`, the way every other
// area shows a department.
#include <boost/json/fwd.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "entities/department.hpp"
#include "platform/crypto/uuid.hpp"
#include "util/time.hpp"

namespace json { class Body; }

namespace contract {

// The shared view of a department: "id", "name", "code", "path".
struct DepartmentResponse {
  crypto::Uuid ID;
  std::string Name;
  std::string Code;
  std::string Path;
};

// Answer of create, read and update: "id", "name", "code", "path", "parent_id" (left out when
// absent), "parent_name" (left out when absent), "created_at", "updated_at".
struct GetDepartmentResponse {
  crypto::Uuid ID;
  std::string Name;
  std::string Code;
  std::string Path;
  std::optional<crypto::Uuid> ParentID;
  std::optional<std::string> ParentName;
  util::Time CreatedAt;
  util::Time UpdatedAt;
};

// Body of POST /master/departments: "name", "code", "parent_id" (optional).
struct CreateDepartmentRequest {
  std::string Name;
  std::string Code;
  std::optional<crypto::Uuid> ParentID;
};

// Body of PUT /master/departments/:id: every key optional; absent (or null) leaves the value.
struct UpdateDepartmentRequest {
  std::optional<std::string> Name;
  std::optional<std::string> Code;
  std::optional<crypto::Uuid> ParentID;
};

// Query of GET /master/departments: search, page, limit (0 when not given).
struct ListDepartmentsRequest {
  std::string Search;
  std::int64_t Page = 0;
  std::int64_t Limit = 0;
};

// "departments", "total", "page", "limit" (the values used).
struct ListDepartmentsResponse {
  std::vector<DepartmentResponse> Departments;
  std::int64_t Total = 0;
  std::int64_t Page = 0;
  std::int64_t Limit = 0;
};

// One node of the organisation chart: "id", "name", "code", "path", "level", "children" (left
// out when the node has none).
struct DepartmentNode {
  crypto::Uuid ID;
  std::string Name;
  std::string Code;
  std::string Path;
  int Level = 0;
  std::vector<DepartmentNode> Children;
};

// "chart" (top nodes, [] when none) and "total_nodes".
struct OrganizationalChartResponse {
  std::vector<DepartmentNode> Chart;
  int TotalNodes = 0;
};

boost::json::value ToJson(const DepartmentResponse& r);
// An absent list encodes as null, an empty one as [].
boost::json::value ToJson(const std::optional<std::vector<DepartmentResponse>>& list);
boost::json::value ToJson(const GetDepartmentResponse& r);
boost::json::value ToJson(const ListDepartmentsResponse& r);
boost::json::value ToJson(const DepartmentNode& n);
boost::json::value ToJson(const OrganizationalChartResponse& r);
// The department record itself: "id", "name", "code" (left out when empty), "path",
// "created_at", "updated_at".
boost::json::value ToJson(const entities::Department& d);

// Conversions from the record.
DepartmentResponse DepartmentToContract(const entities::Department& d);
std::vector<DepartmentResponse> DepartmentsToContract(const std::vector<entities::Department>& list);
std::optional<std::vector<DepartmentResponse>> DepartmentsToContract(
    const std::optional<std::vector<entities::Department>>& list);

// Binding (throws json::BindError on a value of the wrong type).
CreateDepartmentRequest BindCreateDepartmentRequest(const json::Body& b);
UpdateDepartmentRequest BindUpdateDepartmentRequest(const json::Body& b);

}  // namespace contract
