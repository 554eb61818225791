#include "handler/letter_handler.hpp"

#include <boost/json.hpp>

#include "handler/helpers.hpp"
#include "platform/json/json.hpp"
#include "util/response.hpp"

namespace handler {

void LetterHandlerImpl::notImplemented(http::Ctx& c) { util::WriteError(c, 501, "not implemented"); }

void LetterHandlerImpl::CreateIncomingLetter(http::Ctx& c) {
  auto req = BindJSON(c, contract::BindCreateIncomingLetterRequest, "invalid request body");
  if (!req) return;
  try {
    auto letter = service_->CreateIncomingLetter(c.context, std::move(*req));
    util::WriteSuccess(c, 201, contract::ToJson(letter));
  } catch (const std::exception& e) {
    ServiceError(c, e, "LetterHandler::CreateIncomingLetter", "Failed to create incoming letter");
  }
}

// Operations of the letter routes that are not served yet.
void LetterHandlerImpl::GetLetterUnreadCounts(http::Ctx& c) { notImplemented(c); }
void LetterHandlerImpl::ListIncomingLetters(http::Ctx& c) { notImplemented(c); }
void LetterHandlerImpl::GetLetterCTA(http::Ctx& c) { notImplemented(c); }
void LetterHandlerImpl::GetIncomingLetter(http::Ctx& c) { notImplemented(c); }
void LetterHandlerImpl::UpdateIncomingLetter(http::Ctx& c) { notImplemented(c); }
void LetterHandlerImpl::MarkIncomingLetterAsRead(http::Ctx& c) { notImplemented(c); }
void LetterHandlerImpl::DeleteIncomingLetter(http::Ctx& c) { notImplemented(c); }
void LetterHandlerImpl::BulkArchiveIncomingLetters(http::Ctx& c) { notImplemented(c); }
void LetterHandlerImpl::MarkOutgoingLetterAsRead(http::Ctx& c) { notImplemented(c); }
void LetterHandlerImpl::CreateDispositions(http::Ctx& c) { notImplemented(c); }
void LetterHandlerImpl::GetEnhancedDispositionsByLetter(http::Ctx& c) { notImplemented(c); }
void LetterHandlerImpl::GetDepartmentDispositionStatus(http::Ctx& c) { notImplemented(c); }
void LetterHandlerImpl::UpdateDispositionStatus(http::Ctx& c) { notImplemented(c); }
void LetterHandlerImpl::CreateDiscussion(http::Ctx& c) { notImplemented(c); }
void LetterHandlerImpl::UpdateDiscussion(http::Ctx& c) { notImplemented(c); }

std::shared_ptr<LetterHandlerImpl> NewLetterHandler(std::shared_ptr<LetterService> service) {
  return std::make_shared<LetterHandlerImpl>(std::move(service));
}

}  // namespace handler
