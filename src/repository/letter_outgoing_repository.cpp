/*
 * Stores outgoing letters and assembles them with their related rows. QueryLetter is the one read
 * of a single letter, joining its priority and receiver institution. Get and GetWithRelations
 * build on it, and GetWithRelations gathers the user and profile ids of every requested relation
 * so each kind costs one query. List builds its WHERE text and its parameter list together in
 * ListConditions, so the placeholder numbers stay in step. Each method runs on the executor from
 * the context; GetForUpdate's lock lasts only as long as the transaction the context carries.
 */
#include "repository/letter_outgoing_repository.hpp"

#include <algorithm>
#include <set>
#include <unordered_map>

#include "repository/letter_outgoing_activity_log_repository.hpp"
#include "repository/letter_outgoing_approval_repository.hpp"
#include "repository/letter_outgoing_attachment_repository.hpp"
#include "repository/letter_outgoing_recipient_repository.hpp"
#include "repository/related_rows.hpp"
#include "repository/tx_manager.hpp"
#include "util/strings.hpp"

namespace repository {

namespace {

// Every name carries the "l." alias, so any query using it must name letters_outgoing as l.
#define LETTER_COLUMNS                                                                                        \
  "l.id, l.letter_number, l.reference_number, l.subject, l.description, l.priority_id, "                     \
  "l.receiver_institution_id, l.issue_date, l.status, l.approval_flow_id, l.created_by, l.created_at, " \
  "l.updated_at"

// Nullable columns use the Opt* getters; issue_date, created_by and the timestamps must be
// non-null.
entities::LetterOutgoing ScanLetter(const pg::Row& row) {
  entities::LetterOutgoing l;
  l.ID = row.Uuid("id");
  l.LetterNumber = row.Str("letter_number");
  l.ReferenceNumber = row.OptStr("reference_number");
  l.Subject = row.Str("subject");
  l.Description = row.OptStr("description");
  l.PriorityID = row.OptUuid("priority_id");
  l.ReceiverInstitutionID = row.OptUuid("receiver_institution_id");
  l.IssueDate = row.Time("issue_date");
  l.Status = row.Str("status");
  l.ApprovalFlowID = row.OptUuid("approval_flow_id");
  l.CreatedBy = row.Uuid("created_by");
  l.CreatedAt = row.Time("created_at");
  l.UpdatedAt = row.Time("updated_at");
  return l;
}

// Every relation GetWithRelations knows.
constexpr std::string_view kRelations[] = {"Priority",
                                           "ReceiverInstitution",
                                           "Creator",
                                           "Creator.Profile",
                                           "ApprovalFlow",
                                           "ApprovalFlow.Steps",
                                           "ApprovalFlow.Steps.ApproverRole",
                                           "ApprovalFlow.Steps.ApproverUser",
                                           "ApprovalFlow.Steps.ApproverUser.Profile",
                                           "Recipients",
                                           "Recipients.User",
                                           "Recipients.User.Profile",
                                           "Recipients.Department",
                                           "Attachments",
                                           "Approvals",
                                           "Approvals.Step",
                                           "Approvals.Step.ApproverRole",
                                           "Approvals.Step.ApproverUser",
                                           "Approvals.Step.ApproverUser.Profile",
                                           "Approvals.Approver",
                                           "Approvals.Approver.Profile",
                                           "ActivityLogs"};

// The letter (not deleted) with its priority and receiver institution where they exist.
entities::LetterOutgoing QueryLetter(pg::Executor& db, const crypto::Uuid& id) {
  // Priority and institution columns get p_ and i_ aliases so they do not collide with the
  // letter's own id, created_at and updated_at. The LEFT JOINs keep the letter when either is
  // absent.
  auto res = db.QueryOne(
      "SELECT " LETTER_COLUMNS ", "
      "p.id AS p_id, p.name AS p_name, p.level AS p_level, p.created_at AS p_created_at, p.updated_at AS p_updated_at, "
      "i.id AS i_id, i.name AS i_name, i.type AS i_type, i.address AS i_address, i.contact_person AS i_contact_person, "
      "i.phone AS i_phone, i.email AS i_email, i.created_at AS i_created_at, i.updated_at AS i_updated_at "
      "FROM letters_outgoing l "
      "LEFT JOIN priorities p ON p.id = l.priority_id "
      "LEFT JOIN institutions i ON i.id = l.receiver_institution_id "
      "WHERE l.id = $1 AND l.deleted_at IS NULL ORDER BY l.id LIMIT 1",
      id);
  // Index 0 is read directly, so the code relies on QueryOne's result holding a row.
  const pg::Row row = res[0];
  entities::LetterOutgoing letter = ScanLetter(row);
  // A null p_id means there is no priority, whether priority_id is null or no priority row matches
  // it.
  if (!row.IsNull("p_id")) {
    letter.PriorityRecord = entities::Priority{row.Uuid("p_id"), row.Str("p_name"), row.Int("p_level"),
                                               row.Time("p_created_at"), row.Time("p_updated_at")};
  }
  if (!row.IsNull("i_id")) {
    letter.ReceiverInstitution = entities::Institution{
        row.Uuid("i_id"),   row.Str("i_name"),  row.Str("i_type"),         row.OptStr("i_address"),
        row.OptStr("i_contact_person"), row.OptStr("i_phone"), row.OptStr("i_email"), row.Time("i_created_at"),
        row.Time("i_updated_at")};
  }
  return letter;
}

}  // namespace

void LetterOutgoingRepository::Create(const appctx::Context& ctx, entities::LetterOutgoing& letter) {
  pg::Executor& db = DBFromContext(ctx, *db_);
  util::Time now = util::Time::Now();
  // The default is set on the struct before the insert, so the caller's letter shows the stored
  // status.
  if (letter.Status.empty()) letter.Status = std::string(entities::LetterOutgoingStatus::Draft);
  // $11 fills both created_at and updated_at, so a new letter has them equal, matching the values
  // written back below.
  auto res = db.QueryOne(
      "INSERT INTO letters_outgoing (letter_number, reference_number, subject, description, priority_id, "
      "receiver_institution_id, issue_date, status, approval_flow_id, created_by, created_at, updated_at) "
      "VALUES ($1, $2, $3, $4, $5::uuid, $6::uuid, $7::timestamptz, $8, $9::uuid, $10::uuid, $11::timestamptz, "
      "$11::timestamptz) RETURNING id",
      letter.LetterNumber, letter.ReferenceNumber, letter.Subject, letter.Description, letter.PriorityID,
      letter.ReceiverInstitutionID, letter.IssueDate, letter.Status, letter.ApprovalFlowID, letter.CreatedBy, now);
  letter.ID = res[0].Uuid("id");
  letter.CreatedAt = now;
  letter.UpdatedAt = now;
}

entities::LetterOutgoing LetterOutgoingRepository::Get(const appctx::Context& ctx, const crypto::Uuid& id) {
  pg::Executor& db = DBFromContext(ctx, *db_);
  // Priority and institution come with the letter because QueryLetter always joins them.
  entities::LetterOutgoing letter = QueryLetter(db, id);
  // Three separate queries, each for this one letter; recipient users and departments are not
  // loaded here.
  letter.Recipients = QueryOutgoingRecipients(db, {letter.ID});
  letter.Attachments = QueryOutgoingAttachments(db, {letter.ID});
  letter.Approvals = QueryOutgoingApprovals(db, {letter.ID});
  return letter;
}

entities::LetterOutgoing LetterOutgoingRepository::GetWithRelations(const appctx::Context& ctx,
                                                                    const std::vector<std::string>& relations,
                                                                    const crypto::Uuid& id) {
  // std::less<> allows lookup by string_view in `has` without building a std::string.
  std::set<std::string, std::less<>> want;
  for (const auto& name : relations) {
    // Every name is checked before any query runs, so one unknown name fails the call with nothing
    // read; matching is exact and case-sensitive.
    if (std::find(std::begin(kRelations), std::end(kRelations), name) == std::end(kRelations)) {
      throw util::Error("unknown relation of an outgoing letter: " + name);
    }
    // A nested name loads the relations on its way.
    for (auto dot = name.find('.'); dot != std::string::npos; dot = name.find('.', dot + 1)) {
      want.insert(name.substr(0, dot));
    }
    want.insert(name);
  }
  auto has = [&](std::string_view name) { return want.count(name) > 0; };

  pg::Executor& db = DBFromContext(ctx, *db_);
  entities::LetterOutgoing letter = QueryLetter(db, id);
  // QueryLetter always fills these two, so they are cleared when not requested.
  if (!has("Priority")) letter.PriorityRecord.reset();
  if (!has("ReceiverInstitution")) letter.ReceiverInstitution.reset();

  std::vector<entities::ApprovalFlowStep> flowSteps, approvalSteps;
  // Skipped when the letter has no flow id; a flow id with no flow row leaves the record unset,
  // which also skips the steps below.
  if (has("ApprovalFlow") && letter.ApprovalFlowID) {
    auto res = db.Query("SELECT id, department_id, name, description, is_active, created_at, updated_at "
                        "FROM approval_flows WHERE id = $1",
                        *letter.ApprovalFlowID);
    if (!res.Empty()) letter.ApprovalFlowRecord = ScanApprovalFlow(res[0]);
  }
  // Asking for any Steps path also puts "ApprovalFlow" in the set, so the record exists here
  // whenever it can.
  if (letter.ApprovalFlowRecord && has("ApprovalFlow.Steps")) {
    for (auto row : db.Query("SELECT id, flow_id, step_order, parallel_group, approver_role_id, approver_user_id, "
                             "required, created_at, updated_at FROM approval_flow_steps WHERE flow_id = $1 "
                             "ORDER BY step_order ASC, parallel_group ASC, id",
                             letter.ApprovalFlowRecord->ID)) {
      flowSteps.push_back(ScanApprovalFlowStep(row));
    }
  }
  if (has("Recipients")) letter.Recipients = QueryOutgoingRecipients(db, {letter.ID});
  if (has("Attachments")) letter.Attachments = QueryOutgoingAttachments(db, {letter.ID});
  if (has("ActivityLogs")) letter.ActivityLogs = QueryOutgoingActivityLogs(db, {letter.ID});
  if (has("Approvals")) letter.Approvals = QueryOutgoingApprovals(db, {letter.ID});
  // The step ids come from the approval rows. The order of approvalSteps follows the map's
  // iteration order, not the approvals' order.
  if (has("Approvals.Step")) {
    std::vector<crypto::Uuid> ids;
    for (const auto& a : letter.Approvals) ids.push_back(a.StepID);
    for (auto& [stepID, step] : ApprovalFlowStepsByIDs(db, ids)) approvalSteps.push_back(std::move(step));
  }

  // Step approvers, then every user and profile asked for, one query per kind.
  auto loadApprovers = [&](std::vector<entities::ApprovalFlowStep>& steps, const std::string& path) {
    // LoadStepApprovers fills both the role and the user. The loop then clears whichever side was
    // not asked for, so the result holds only the named relations.
    if (!has(path + ".ApproverRole") && !has(path + ".ApproverUser")) return;
    LoadStepApprovers(db, steps);
    for (auto& step : steps) {
      if (!has(path + ".ApproverRole")) step.ApproverRole.reset();
      if (!has(path + ".ApproverUser")) step.ApproverUser.reset();
    }
  };
  loadApprovers(flowSteps, "ApprovalFlow.Steps");
  loadApprovers(approvalSteps, "Approvals.Step");

  // Creator, recipient users and approvers share one users query. Step approver users come from
  // LoadStepApprovers instead.
  std::vector<crypto::Uuid> userIDs;
  if (has("Creator")) userIDs.push_back(letter.CreatedBy);
  for (const auto& r : letter.Recipients) {
    if (has("Recipients.User") && r.UserID) userIDs.push_back(*r.UserID);
  }
  for (const auto& a : letter.Approvals) {
    if (has("Approvals.Approver") && a.ApproverID) userIDs.push_back(*a.ApproverID);
  }
  auto users = UsersByIDs(db, userIDs);
  std::vector<crypto::Uuid> profileIDs;
  // Only users actually found add a profile id, and only when their profile path was asked for.
  auto wantProfile = [&](const std::optional<entities::User>& u, const char* path) {
    if (u && has(path)) profileIDs.push_back(u->ID);
  };
  // Returns a copy from the shared map and records the profile request as a side effect, so it
  // must run before ProfilesByUserIDs below.
  auto user = [&](const std::optional<crypto::Uuid>& uid, const char* profilePath) -> std::optional<entities::User> {
    if (!uid) return std::nullopt;
    auto it = users.find(*uid);
    if (it == users.end()) return std::nullopt;
    std::optional<entities::User> u = it->second;
    wantProfile(u, profilePath);
    return u;
  };
  if (has("Creator")) letter.Creator = user(letter.CreatedBy, "Creator.Profile");
  if (has("Recipients.User")) {
    for (auto& r : letter.Recipients) r.UserRecord = user(r.UserID, "Recipients.User.Profile");
  }
  // Departments are loaded in one query, as for the users; a department id with no row leaves the
  // record unset.
  if (has("Recipients.Department")) {
    std::vector<crypto::Uuid> ids;
    for (const auto& r : letter.Recipients) {
      if (r.DepartmentID) ids.push_back(*r.DepartmentID);
    }
    auto depts = DepartmentsByIDs(db, ids);
    for (auto& r : letter.Recipients) {
      if (!r.DepartmentID) continue;
      if (auto it = depts.find(*r.DepartmentID); it != depts.end()) r.DepartmentRecord = it->second;
    }
  }
  if (has("Approvals.Approver")) {
    for (auto& a : letter.Approvals) a.Approver = user(a.ApproverID, "Approvals.Approver.Profile");
  }
  // Step approver users exist only after loadApprovers, which is why their profile ids are added
  // here, after that call.
  for (const auto& step : flowSteps) wantProfile(step.ApproverUser, "ApprovalFlow.Steps.ApproverUser.Profile");
  for (const auto& step : approvalSteps) wantProfile(step.ApproverUser, "Approvals.Step.ApproverUser.Profile");

  // One query for every requested profile, whatever path it came from.
  auto profiles = ProfilesByUserIDs(db, profileIDs);
  // Fills a user's profile only when that path was asked for and a profile row exists.
  auto attach = [&](std::optional<entities::User>& u, const char* path) {
    if (!u || !has(path)) return;
    if (auto it = profiles.find(u->ID); it != profiles.end()) u->Profile = it->second;
  };
  attach(letter.Creator, "Creator.Profile");
  for (auto& r : letter.Recipients) attach(r.UserRecord, "Recipients.User.Profile");
  for (auto& a : letter.Approvals) attach(a.Approver, "Approvals.Approver.Profile");
  for (auto& step : flowSteps) attach(step.ApproverUser, "ApprovalFlow.Steps.ApproverUser.Profile");
  for (auto& step : approvalSteps) attach(step.ApproverUser, "Approvals.Step.ApproverUser.Profile");

  // The steps are moved in only after their profiles are attached, because attach works on the
  // local vectors.
  if (letter.ApprovalFlowRecord) letter.ApprovalFlowRecord->Steps = std::move(flowSteps);
  if (has("Approvals.Step")) {
    // The pointers point into approvalSteps, which is not changed after this, so they stay valid.
    // Each approval gets its own copy of the step, so two approvals on one step each hold a copy.
    std::unordered_map<crypto::Uuid, const entities::ApprovalFlowStep*> byID;
    for (const auto& step : approvalSteps) byID.emplace(step.ID, &step);
    for (auto& a : letter.Approvals) {
      if (auto it = byID.find(a.StepID); it != byID.end()) a.Step = *it->second;
    }
  }
  return letter;
}

entities::LetterOutgoing LetterOutgoingRepository::GetForUpdate(const appctx::Context& ctx, const crypto::Uuid& id) {
  // FOR UPDATE locks the row until the transaction ends; without a transaction in the context the
  // lock ends with the statement.
  auto res = DBFromContext(ctx, *db_).QueryOne(
      "SELECT " LETTER_COLUMNS " FROM letters_outgoing l WHERE l.id = $1 AND l.deleted_at IS NULL FOR UPDATE", id);
  return ScanLetter(res[0]);
}

void LetterOutgoingRepository::Update(const appctx::Context& ctx, const crypto::Uuid& id,
                                      const entities::LetterOutgoingChanges& changes) {
  // A null change keeps the column, so no field can be cleared to NULL. updated_at is set even
  // when every change is null, and a deleted letter is left unchanged.
  DBFromContext(ctx, *db_).Query(
      "UPDATE letters_outgoing SET reference_number = COALESCE($2, reference_number), "
      "subject = COALESCE($3, subject), description = COALESCE($4, description), "
      "priority_id = COALESCE($5::uuid, priority_id), "
      "receiver_institution_id = COALESCE($6::uuid, receiver_institution_id), "
      "issue_date = COALESCE($7::timestamptz, issue_date), updated_at = $8::timestamptz "
      "WHERE id = $1 AND deleted_at IS NULL",
      id, changes.ReferenceNumber, changes.Subject, changes.Description, changes.PriorityID,
      changes.ReceiverInstitutionID, changes.IssueDate, util::Time::Now());
}

void LetterOutgoingRepository::UpdateStatus(const appctx::Context& ctx, const crypto::Uuid& id,
                                            std::string_view status) {
  // A deleted letter is not changed.
  DBFromContext(ctx, *db_).Query(
      "UPDATE letters_outgoing SET status = $2, updated_at = $3::timestamptz WHERE id = $1 AND deleted_at IS NULL", id,
      status, util::Time::Now());
}

void LetterOutgoingRepository::SoftDelete(const appctx::Context& ctx, const crypto::Uuid& id) {
  // $2 gives deleted_at and updated_at the same time. An already-deleted letter is skipped, so it
  // keeps its first deletion time.
  DBFromContext(ctx, *db_).Query(
      "UPDATE letters_outgoing SET deleted_at = $2::timestamptz, updated_at = $2::timestamptz "
      "WHERE id = $1 AND deleted_at IS NULL",
      id, util::Time::Now());
}

std::int64_t LetterOutgoingRepository::BulkArchive(const appctx::Context& ctx, const std::vector<crypto::Uuid>& ids) {
  // Already archived letters still match and are counted; ids that are unknown or deleted are not
  // counted.
  auto res = DBFromContext(ctx, *db_).Query(
      "UPDATE letters_outgoing SET status = 'archived', updated_at = $2::timestamptz "
      "WHERE id = ANY($1::uuid[]) AND deleted_at IS NULL",
      ids, util::Time::Now());
  return res.Affected();
}

// ---- list ----

namespace {

// The list's conditions beyond "not deleted", each starting with " AND ", with their parameters
// appended to `params`. Nothing from the request reaches the text but parameter numbers.
std::string ListConditions(const entities::ListOutgoingLettersFilter& f, pg::Params& params) {
  using util::Cat;
  // Appends the parameter and returns its placeholder, so the number always equals its position.
  // With params empty, the user id becomes $1 and a following Status becomes $2.
  auto arg = [&params](pg::Param p) {
    params.push_back(std::move(p));
    return "$" + std::to_string(params.size());
  };
  // The letters of the caller's recipient rows, each once however many rows the caller has on it.
  // Given as a list of ids, the letters are read by their key: the work follows the caller's letters,
  // never a scan of the whole table (which the planner picks for a semi-join with a large table).
  std::string where = Cat(" AND l.id = ANY(ARRAY(SELECT r.letter_id FROM letter_outgoing_recipients r WHERE r.user_id = ",
                          arg(pg::ToParam(f.UserID)), "::uuid))");
  // An unset IsArchived adds no condition, true keeps only archived letters, and false drops them.
  if (f.IsArchived) where += *f.IsArchived ? " AND l.status = 'archived'" : " AND l.status <> 'archived'";
  if (f.Status) where += Cat(" AND l.status = ", arg(pg::ToParam(*f.Status)));
  if (f.Query) {
    // Wrapped in % to match anywhere in the text; the one placeholder is reused for all three
    // columns.
    const std::string q = arg(pg::ToParam("%" + *f.Query + "%"));
    where += Cat(" AND (l.subject ILIKE ", q, " OR l.reference_number ILIKE ", q, " OR l.letter_number ILIKE ", q, ")");
  }
  if (f.CreatedBy) where += Cat(" AND l.created_by = ", arg(pg::ToParam(*f.CreatedBy)), "::uuid");
  if (f.ReceiverInstitutionID) {
    where += Cat(" AND l.receiver_institution_id = ", arg(pg::ToParam(*f.ReceiverInstitutionID)), "::uuid");
  }
  if (f.PriorityID) where += Cat(" AND l.priority_id = ", arg(pg::ToParam(*f.PriorityID)), "::uuid");
  if (f.FromDate) where += Cat(" AND l.issue_date >= ", arg(pg::ToParam(*f.FromDate)), "::timestamptz");
  // The upper bound is exclusive while FromDate is inclusive, so consecutive ranges do not
  // overlap.
  if (f.ToDate) where += Cat(" AND l.issue_date < ", arg(pg::ToParam(*f.ToDate)), "::timestamptz");
  return where;
}

// The ORDER BY clause: a whitelisted column (created_at for any other name), DESC only for
// "desc" or "DESC", and the id last in the same direction so that pages never overlap.
std::string ListOrder(const entities::ListOutgoingLettersFilter& f) {
  // With no sort field, the order is newest first.
  if (!f.SortBy) return " ORDER BY l.created_at DESC, l.id DESC";
  const std::string& by = *f.SortBy;
  // Only these four names reach the SQL text; any other value, including a wrong case, sorts by
  // created_at.
  const char* column = by == "status"          ? "l.status"
                       : by == "subject"       ? "l.subject"
                       : by == "issue_date"    ? "l.issue_date"
                       : by == "letter_number" ? "l.letter_number"
                                               : "l.created_at";
  // Anything but "desc" or "DESC", including an unset order, sorts ascending.
  const char* dir = f.SortOrder && (*f.SortOrder == "desc" || *f.SortOrder == "DESC") ? " DESC" : " ASC";
  return util::Cat(" ORDER BY ", column, dir, ", l.id", dir);
}

}  // namespace

std::vector<entities::LetterOutgoing> LetterOutgoingRepository::List(const appctx::Context& ctx,
                                                                     const entities::ListOutgoingLettersFilter& filter,
                                                                     std::int64_t limit, std::int64_t offset,
                                                                     std::int64_t& total) {
  using util::Cat;
  pg::Executor& db = DBFromContext(ctx, *db_);
  pg::Params params;
  // One WHERE text serves both the page query and the fallback count, so the two always filter
  // alike.
  const std::string where =
      Cat(" FROM letters_outgoing l WHERE l.deleted_at IS NULL", ListConditions(filter, params));
  const std::string countSQL = Cat("SELECT count(*)", where);
  // Limit and offset take the two numbers after the filter parameters, so they are appended only
  // to the page's copy. The count query runs with the filter parameters alone.
  const std::string limitArg = "$" + std::to_string(params.size() + 1);
  const std::string offsetArg = "$" + std::to_string(params.size() + 2);
  pg::Params pageParams = params;
  pageParams.push_back(pg::ToParam(static_cast<long long>(limit)));
  pageParams.push_back(pg::ToParam(static_cast<long long>(offset)));
  // The page carries the total over all pages, so the caller's letters are read once; a page past the
  // end has no row to carry it, and the total is then counted on its own.
  auto res = db.Exec(Cat("SELECT " LETTER_COLUMNS ", count(*) OVER () AS total_count", where, ListOrder(filter),
                         " LIMIT ", limitArg, "::bigint OFFSET ", offsetArg, "::bigint"),
                     pageParams);
  std::vector<entities::LetterOutgoing> out;
  // A page past the end has no row to carry the total. With 25 matches, limit 10 and offset 30,
  // the page is empty and the separate count returns 25.
  if (res.Empty()) {
    total = db.Exec(countSQL, params)[0].Int(0);
    return out;
  }
  total = res[0].Int("total_count");
  out.reserve(res.Size());
  std::vector<crypto::Uuid> ids;
  ids.reserve(res.Size());
  for (auto row : res) {
    out.push_back(ScanLetter(row));
    ids.push_back(out.back().ID);
  }
  // Maps each id to its position, so approvals fetched for the whole page in one query land on
  // their letters in the order QueryOutgoingApprovals returns them.
  std::unordered_map<crypto::Uuid, std::size_t> index;
  for (std::size_t i = 0; i < out.size(); ++i) index.emplace(out[i].ID, i);
  for (auto& a : QueryOutgoingApprovals(db, ids)) {
    if (auto it = index.find(a.LetterID); it != index.end()) out[it->second].Approvals.push_back(std::move(a));
  }
  return out;
}

// Shares the pool with the repository, as the recipient factory does.
std::shared_ptr<LetterOutgoingRepository> NewLetterOutgoingRepository(std::shared_ptr<pg::Pool> db) {
  return std::make_shared<LetterOutgoingRepository>(std::move(db));
}

}  // namespace repository
