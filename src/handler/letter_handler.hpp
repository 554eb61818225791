/*
 * Declares LetterService, the interface the letter routes call, and LetterHandlerImpl.
 * LetterHandlerImpl implements router::LetterHandler by forwarding each route to the service held
 * in service_. The handler checks and binds input before each call. It answers any std::exception
 * thrown by these methods with 500.
 */
#pragma once
// The incoming-letter routes of the /letters group.
#include <memory>
#include <optional>
#include <string_view>

#include "appcontext/context.hpp"
#include "contract/letter_archive.hpp"
#include "contract/letter_discussion.hpp"
#include "contract/letter_incoming.hpp"
#include "platform/crypto/uuid.hpp"
#include "router/router.hpp"

namespace handler {

// What the handler needs from the incoming-letter service (filled by service::LetterServiceImpl).
class LetterService {
 public:
  // Implementations are held through shared_ptr to this interface and destroyed through it, hence
  // the virtual destructor.
  virtual ~LetterService() = default;
  // Takes the request by value. The handler moves the bound body in after its attachment links
  // have passed CheckAttachmentURLs.
  virtual contract::IncomingLetterResponse CreateIncomingLetter(const appctx::Context& ctx,
                                                                contract::CreateIncomingLetterRequest req) = 0;

  // ---- access, read state and lists ----
  virtual contract::IncomingLetterResponse GetIncomingLetterByID(const appctx::Context& ctx, const crypto::Uuid& id) = 0;
  // The handler always passes a Page of at least 1 and a Limit between 1 and 100. Empty query
  // texts and flags arrive as nullopt.
  virtual contract::ListIncomingLettersResponse ListIncomingLetters(const appctx::Context& ctx,
                                                                    const contract::ListIncomingLettersRequest& req) = 0;
  // Receives only the context, so any per-user scope has to be taken from it.
  virtual contract::LetterUnreadCountResponse GetLetterUnreadCounts(const appctx::Context& ctx) = 0;
  // Returns nothing. The handler answers with a fixed marked-read body once this returns without
  // throwing.
  virtual void MarkIncomingLetterAsRead(const appctx::Context& ctx, const crypto::Uuid& letterID) = 0;
  virtual void MarkOutgoingLetterAsRead(const appctx::Context& ctx, const crypto::Uuid& letterID) = 0;
  virtual contract::IncomingLetterResponse UpdateIncomingLetter(const appctx::Context& ctx, const crypto::Uuid& id,
                                                                const contract::UpdateIncomingLetterRequest& req) = 0;
  // Backs the delete route, which calls nothing else before answering its fixed message.
  virtual void SoftDeleteIncomingLetter(const appctx::Context& ctx, const crypto::Uuid& id) = 0;
  // letterIDs are exactly the LetterIDs of the bound body, with no further check by the handler.
  virtual contract::BulkArchiveLettersResponse BulkArchiveIncomingLetters(
      const appctx::Context& ctx, const std::vector<crypto::Uuid>& letterIDs) = 0;

  // ---- dispositions, department status and call-to-action ----
  virtual contract::ListDispositionsResponse CreateDispositions(const appctx::Context& ctx,
                                                                contract::CreateLetterDispositionRequest req) = 0;
  virtual contract::ListEnhancedDispositionsResponse GetEnhancedDispositionsByLetter(const appctx::Context& ctx,
                                                                                     const crypto::Uuid& letterID) = 0;
  virtual contract::ListDepartmentDispositionStatusResponse GetDepartmentDispositionStatus(
      const appctx::Context& ctx, const crypto::Uuid& letterID) = 0;
  // When this is called, req.LetterIncomingID already holds the path id and req.Status is one of
  // Read, Completed or Pending.
  virtual contract::DepartmentDispositionStatusResponse UpdateDispositionStatus(
      const appctx::Context& ctx, const contract::UpdateDispositionStatusRequest& req) = 0;
  virtual contract::LetterCTAResponse GetLetterCTA(const appctx::Context& ctx, const crypto::Uuid& letterID) = 0;

  // ---- discussions ----
  virtual contract::LetterDiscussionResponse CreateDiscussion(const appctx::Context& ctx, const crypto::Uuid& letterID,
                                                              const contract::CreateLetterDiscussionRequest& req) = 0;
  // Called only when the context has a non-nil UserID, with both ids taken from the path.
  virtual contract::LetterDiscussionResponse UpdateDiscussion(const appctx::Context& ctx, const crypto::Uuid& letterID,
                                                              const crypto::Uuid& discussionID,
                                                              const contract::UpdateLetterDiscussionRequest& req) = 0;
  // ---- end discussions ----
};

// Each route reads c and calls service_ at most once, and only after its input checks pass.
class LetterHandlerImpl : public router::LetterHandler {
 public:
  // Precondition: service is non-null, since every route dereferences service_ without a check.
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
  // Shared with whoever built the handler, so the service stays alive as long as the handler does.
  std::shared_ptr<LetterService> service_;
};

// Returns the concrete type rather than router::LetterHandler.
std::shared_ptr<LetterHandlerImpl> NewLetterHandler(std::shared_ptr<LetterService> service);

}  // namespace handler
