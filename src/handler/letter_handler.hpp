#pragma once
// The incoming-letter routes of the /letters group.
#include <memory>
#include <optional>
#include <string_view>

#include "appcontext/context.hpp"
#include "contract/letter_incoming.hpp"
#include "platform/crypto/uuid.hpp"
#include "router/router.hpp"

namespace handler {

// What the handler needs from the incoming-letter service (filled by service::LetterServiceImpl).
class LetterService {
 public:
  virtual ~LetterService() = default;
  virtual contract::IncomingLetterResponse CreateIncomingLetter(const appctx::Context& ctx,
                                                                contract::CreateIncomingLetterRequest req) = 0;
};

class LetterHandlerImpl : public router::LetterHandler {
 public:
  explicit LetterHandlerImpl(std::shared_ptr<LetterService> service) : service_(std::move(service)) {}

  void GetLetterUnreadCounts(http::Ctx& c) override;
  void ListIncomingLetters(http::Ctx& c) override;
  void CreateIncomingLetter(http::Ctx& c) override;
  void GetLetterCTA(http::Ctx& c) override;
  void GetIncomingLetter(http::Ctx& c) override;
  void UpdateIncomingLetter(http::Ctx& c) override;
  void MarkIncomingLetterAsRead(http::Ctx& c) override;
  void DeleteIncomingLetter(http::Ctx& c) override;
  void BulkArchiveIncomingLetters(http::Ctx& c) override;
  void MarkOutgoingLetterAsRead(http::Ctx& c) override;
  void CreateDispositions(http::Ctx& c) override;
  void GetEnhancedDispositionsByLetter(http::Ctx& c) override;
  void GetDepartmentDispositionStatus(http::Ctx& c) override;
  void UpdateDispositionStatus(http::Ctx& c) override;
  void CreateDiscussion(http::Ctx& c) override;
  void UpdateDiscussion(http::Ctx& c) override;

 private:
  void notImplemented(http::Ctx& c);

  std::shared_ptr<LetterService> service_;
};

std::shared_ptr<LetterHandlerImpl> NewLetterHandler(std::shared_ptr<LetterService> service);

}  // namespace handler
