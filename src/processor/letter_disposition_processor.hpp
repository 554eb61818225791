#pragma once
// Dispositions: one row per act of passing a letter on, with one "pending" row per department it
// reaches; user dispositions with their chosen actions, the departments' status, the dispositions
// view and the call-to-action block.
#include <boost/json/array.hpp>
#include <memory>

#include "appcontext/context.hpp"
#include "contract/letter_incoming.hpp"
#include "processor/activity_log_processor.hpp"
#include "repository/disposition_route_repository.hpp"
#include "repository/letter_discussion_repository.hpp"
#include "repository/letter_incoming_disposition_department_repository.hpp"
#include "repository/letter_incoming_disposition_repository.hpp"
#include "repository/letter_incoming_repository.hpp"
#include "service/letter_service.hpp"

namespace processor {

// A letter's discussion thread as its dispositions view shows it (filled by the discussions).
class LetterThreadReader {
 public:
  virtual ~LetterThreadReader() = default;
  // The letter's entries, oldest first, encoded with their authors and mentioned users.
  virtual boost::json::array ListThread(const appctx::Context& ctx, const crypto::Uuid& letterID) = 0;
};

// The thread read from the incoming discussions, with every mentioned user read in one query.
class DiscussionThreadReader : public LetterThreadReader {
 public:
  explicit DiscussionThreadReader(std::shared_ptr<repository::LetterDiscussionRepository> repo) : repo_(std::move(repo)) {}
  boost::json::array ListThread(const appctx::Context& ctx, const crypto::Uuid& letterID) override;

 private:
  std::shared_ptr<repository::LetterDiscussionRepository> repo_;
};

// Texts of the call-to-action block.
inline constexpr const char* kCTALetterClosed = "Letter is no longer accepting actions";
inline constexpr const char* kCTANotRecipient = "Your department is not a recipient of this letter";

class LetterDispositionProcessorImpl : public service::LetterDispositionProcessor {
 public:
  LetterDispositionProcessorImpl(std::shared_ptr<repository::LetterIncomingDispositionRepository> dispositions,
                                 std::shared_ptr<repository::LetterIncomingDispositionDepartmentRepository> departments,
                                 std::shared_ptr<ActivityLogProcessorImpl> activityLog,
                                 std::shared_ptr<repository::LetterIncomingRepository> letters = nullptr,
                                 std::shared_ptr<repository::DispositionRouteRepository> routes = nullptr)
      : dispositions_(std::move(dispositions)),
        departments_(std::move(departments)),
        activityLog_(std::move(activityLog)),
        letters_(std::move(letters)),
        routes_(std::move(routes)) {}

  // The system's disposition: inserts the disposition and one "pending" department row per entry
  // of ToDepartmentIDs (in list order, not de-duplicated), and its chosen actions; logs
  // "disposition.created" (its failure is ignored), and answers the one new disposition. Runs on
  // the context's transaction.
  contract::ListDispositionsResponse CreateDispositions(const appctx::Context& ctx,
                                                        const contract::CreateLetterDispositionRequest& req) override;

  // ---- user dispositions, department status and call-to-action ----
  contract::ListDispositionsResponse CreateUserDisposition(const appctx::Context& ctx,
                                                           const contract::CreateLetterDispositionRequest& req) override;
  std::vector<crypto::Uuid> DepartmentsWithRows(const appctx::Context& ctx, const crypto::Uuid& letterID) override;
  // The dispositions with their departments, actions and notes, and the letter's thread (an empty
  // list while no thread reader is set).
  contract::ListEnhancedDispositionsResponse GetEnhancedDispositionsByLetter(const appctx::Context& ctx,
                                                                             const crypto::Uuid& letterID) override;
  // Every department row of the letter, newest first, as one page.
  contract::ListDepartmentDispositionStatusResponse GetDepartmentDispositionStatus(
      const appctx::Context& ctx, const crypto::Uuid& letterID) override;
  // Applies the status to every row of the caller's department for the letter that is not
  // "dispositioned" (to its oldest row when all are), logs it, completes the letter when no row of
  // it is pending any more, and answers the oldest updated row.
  contract::DepartmentDispositionStatusResponse UpdateDispositionStatus(
      const appctx::Context& ctx, const contract::UpdateDispositionStatusRequest& req) override;
  // What the department may do with the letter now: a new disposition (when an active route leads
  // from it) and a status update, each once, while one of its rows is pending.
  contract::LetterCTAResponse GetLetterCTA(const appctx::Context& ctx, const crypto::Uuid& letterID,
                                           const crypto::Uuid& departmentID) override;

  void SetThreadReader(std::shared_ptr<LetterThreadReader> reader) { threadReader_ = std::move(reader); }

 private:
  struct Inserted {
    entities::LetterIncomingDisposition Disposition;
    std::vector<entities::LetterIncomingDispositionDepartment> Rows;
  };
  // The disposition, its department rows and its chosen actions.
  Inserted insertDisposition(const appctx::Context& ctx, const contract::CreateLetterDispositionRequest& req);
  void checkAndUpdateLetterCompletionStatus(const appctx::Context& ctx, const crypto::Uuid& letterID);
  contract::DepartmentDispositionStatusResponse buildDispositionStatusResponse(
      const entities::DispositionDepartmentDetails& d, const std::optional<entities::LetterIncoming>& letter);
  repository::LetterIncomingRepository& letters();

  std::shared_ptr<repository::LetterIncomingDispositionRepository> dispositions_;
  std::shared_ptr<repository::LetterIncomingDispositionDepartmentRepository> departments_;
  std::shared_ptr<ActivityLogProcessorImpl> activityLog_;
  std::shared_ptr<repository::LetterIncomingRepository> letters_;
  std::shared_ptr<repository::DispositionRouteRepository> routes_;
  std::shared_ptr<LetterThreadReader> threadReader_;
};

std::shared_ptr<LetterDispositionProcessorImpl> NewLetterDispositionProcessor(
    std::shared_ptr<repository::LetterIncomingDispositionRepository> dispositions,
    std::shared_ptr<repository::LetterIncomingDispositionDepartmentRepository> departments,
    std::shared_ptr<ActivityLogProcessorImpl> activityLog,
    std::shared_ptr<repository::LetterIncomingRepository> letters = nullptr,
    std::shared_ptr<repository::DispositionRouteRepository> routes = nullptr);

}  // namespace processor
