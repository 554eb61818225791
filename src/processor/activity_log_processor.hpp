#pragma once
// The incoming-letter activity log writer.
#include <boost/json/object.hpp>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "appcontext/context.hpp"
#include "platform/crypto/uuid.hpp"
#include "repository/letter_incoming_activity_log_repository.hpp"
#include "service/letter_service.hpp"

namespace processor {

// The optional values of a log row; each is written into its column when present, else NULL.
struct ActivityLogOptions {
  std::optional<crypto::Uuid> ActorUserID;
  std::optional<crypto::Uuid> ActorDepartmentID;
  std::optional<std::string> TargetType;
  std::optional<crypto::Uuid> TargetID;
  std::optional<std::string> FromStatus;
  std::optional<std::string> ToStatus;
  // Copied into a new JSON object stored in `context` ({} when absent).
  std::optional<boost::json::object> Context;
};

class ActivityLogProcessorImpl : public service::ActivityLogger {
 public:
  explicit ActivityLogProcessorImpl(std::shared_ptr<repository::LetterIncomingActivityLogRepository> repo)
      : repo_(std::move(repo)) {}

  // Inserts one `letter_incoming_activity_logs` row on the context's transaction (else the pool).
  // Throws the insert's error.
  void Log(const appctx::Context& ctx, const crypto::Uuid& letterID, std::string_view actionType,
           const ActivityLogOptions& opts = {});
  // "letter.created" by the user, with {"letter_number": the number}.
  void LogLetterCreated(const appctx::Context& ctx, const crypto::Uuid& letterID, const crypto::Uuid& userID,
                        const std::string& letterNumber) override;

 private:
  std::shared_ptr<repository::LetterIncomingActivityLogRepository> repo_;
};

std::shared_ptr<ActivityLogProcessorImpl> NewActivityLogProcessor(
    std::shared_ptr<repository::LetterIncomingActivityLogRepository> repo);

}  // namespace processor
