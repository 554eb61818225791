/*
 * Records dispositions of incoming letters and tracks each receiving department's progress.
 * insertDisposition is the shared write path: one disposition, one pending row per target
 * department, and one selection row per chosen action. CreateDispositions and
 * CreateUserDisposition wrap it with different checks and logging. UpdateDispositionStatus changes
 * a department's rows, then checkAndUpdateLetterCompletionStatus completes the letter once no row
 * is pending; the read methods and GetLetterCTA derive their views from the same rows. Optional
 * collaborators are checked at use: letters_, routes_ and, on most paths, activityLog_ throw when
 * absent, while threadReader_ is skipped.
 */
#include "processor/letter_disposition_processor.hpp"

#include <boost/json.hpp>
#include <unordered_set>

#include "entities/letter_incoming.hpp"
#include "platform/json/json.hpp"
#include "repository/tx_manager.hpp"
#include "transformer/letter_discussion_transformer.hpp"
#include "transformer/letter_transformer.hpp"
#include "util/error.hpp"

namespace processor {

namespace Status = entities::LetterIncomingDispositionDepartmentStatus;

// out.Disposition.ID is read only after dispositions_->Create, so the department rows and action
// selections depend on Create filling it in.
LetterDispositionProcessorImpl::Inserted LetterDispositionProcessorImpl::insertDisposition(
    const appctx::Context& ctx, const contract::CreateLetterDispositionRequest& req) {
  Inserted out;
  out.Disposition.LetterID = req.LetterID;
  out.Disposition.DepartmentID = req.FromDepartment;
  out.Disposition.Notes = req.Notes;
  out.Disposition.CreatedBy = req.CreatedBy;
  dispositions_->Create(ctx, out.Disposition);

  // One row per entry of ToDepartmentIDs; a department listed twice gets two pending rows.
  out.Rows.reserve(req.ToDepartmentIDs.size());
  for (const auto& dept : req.ToDepartmentIDs) {
    entities::LetterIncomingDispositionDepartment row;
    row.LetterIncomingDispositionID = out.Disposition.ID;
    row.LetterIncomingID = req.LetterID;
    row.DepartmentID = dept;
    row.Status = std::string(Status::Pending);
    out.Rows.push_back(std::move(row));
  }
  // CreateUserDisposition reads each row's ID and timestamps from out.Rows after this call.
  departments_->CreateBulk(ctx, out.Rows);

  std::vector<entities::LetterDispositionActionSelection> actions;
  actions.reserve(req.SelectedActions.size());
  for (const auto& a : req.SelectedActions) {
    entities::LetterDispositionActionSelection row;
    row.DispositionID = out.Disposition.ID;
    row.ActionID = a.ActionID;
    row.Note = a.Note;
    row.CreatedBy = req.CreatedBy;
    actions.push_back(std::move(row));
  }
  // Called even when no actions were selected, with an empty vector.
  dispositions_->CreateActionSelections(ctx, actions);
  return out;
}

contract::ListDispositionsResponse LetterDispositionProcessorImpl::CreateDispositions(
    const appctx::Context& ctx, const contract::CreateLetterDispositionRequest& req) {
  auto inserted = insertDisposition(ctx, req);
  // Without an activity log this path simply skips logging; the user path below throws instead.
  if (activityLog_) {
    // The outcome of this entry is not looked at; the savepoint keeps a failure from aborting the
    // caller's transaction.
    try {
      repository::WithSavepoint(ctx, [&] {
        ActivityLogOptions opts;
        opts.ActorUserID = req.CreatedBy;
        opts.Context = boost::json::object{
            {"department_count", static_cast<std::int64_t>(req.ToDepartmentIDs.size())}};
        activityLog_->Log(ctx, req.LetterID, entities::LetterIncomingActionType::DispositionCreated, opts);
      });
    } catch (const std::exception&) {
    }
  }
  // Answers only the new disposition, not its department rows.
  return contract::ListDispositionsResponse{{transformer::DispositionToContract(inserted.Disposition)}};
}

// ---- user dispositions, department status and call-to-action ----

repository::LetterIncomingRepository& LetterDispositionProcessorImpl::letters() {
  // Every path that needs the letter repository goes through this accessor, so an absent
  // repository fails with a message instead of a null dereference.
  if (!letters_) throw util::Error("incoming letters are not available");
  return *letters_;
}

contract::ListDispositionsResponse LetterDispositionProcessorImpl::CreateUserDisposition(
    const appctx::Context& ctx, const contract::CreateLetterDispositionRequest& req) {
  // The result is discarded; the call only checks existence before anything is written.
  letters().Get(ctx, req.LetterID);  // a missing or deleted letter is "record not found"
  // Runs before insertDisposition, so whatever it changes among the sending department's rows
  // cannot include the pending rows inserted next.
  departments_->MarkPendingDispositioned(ctx, req.LetterID, req.FromDepartment);
  auto inserted = insertDisposition(ctx, req);

  // to_department_id is JSON null when no target department was given; otherwise it is an array
  // describing each inserted row.
  boost::json::value rows = nullptr;
  if (!inserted.Rows.empty()) {
    boost::json::array list;
    for (const auto& r : inserted.Rows) {
      list.push_back(boost::json::object{{"id", json::FromUuid(r.ID)},
                                         {"letter_incoming_disposition_id", json::FromUuid(r.LetterIncomingDispositionID)},
                                         {"letter_incoming_id", json::FromUuid(r.LetterIncomingID)},
                                         {"department_id", json::FromUuid(r.DepartmentID)},
                                         {"status", r.Status},
                                         {"created_at", json::FromTime(r.CreatedAt)},
                                         {"updated_at", json::FromTime(r.UpdatedAt)}});
    }
    rows = std::move(list);
  }
  // A missing activity log is an error here, raised after the inserts above.
  if (!activityLog_) throw util::Error("activity log is not available");
  ActivityLogOptions opts;
  opts.ActorUserID = req.CreatedBy;
  opts.TargetID = inserted.Disposition.ID;
  opts.Context = boost::json::object{{"to_department_id", std::move(rows)}};
  activityLog_->Log(ctx, req.LetterID, entities::LetterIncomingActionType::DispositionCreated, opts);
  return contract::ListDispositionsResponse{{transformer::DispositionToContract(inserted.Disposition)}};
}

std::vector<crypto::Uuid> LetterDispositionProcessorImpl::DepartmentsWithRows(const appctx::Context& ctx,
                                                                              const crypto::Uuid& letterID) {
  return departments_->ListDepartmentIDsByLetter(ctx, letterID);
}

contract::ListEnhancedDispositionsResponse LetterDispositionProcessorImpl::GetEnhancedDispositionsByLetter(
    const appctx::Context& ctx, const crypto::Uuid& letterID) {
  contract::ListEnhancedDispositionsResponse out;
  out.Dispositions = transformer::EnhancedDispositionsWithPreloadedDataToContract(dispositions_->ListByLetter(ctx, letterID));
  // Without a thread reader, Discussions keeps its default value.
  if (threadReader_) out.Discussions = threadReader_->ListThread(ctx, letterID);
  return out;
}

contract::DepartmentDispositionStatusResponse LetterDispositionProcessorImpl::buildDispositionStatusResponse(
    const entities::DispositionDepartmentDetails& d, const std::optional<entities::LetterIncoming>& letter) {
  contract::DepartmentDispositionStatusResponse r;
  r.ID = d.Row.ID;
  r.LetterID = d.Row.LetterIncomingID;
  // Letter is filled only when a letter was passed in.
  if (letter) r.Letter = transformer::LetterEntityToContract(*letter, {}, {});
  if (d.Disposition) {
    r.Notes = d.Disposition->Notes;
    // The from-department fields are set only when the disposition has a sending department.
    if (d.Disposition->DepartmentID) {
      r.FromDepartmentID = d.Disposition->DepartmentID;
      r.FromDepartment = transformer::DepartmentOrBlank(d.FromDepartment);
    }
  }
  r.ToDepartmentID = d.Row.DepartmentID;
  if (d.ToDepartment) r.ToDepartment = contract::DepartmentToContract(*d.ToDepartment);
  r.Status = d.Row.Status;
  r.ReadAt = d.Row.ReadAt;
  r.CompletedAt = d.Row.CompletedAt;
  r.CreatedAt = d.Row.CreatedAt;
  r.UpdatedAt = d.Row.UpdatedAt;
  return r;
}

contract::ListDepartmentDispositionStatusResponse LetterDispositionProcessorImpl::GetDepartmentDispositionStatus(
    const appctx::Context& ctx, const crypto::Uuid& letterID) {
  auto rows = departments_->ListDetailsByLetter(ctx, letterID);
  contract::ListDepartmentDispositionStatusResponse out;
  const auto n = static_cast<std::int64_t>(rows.size());
  // Every row is reported as a single page; with zero rows the counts are zero and Dispositions
  // stays unset.
  out.Pagination = contract::PaginationResponse{n, 1, n, 1};
  if (rows.empty()) return out;
  // Read once, deleted letters included, and shared by every row's response.
  const auto letter = letters().GetIncludingDeleted(ctx, letterID);
  out.Dispositions.emplace();
  out.Dispositions->reserve(rows.size());
  for (const auto& d : rows) out.Dispositions->push_back(buildDispositionStatusResponse(d, letter));
  return out;
}

contract::DepartmentDispositionStatusResponse LetterDispositionProcessorImpl::UpdateDispositionStatus(
    const appctx::Context& ctx, const contract::UpdateDispositionStatusRequest& req) {
  const auto caller = appctx::FromRequestContext(ctx);
  // Scoped to the caller's department from the request context, not to a department named in the
  // request.
  const auto rows = departments_->ListByLetterAndDepartment(ctx, req.LetterIncomingID, caller.DepartmentID);
  if (rows.empty()) throw util::NotFound();

  // Every row the department has not passed on yet; when all are, the oldest.
  std::vector<crypto::Uuid> targets;
  for (const auto& r : rows) {
    if (r.Status != Status::Dispositioned) targets.push_back(r.ID);
  }
  // For example, rows [dispositioned, pending, read] target the second and third rows, while
  // [dispositioned, dispositioned] target only the first.
  if (targets.empty()) targets.push_back(rows.front().ID);

  const auto now = util::Time::Now();
  // Absent notes are passed as an empty string.
  const std::string notes = req.Notes.value_or("");
  // Read passes now and no second time, Completed passes now for both time arguments, and Pending
  // passes neither.
  if (req.Status == contract::DispositionStatusRequest::Read) {
    departments_->UpdateStatus(ctx, targets, std::string(Status::Read), notes, now, std::nullopt);
  } else if (req.Status == contract::DispositionStatusRequest::Completed) {
    departments_->UpdateStatus(ctx, targets, std::string(Status::Completed), notes, now, now);
  } else if (req.Status == contract::DispositionStatusRequest::Pending) {
    departments_->UpdateStatus(ctx, targets, std::string(Status::Pending), notes, std::nullopt, std::nullopt);
  } else {
    // Any other status throws before logging or the completion check.
    throw util::Error("invalid status: " + req.Status);
  }

  if (!activityLog_) throw util::Error("activity log is not available");
  ActivityLogOptions opts;
  opts.ActorUserID = caller.UserID;
  opts.ToStatus = req.Status;
  opts.Context = boost::json::object{{"status", req.Status}};
  activityLog_->Log(ctx, req.LetterIncomingID, entities::LetterIncomingActionType::DispositionStatusUpdate, opts);

  // Runs after every accepted status, Pending included; the check can only set the letter to
  // completed, never back.
  checkAndUpdateLetterCompletionStatus(ctx, req.LetterIncomingID);
  // Answers the first target: the first row not yet dispositioned, or the fallback row.
  return buildDispositionStatusResponse(departments_->GetDetailsByID(ctx, targets.front()),
                                        letters().GetIncludingDeleted(ctx, req.LetterIncomingID));
}

void LetterDispositionProcessorImpl::checkAndUpdateLetterCompletionStatus(const appctx::Context& ctx,
                                                                          const crypto::Uuid& letterID) {
  const auto rows = departments_->ListDetailsByLetter(ctx, letterID);
  // A letter without department rows is never completed here.
  if (rows.empty()) return;
  for (const auto& d : rows) {
    // A single pending row from any department keeps the letter open; read and dispositioned rows
    // do not.
    if (d.Row.Status == Status::Pending) return;
  }
  auto letter = letters().Get(ctx, letterID);
  letter.Status = std::string(entities::LetterIncomingStatus::Completed);
  letters().Update(ctx, letter);
}

contract::LetterCTAResponse LetterDispositionProcessorImpl::GetLetterCTA(const appctx::Context& ctx,
                                                                         const crypto::Uuid& letterID,
                                                                         const crypto::Uuid& departmentID) {
  const auto letter = letters().Get(ctx, letterID);
  contract::LetterCTAResponse out;
  out.LetterIncomingID = letterID;
  if (!routes_) throw util::Error("disposition routes are not available");
  // Eligibility is read before the status checks, so an absent route repository throws even for a
  // closed letter.
  const bool eligible = routes_->HasActiveRouteFrom(ctx, departmentID);

  // Completed or archived letters get only the closed message, with no actions and no disposition
  // ID.
  if (letter.Status == entities::LetterIncomingStatus::Completed || letter.Status == entities::LetterIncomingStatus::Archived) {
    out.Message = kCTALetterClosed;
    return out;
  }
  const auto rows = departments_->ListByLetterAndDepartment(ctx, letterID, departmentID);
  if (rows.empty()) {
    out.Message = kCTANotRecipient;
    return out;
  }
  for (const auto& r : rows) {
    // A department whose rows are all non-pending gets a response with neither message nor
    // actions.
    if (r.Status != Status::Pending) continue;
    // The oldest pending row names the disposition; the actions are offered once.
    out.DispositionID = r.LetterIncomingDispositionID;
    out.CurrentStatus = r.Status;
    const std::string id = letterID.String();
    if (eligible) {
      out.Actions.push_back({"create_disposition", "Disposisi", "/api/v1/letters/dispositions/" + id, "POST",
                             "Create a new disposition for this letter"});
    }
    out.Actions.push_back({"update_status", "Tindak Lanjut", "/api/v1/letters/dispositions/" + id + "/status", "PUT",
                           "Update the status of your disposition"});
    // Stops at the first pending row, so the actions appear once even when several rows are
    // pending.
    break;
  }
  return out;
}

// Collects the users mentioned across all entries and fetches them in one query;
// DiscussionsWithPreloadedDataToContract then pairs the entries with those users before each is
// encoded as JSON.
boost::json::array DiscussionThreadReader::ListThread(const appctx::Context& ctx, const crypto::Uuid& letterID) {
  const auto entries = repo_->ListByLetter(ctx, letterID);
  // Every user the entries mention, once, in order of first mention.
  std::vector<crypto::Uuid> ids;
  std::unordered_set<crypto::Uuid> seen;
  for (const auto& e : entries) {
    for (const auto& id : transformer::ExtractMentionedUserIDs(e.Mentions)) {
      // insert(...).second is true only the first time an ID is seen, which keeps first-mention
      // order; for example, mentions [A, B] then [B, C] give [A, B, C].
      if (seen.insert(id).second) ids.push_back(id);
    }
  }
  std::vector<entities::User> users;
  // Skips the user query when nobody is mentioned.
  if (!ids.empty()) users = repo_->GetUsersByIDs(ctx, ids);
  boost::json::array out;
  for (const auto& d : transformer::DiscussionsWithPreloadedDataToContract(entries, users)) out.push_back(contract::ToJson(d));
  return out;
}

std::shared_ptr<LetterDispositionProcessorImpl> NewLetterDispositionProcessor(
    std::shared_ptr<repository::LetterIncomingDispositionRepository> dispositions,
    std::shared_ptr<repository::LetterIncomingDispositionDepartmentRepository> departments,
    std::shared_ptr<ActivityLogProcessorImpl> activityLog, std::shared_ptr<repository::LetterIncomingRepository> letters,
    std::shared_ptr<repository::DispositionRouteRepository> routes) {
  // letters and routes may be null; the methods that need them throw only when called.
  return std::make_shared<LetterDispositionProcessorImpl>(std::move(dispositions), std::move(departments),
                                                          std::move(activityLog), std::move(letters), std::move(routes));
}

}  // namespace processor
