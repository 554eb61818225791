#pragma once
// Dispositions: one row per act of passing a letter on, with one "pending" row per department it
// reaches.
#include <memory>

#include "appcontext/context.hpp"
#include "contract/letter_incoming.hpp"
#include "processor/activity_log_processor.hpp"
#include "repository/letter_incoming_disposition_department_repository.hpp"
#include "repository/letter_incoming_disposition_repository.hpp"
#include "service/letter_service.hpp"

namespace processor {

class LetterDispositionProcessorImpl : public service::LetterDispositionProcessor {
 public:
  LetterDispositionProcessorImpl(std::shared_ptr<repository::LetterIncomingDispositionRepository> dispositions,
                                 std::shared_ptr<repository::LetterIncomingDispositionDepartmentRepository> departments,
                                 std::shared_ptr<ActivityLogProcessorImpl> activityLog)
      : dispositions_(std::move(dispositions)), departments_(std::move(departments)), activityLog_(std::move(activityLog)) {}

  // Inserts the disposition and one "pending" department row per entry of ToDepartmentIDs (in
  // list order, not de-duplicated), logs "disposition.created" (its failure is ignored), and
  // answers the one new disposition. Runs on the context's transaction.
  contract::ListDispositionsResponse CreateDispositions(const appctx::Context& ctx,
                                                        const contract::CreateLetterDispositionRequest& req) override;

 private:
  std::shared_ptr<repository::LetterIncomingDispositionRepository> dispositions_;
  std::shared_ptr<repository::LetterIncomingDispositionDepartmentRepository> departments_;
  std::shared_ptr<ActivityLogProcessorImpl> activityLog_;
};

std::shared_ptr<LetterDispositionProcessorImpl> NewLetterDispositionProcessor(
    std::shared_ptr<repository::LetterIncomingDispositionRepository> dispositions,
    std::shared_ptr<repository::LetterIncomingDispositionDepartmentRepository> departments,
    std::shared_ptr<ActivityLogProcessorImpl> activityLog);

}  // namespace processor
