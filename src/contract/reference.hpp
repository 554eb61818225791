#pragma once
// Requests and answers of the reference catalogues (labels, priorities, institutions,
// disposition actions). `PriorityResponse`, `InstitutionResponse` and `DispositionActionResponse`
// are also how the letter areas show these records.
#include <boost/json/fwd.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "entities/reference.hpp"
#include "platform/crypto/uuid.hpp"
#include "util/time.hpp"

namespace json { class Body; }

namespace contract {

// ---- answers ----

// "id", "code", "label", "description"?, "requires_note", "group_name"?, "sort_order"?,
// "is_active", "created_at", "updated_at" (? = left out when absent).
struct DispositionActionResponse {
  crypto::Uuid ID;
  std::string Code;
  std::string Label;
  std::optional<std::string> Description;
  bool RequiresNote = false;
  std::optional<std::string> GroupName;
  std::optional<std::int64_t> SortOrder;
  bool IsActive = true;
  util::Time CreatedAt;
  util::Time UpdatedAt;
};

// "id", "name", "color"?, "created_at", "updated_at".
struct LabelResponse {
  crypto::Uuid ID;
  std::string Name;
  std::optional<std::string> Color;
  util::Time CreatedAt;
  util::Time UpdatedAt;
};

// "id", "name", "level", "created_at", "updated_at".
struct PriorityResponse {
  crypto::Uuid ID;
  std::string Name;
  std::int64_t Level = 0;
  util::Time CreatedAt;
  util::Time UpdatedAt;
};

// "id", "name", "type", "address"?, "contact_person"?, "phone"?, "email"?, "created_at",
// "updated_at".
struct InstitutionResponse {
  crypto::Uuid ID;
  std::string Name;
  std::string Type;
  std::optional<std::string> Address;
  std::optional<std::string> ContactPerson;
  std::optional<std::string> Phone;
  std::optional<std::string> Email;
  util::Time CreatedAt;
  util::Time UpdatedAt;
};

// List answers; each list encodes as [] when empty.
struct ListDispositionActionsResponse {
  std::vector<DispositionActionResponse> Actions;  // "actions"
};
struct ListLabelsResponse {
  std::vector<LabelResponse> Labels;  // "labels"
};
struct ListPrioritiesResponse {
  std::vector<PriorityResponse> Priorities;  // "priorities"
};
struct ListInstitutionsResponse {
  std::vector<InstitutionResponse> Institutions;  // "institutions"
};

// ---- requests (no input rule is enforced: a missing text is "", a missing number 0) ----

struct CreateDispositionActionRequest {
  std::string Code;
  std::string Label;
  std::optional<std::string> Description;
  std::optional<bool> RequiresNote;
  std::optional<std::string> GroupName;
  std::optional<std::int64_t> SortOrder;
  std::optional<bool> IsActive;
};
struct UpdateDispositionActionRequest {
  std::optional<std::string> Code;
  std::optional<std::string> Label;
  std::optional<std::string> Description;
  std::optional<bool> RequiresNote;
  std::optional<std::string> GroupName;
  std::optional<std::int64_t> SortOrder;
  std::optional<bool> IsActive;
};

struct CreateLabelRequest {
  std::string Name;
  std::optional<std::string> Color;
};
struct UpdateLabelRequest {
  std::optional<std::string> Name;
  std::optional<std::string> Color;
};

struct CreatePriorityRequest {
  std::string Name;
  std::int64_t Level = 0;
};
struct UpdatePriorityRequest {
  std::optional<std::string> Name;
  std::optional<std::int64_t> Level;
};

struct CreateInstitutionRequest {
  std::string Name;
  std::string Type;
  std::optional<std::string> Address;
  std::optional<std::string> ContactPerson;
  std::optional<std::string> Phone;
  std::optional<std::string> Email;
};
struct UpdateInstitutionRequest {
  std::optional<std::string> Name;
  std::optional<std::string> Type;
  std::optional<std::string> Address;
  std::optional<std::string> ContactPerson;
  std::optional<std::string> Phone;
  std::optional<std::string> Email;
};

// Query of GET /master/institutions.
struct ListInstitutionsRequest {
  std::optional<std::string> Search;
};

// ---- encoding ----
boost::json::value ToJson(const DispositionActionResponse& r);
boost::json::value ToJson(const LabelResponse& r);
boost::json::value ToJson(const PriorityResponse& r);
boost::json::value ToJson(const InstitutionResponse& r);
boost::json::value ToJson(const ListDispositionActionsResponse& r);
boost::json::value ToJson(const ListLabelsResponse& r);
boost::json::value ToJson(const ListPrioritiesResponse& r);
boost::json::value ToJson(const ListInstitutionsResponse& r);

// ---- conversions from the records (same order; always a list, empty for none) ----
std::vector<DispositionActionResponse> DispositionActionsToContract(const std::vector<entities::DispositionAction>& v);
std::vector<LabelResponse> LabelsToContract(const std::vector<entities::Label>& v);
std::vector<PriorityResponse> PrioritiesToContract(const std::vector<entities::Priority>& v);
std::vector<InstitutionResponse> InstitutionsToContract(const std::vector<entities::Institution>& v);
DispositionActionResponse DispositionActionToContract(const entities::DispositionAction& e);
LabelResponse LabelToContract(const entities::Label& e);
PriorityResponse PriorityToContract(const entities::Priority& e);
InstitutionResponse InstitutionToContract(const entities::Institution& e);

// ---- binding (throws json::BindError on a value of the wrong type) ----
CreateDispositionActionRequest BindCreateDispositionActionRequest(const json::Body& b);
UpdateDispositionActionRequest BindUpdateDispositionActionRequest(const json::Body& b);
CreateLabelRequest BindCreateLabelRequest(const json::Body& b);
UpdateLabelRequest BindUpdateLabelRequest(const json::Body& b);
CreatePriorityRequest BindCreatePriorityRequest(const json::Body& b);
UpdatePriorityRequest BindUpdatePriorityRequest(const json::Body& b);
CreateInstitutionRequest BindCreateInstitutionRequest(const json::Body& b);
UpdateInstitutionRequest BindUpdateInstitutionRequest(const json::Body& b);

}  // namespace contract
