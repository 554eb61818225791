/*
 * Builds one activity-log row for an incoming letter from its ID, an action type and optional
 * values, then hands it to the repository to insert; LogLetterCreated is a preset that sets the
 * actor and a letter_number context before calling Log.
 */
#include "processor/activity_log_processor.hpp"

#include <boost/json.hpp>

#include "entities/letter_incoming.hpp"

namespace processor {

void ActivityLogProcessorImpl::Log(const appctx::Context& ctx, const crypto::Uuid& letterID,
                                   std::string_view actionType, const ActivityLogOptions& opts) {
  entities::LetterIncomingActivityLog row;
  row.LetterID = letterID;
  row.ActionType = std::string(actionType);
  row.ActorUserID = opts.ActorUserID;
  row.ActorDepartmentID = opts.ActorDepartmentID;
  row.TargetType = opts.TargetType;
  row.TargetID = opts.TargetID;
  row.FromStatus = opts.FromStatus;
  row.ToStatus = opts.ToStatus;
  // Each key of opts.Context is copied into a fresh object, so the caller's object is left
  // untouched; with no Context the row gets an empty object.
  boost::json::object values;
  if (opts.Context) {
    for (const auto& kv : *opts.Context) values[kv.key()] = kv.value();
  }
  row.Context.map = std::move(values);
  // The repository's error propagates unchanged; nothing here catches it.
  repo_->Create(ctx, row);
}

void ActivityLogProcessorImpl::LogLetterCreated(const appctx::Context& ctx, const crypto::Uuid& letterID,
                                                const crypto::Uuid& userID, const std::string& letterNumber) {
  ActivityLogOptions opts;
  opts.ActorUserID = userID;
  opts.Context = boost::json::object{{"letter_number", letterNumber}};
  Log(ctx, letterID, entities::LetterIncomingActionType::LetterCreated, opts);
}

std::shared_ptr<ActivityLogProcessorImpl> NewActivityLogProcessor(
    std::shared_ptr<repository::LetterIncomingActivityLogRepository> repo) {
  return std::make_shared<ActivityLogProcessorImpl>(std::move(repo));
}

}  // namespace processor
