#include "processor/letter_disposition_processor.hpp"

#include <boost/json.hpp>

#include "entities/letter_incoming.hpp"
#include "repository/tx_manager.hpp"
#include "util/error.hpp"

namespace processor {

contract::ListDispositionsResponse LetterDispositionProcessorImpl::CreateDispositions(
    const appctx::Context& ctx, const contract::CreateLetterDispositionRequest& req) {
  // Storing chosen actions is not available here yet: refuse rather than drop them silently.
  if (!req.SelectedActions.empty()) throw util::Error("storing selected actions is not supported");

  entities::LetterIncomingDisposition d;
  d.LetterID = req.LetterID;
  d.DepartmentID = req.FromDepartment;
  d.Notes = req.Notes;
  d.CreatedBy = req.CreatedBy;
  dispositions_->Create(ctx, d);

  std::vector<entities::LetterIncomingDispositionDepartment> rows;
  rows.reserve(req.ToDepartmentIDs.size());
  for (const auto& dept : req.ToDepartmentIDs) {
    entities::LetterIncomingDispositionDepartment row;
    row.LetterIncomingDispositionID = d.ID;
    row.LetterIncomingID = req.LetterID;
    row.DepartmentID = dept;
    row.Status = std::string(entities::LetterIncomingDispositionDepartmentStatus::Pending);
    rows.push_back(std::move(row));
  }
  departments_->CreateBulk(ctx, rows);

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

  contract::DispositionResponse r;
  r.ID = d.ID;
  r.LetterID = d.LetterID;
  r.DepartmentID = d.DepartmentID;
  r.Notes = d.Notes;
  r.ReadAt = d.ReadAt;
  r.CreatedBy = d.CreatedBy;
  r.CreatedAt = d.CreatedAt;
  r.UpdatedAt = d.UpdatedAt;
  return contract::ListDispositionsResponse{{r}};
}

std::shared_ptr<LetterDispositionProcessorImpl> NewLetterDispositionProcessor(
    std::shared_ptr<repository::LetterIncomingDispositionRepository> dispositions,
    std::shared_ptr<repository::LetterIncomingDispositionDepartmentRepository> departments,
    std::shared_ptr<ActivityLogProcessorImpl> activityLog) {
  return std::make_shared<LetterDispositionProcessorImpl>(std::move(dispositions), std::move(departments),
                                                          std::move(activityLog));
}

}  // namespace processor
