#pragma once
// Requests and answers of the disposition-route routes.
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "entities/disposition_route.hpp"
#include "entities/jsonb.hpp"
#include "platform/crypto/uuid.hpp"
#include "util/time.hpp"

namespace contract {

// Body of POST /disposition-routes and PUT /disposition-routes/bulk: "from_department_id"
// (required, not the nil UUID), "to_department_ids" (required, at least one), "is_active"
// (optional), "allowed_actions" (optional JSON object).
struct CreateDispositionRouteRequest {
  crypto::Uuid FromDepartmentID;
  std::vector<crypto::Uuid> ToDepartmentIDs;
  std::optional<bool> IsActive;
  std::optional<boost::json::object> AllowedActions;
};

// Body of PUT /disposition-routes/:id: absent (or null) keys leave the stored values.
struct UpdateDispositionRouteRequest {
  std::optional<bool> IsActive;
  std::optional<boost::json::object> AllowedActions;
};

// {"id","name","code" (left out when empty)}
struct DepartmentInfo {
  crypto::Uuid ID;
  std::string Name;
  std::string Code;
};

// {"id","from_department_id","to_department_id","is_active","allowed_actions" (left out when
// null or empty),"created_at","updated_at","from_department","to_department"}
struct DispositionRouteResponse {
  crypto::Uuid ID;
  crypto::Uuid FromDepartmentID;
  crypto::Uuid ToDepartmentID;
  bool IsActive = false;
  entities::JSONB AllowedActions;
  util::Time CreatedAt;
  util::Time UpdatedAt;
  DepartmentInfo FromDepartment;
  DepartmentInfo ToDepartment;
};

// {"created","updated","routes"}
struct BulkCreateDispositionRouteResponse {
  std::int64_t Created = 0;
  std::int64_t Updated = 0;
  std::vector<DispositionRouteResponse> Routes;
};

// {"routes"} ([] when none)
struct ListDispositionRoutesResponse {
  std::vector<DispositionRouteResponse> Routes;
};

// {"routes" ([] when none),"total"}
struct ListDispositionRoutesDetailedResponse {
  std::vector<DispositionRouteResponse> Routes;
  std::int64_t Total = 0;
};

// {"id","name"}
struct DepartmentMapping {
  crypto::Uuid ID;
  std::string Name;
};

// {"from_department","to_departments"}
struct DispositionRouteGroupedItem {
  DepartmentMapping FromDepartment;
  std::vector<DepartmentMapping> ToDepartments;
};

// {"dispositions"} (null when there is no group)
struct ListDispositionRoutesGroupedResponse {
  std::optional<std::vector<DispositionRouteGroupedItem>> Dispositions;
};

boost::json::value ToJson(const DepartmentInfo& d);
boost::json::value ToJson(const DispositionRouteResponse& r);
boost::json::value ToJson(const BulkCreateDispositionRouteResponse& r);
boost::json::value ToJson(const ListDispositionRoutesResponse& r);
boost::json::value ToJson(const ListDispositionRoutesDetailedResponse& r);
boost::json::value ToJson(const DepartmentMapping& d);
boost::json::value ToJson(const DispositionRouteGroupedItem& g);
boost::json::value ToJson(const ListDispositionRoutesGroupedResponse& r);

// One route as answered. A department that was not read, or whose id is the nil UUID, shows as
// the nil UUID with an empty name.
DispositionRouteResponse DispositionRouteToContract(const entities::DispositionRoute& r);
// The routes in the same order.
std::vector<DispositionRouteResponse> DispositionRoutesToContract(const std::vector<entities::DispositionRoute>& routes);

}  // namespace contract
