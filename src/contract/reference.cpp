/*
 * Builds the answers of the reference catalogues in three steps: stored records are copied into
 * answer structs, the structs are encoded to JSON, and request bodies are read into request
 * structs. Each record converts through a single-record function, and the list versions apply it
 * to every element in order through MapAll. Encoding writes optional text and numbers only when
 * present, and every list answer wraps a plain array under one key, so an empty catalogue shows as
 * []. Create binders default missing required text to "" and a missing level to 0, while Update
 * binders keep every field optional.
 */
#include "contract/reference.hpp"

#include <boost/json.hpp>

#include "platform/json/json.hpp"

namespace contract {

boost::json::value ToJson(const DispositionActionResponse& r) {
  boost::json::object o;
  o["id"] = json::FromUuid(r.ID);
  o["code"] = r.Code;
  o["label"] = r.Label;
  // An optional holding an empty text is still written; only an absent value drops the key.
  if (r.Description) o["description"] = *r.Description;
  o["requires_note"] = r.RequiresNote;
  if (r.GroupName) o["group_name"] = *r.GroupName;
  // A present sort order of 0 is still written, since only absence is tested.
  if (r.SortOrder) o["sort_order"] = *r.SortOrder;
  o["is_active"] = r.IsActive;
  o["created_at"] = json::FromTime(r.CreatedAt);
  o["updated_at"] = json::FromTime(r.UpdatedAt);
  return o;
}

boost::json::value ToJson(const LabelResponse& r) {
  boost::json::object o;
  o["id"] = json::FromUuid(r.ID);
  o["name"] = r.Name;
  if (r.Color) o["color"] = *r.Color;
  o["created_at"] = json::FromTime(r.CreatedAt);
  o["updated_at"] = json::FromTime(r.UpdatedAt);
  return o;
}

boost::json::value ToJson(const PriorityResponse& r) {
  boost::json::object o;
  o["id"] = json::FromUuid(r.ID);
  o["name"] = r.Name;
  o["level"] = r.Level;
  o["created_at"] = json::FromTime(r.CreatedAt);
  o["updated_at"] = json::FromTime(r.UpdatedAt);
  return o;
}

boost::json::value ToJson(const InstitutionResponse& r) {
  boost::json::object o;
  o["id"] = json::FromUuid(r.ID);
  o["name"] = r.Name;
  o["type"] = r.Type;
  if (r.Address) o["address"] = *r.Address;
  if (r.ContactPerson) o["contact_person"] = *r.ContactPerson;
  if (r.Phone) o["phone"] = *r.Phone;
  if (r.Email) o["email"] = *r.Email;
  o["created_at"] = json::FromTime(r.CreatedAt);
  o["updated_at"] = json::FromTime(r.UpdatedAt);
  return o;
}

namespace {
// Unlike the role helpers, there is no null variant here, so every list answer encodes an empty
// list as [].
template <class T>
boost::json::array ToArray(const std::vector<T>& v) {
  boost::json::array a;
  a.reserve(v.size());
  for (const auto& x : v) a.push_back(ToJson(x));
  return a;
}
}  // namespace

boost::json::value ToJson(const ListDispositionActionsResponse& r) {
  return boost::json::object{{"actions", ToArray(r.Actions)}};
}
boost::json::value ToJson(const ListLabelsResponse& r) { return boost::json::object{{"labels", ToArray(r.Labels)}}; }
boost::json::value ToJson(const ListPrioritiesResponse& r) {
  return boost::json::object{{"priorities", ToArray(r.Priorities)}};
}
boost::json::value ToJson(const ListInstitutionsResponse& r) {
  return boost::json::object{{"institutions", ToArray(r.Institutions)}};
}

DispositionActionResponse DispositionActionToContract(const entities::DispositionAction& e) {
  // Fields are filled by position, so the braces must follow the field order of
  // DispositionActionResponse; Code and Label are both text, so swapping them would still compile.
  return DispositionActionResponse{e.ID,        e.Code,      e.Label,    e.Description, e.RequiresNote,
                                   e.GroupName, e.SortOrder, e.IsActive, e.CreatedAt,   e.UpdatedAt};
}
LabelResponse LabelToContract(const entities::Label& e) {
  return LabelResponse{e.ID, e.Name, e.Color, e.CreatedAt, e.UpdatedAt};
}
PriorityResponse PriorityToContract(const entities::Priority& e) {
  return PriorityResponse{e.ID, e.Name, e.Level, e.CreatedAt, e.UpdatedAt};
}
InstitutionResponse InstitutionToContract(const entities::Institution& e) {
  return InstitutionResponse{e.ID,    e.Name,      e.Type,     e.Address, e.ContactPerson,
                             e.Phone, e.Email, e.CreatedAt, e.UpdatedAt};
}

namespace {
// R must be given explicitly because it cannot be deduced from f. Output order matches input
// order, and an empty input gives an empty vector.
template <class R, class E, class F>
std::vector<R> MapAll(const std::vector<E>& v, F f) {
  std::vector<R> out;
  out.reserve(v.size());
  for (const auto& e : v) out.push_back(f(e));
  return out;
}
}  // namespace

std::vector<DispositionActionResponse> DispositionActionsToContract(const std::vector<entities::DispositionAction>& v) {
  return MapAll<DispositionActionResponse>(v, DispositionActionToContract);
}
std::vector<LabelResponse> LabelsToContract(const std::vector<entities::Label>& v) {
  return MapAll<LabelResponse>(v, LabelToContract);
}
std::vector<PriorityResponse> PrioritiesToContract(const std::vector<entities::Priority>& v) {
  return MapAll<PriorityResponse>(v, PriorityToContract);
}
std::vector<InstitutionResponse> InstitutionsToContract(const std::vector<entities::Institution>& v) {
  return MapAll<InstitutionResponse>(v, InstitutionToContract);
}

CreateDispositionActionRequest BindCreateDispositionActionRequest(const json::Body& b) {
  CreateDispositionActionRequest r;
  r.Code = b.Str("code").value_or("");
  r.Label = b.Str("label").value_or("");
  // Optional keys are kept as read, so an absent key stays empty and is distinct from a given
  // empty text.
  r.Description = b.Str("description");
  r.RequiresNote = b.Bool("requires_note");
  r.GroupName = b.Str("group_name");
  // Read with Int32, although the field holds a 64-bit value.
  r.SortOrder = b.Int32("sort_order");
  r.IsActive = b.Bool("is_active");
  return r;
}

UpdateDispositionActionRequest BindUpdateDispositionActionRequest(const json::Body& b) {
  UpdateDispositionActionRequest r;
  // Every key stays optional here, so a body holding only "label" yields a request whose other
  // fields are all empty optionals.
  r.Code = b.Str("code");
  r.Label = b.Str("label");
  r.Description = b.Str("description");
  r.RequiresNote = b.Bool("requires_note");
  r.GroupName = b.Str("group_name");
  r.SortOrder = b.Int32("sort_order");
  r.IsActive = b.Bool("is_active");
  return r;
}

CreateLabelRequest BindCreateLabelRequest(const json::Body& b) {
  return CreateLabelRequest{b.Str("name").value_or(""), b.Str("color")};
}
UpdateLabelRequest BindUpdateLabelRequest(const json::Body& b) { return UpdateLabelRequest{b.Str("name"), b.Str("color")}; }

CreatePriorityRequest BindCreatePriorityRequest(const json::Body& b) {
  // A missing level becomes 0, which cannot be told apart from an explicit 0.
  return CreatePriorityRequest{b.Str("name").value_or(""), b.Int32("level").value_or(0)};
}
UpdatePriorityRequest BindUpdatePriorityRequest(const json::Body& b) {
  return UpdatePriorityRequest{b.Str("name"), b.Int32("level")};
}

CreateInstitutionRequest BindCreateInstitutionRequest(const json::Body& b) {
  // Positional like the conversions above: the order of the Str calls must match the field order
  // of CreateInstitutionRequest.
  return CreateInstitutionRequest{b.Str("name").value_or(""), b.Str("type").value_or(""), b.Str("address"),
                                  b.Str("contact_person"),    b.Str("phone"),             b.Str("email")};
}
UpdateInstitutionRequest BindUpdateInstitutionRequest(const json::Body& b) {
  return UpdateInstitutionRequest{b.Str("name"),           b.Str("type"),  b.Str("address"),
                                  b.Str("contact_person"), b.Str("phone"), b.Str("email")};
}

}  // namespace contract
