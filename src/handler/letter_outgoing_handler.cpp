/*
 * Serves the outgoing-letter routes. Most write routes first require a caller in the request
 * context, answering 401 otherwise. Path ids and then the JSON body are checked in that order, and
 * each refusal answers 400 itself. The service call runs inside Call, which logs any
 * std::exception under "LetterOutgoingHandler::<op>" and answers 500 with its text. The approval
 * views and approval discussions use CallOnLetter instead, which turns a not-found failure into
 * 404. Actions without a result answer 200 with a short message through WriteMessage, while reads
 * and creations write the service's result.
 */
#include "handler/letter_outgoing_handler.hpp"

#include <boost/json.hpp>
#include <string>

#include "contract/attachment_url.hpp"
#include "contract/response.hpp"
#include "handler/helpers.hpp"
#include "platform/json/json.hpp"
#include "util/error.hpp"
#include "util/response.hpp"

namespace handler {

namespace {

// This is the refusal text for most bodies; only the bulk archive route uses kInvalidRequestBody.
constexpr const char* kInvalidBody = "invalid body";
constexpr const char* kInvalidRequestBody = "invalid request body";

// The caller placed in the request by the authentication guard; answers 401 when there is none.
bool RequireCaller(http::Ctx& c) {
  if (!appctx::FromRequestContext(c.context).UserID.IsNil()) return true;
  util::WriteError(c, 401, "Unauthorized");
  return false;
}

// Runs `fn`, answering a failure of the service with 500 and its text.
template <class F>
void Call(http::Ctx& c, std::string_view op, F&& fn) {
  // Only the service call and the answer run inside the try. The op name becomes the log origin
  // and the log line "<origin> -> failed".
  try {
    fn();
  } catch (const std::exception& e) {
    ServiceError(c, e, "LetterOutgoingHandler::" + std::string(op));
  }
}

}  // namespace

// ---- letters ----

void LetterOutgoingHandlerImpl::CreateOutgoingLetter(http::Ctx& c) {
  if (!RequireCaller(c)) return;
  auto req = BindJSON(c, contract::BindCreateOutgoingLetterRequest, kInvalidBody);
  if (!req) return;
  if (auto failure = contract::CheckAttachmentURLs(req->Attachments); !failure.empty()) {
    return util::WriteError(c, 400, failure);
  }
  // Set after binding, so any user id sent in the body is replaced by the caller's.
  req->UserID = appctx::FromRequestContext(c.context).UserID;
  Call(c, "CreateOutgoingLetter", [&] {
    util::WriteSuccess(c, 201, contract::ToJson(service_->CreateOutgoingLetter(c.context, *req)));
  });
}

// Unlike most routes here, this read needs no caller check.
void LetterOutgoingHandlerImpl::GetOutgoingLetter(http::Ctx& c) {
  auto id = PathUUID(c, "id", "invalid id");
  if (!id) return;
  Call(c, "GetOutgoingLetter",
       [&] { util::WriteSuccess(c, 200, contract::ToJson(service_->GetOutgoingLetterByID(c.context, *id))); });
}

void LetterOutgoingHandlerImpl::UpdateOutgoingLetter(http::Ctx& c) {
  if (!RequireCaller(c)) return;
  auto id = PathUUID(c, "id", "invalid id");
  if (!id) return;
  auto req = BindJSON(c, contract::BindUpdateOutgoingLetterRequest, kInvalidBody);
  if (!req) return;
  Call(c, "UpdateOutgoingLetter",
       [&] { util::WriteSuccess(c, 200, contract::ToJson(service_->UpdateOutgoingLetter(c.context, *id, *req))); });
}

void LetterOutgoingHandlerImpl::DeleteOutgoingLetter(http::Ctx& c) {
  if (!RequireCaller(c)) return;
  auto id = PathUUID(c, "id", "invalid id");
  if (!id) return;
  Call(c, "DeleteOutgoingLetter", [&] {
    service_->DeleteOutgoingLetter(c.context, *id);
    // Answers 200 {"message":"deleted"}.
    WriteMessage(c, "deleted");
  });
}

void LetterOutgoingHandlerImpl::SendOutgoingLetter(http::Ctx& c) {
  if (!RequireCaller(c)) return;
  auto id = PathUUID(c, "id", "invalid id");
  if (!id) return;
  Call(c, "SendOutgoingLetter", [&] {
    service_->SendOutgoingLetter(c.context, *id);
    WriteMessage(c, "sent");
  });
}

void LetterOutgoingHandlerImpl::ArchiveOutgoingLetter(http::Ctx& c) {
  if (!RequireCaller(c)) return;
  auto id = PathUUID(c, "id", "invalid id");
  if (!id) return;
  Call(c, "ArchiveOutgoingLetter", [&] {
    service_->ArchiveOutgoingLetter(c.context, *id);
    WriteMessage(c, "archived");
  });
}

// This route has no caller check, and a bad body answers 400 "invalid request body" rather than
// "invalid body".
void LetterOutgoingHandlerImpl::BulkArchiveOutgoingLetters(http::Ctx& c) {
  auto req = BindJSON(c, contract::BindBulkArchiveLettersRequest, kInvalidRequestBody);
  if (!req) return;
  Call(c, "BulkArchiveOutgoingLetters", [&] {
    util::WriteSuccess(c, 200, contract::ToJson(service_->BulkArchiveOutgoingLetters(c.context, req->LetterIDs)));
  });
}

// ---- recipients and attachments ----

void LetterOutgoingHandlerImpl::AddRecipients(http::Ctx& c) {
  if (!RequireCaller(c)) return;
  auto id = PathUUID(c, "id", "invalid id");
  if (!id) return;
  auto req = BindJSON(c, contract::BindAddRecipientsRequest, kInvalidBody);
  if (!req) return;
  Call(c, "AddRecipients", [&] {
    service_->AddRecipients(c.context, *id, *req);
    WriteMessage(c, "recipients added");
  });
}

void LetterOutgoingHandlerImpl::UpdateRecipient(http::Ctx& c) {
  if (!RequireCaller(c)) return;
  // Both path ids are checked, the letter first, before the body is bound.
  auto id = PathUUID(c, "id", "invalid letter id");
  if (!id) return;
  auto recipientID = PathUUID(c, "recipient_id", "invalid recipient id");
  if (!recipientID) return;
  auto req = BindJSON(c, contract::BindUpdateRecipientRequest, kInvalidBody);
  if (!req) return;
  Call(c, "UpdateRecipient", [&] {
    service_->UpdateRecipient(c.context, *id, *recipientID, *req);
    WriteMessage(c, "recipient updated");
  });
}

void LetterOutgoingHandlerImpl::RemoveRecipient(http::Ctx& c) {
  if (!RequireCaller(c)) return;
  auto id = PathUUID(c, "id", "invalid letter id");
  if (!id) return;
  auto recipientID = PathUUID(c, "recipient_id", "invalid recipient id");
  if (!recipientID) return;
  Call(c, "RemoveRecipient", [&] {
    service_->RemoveRecipient(c.context, *id, *recipientID);
    WriteMessage(c, "recipient removed");
  });
}

void LetterOutgoingHandlerImpl::AddAttachments(http::Ctx& c) {
  if (!RequireCaller(c)) return;
  auto id = PathUUID(c, "id", "invalid id");
  if (!id) return;
  auto req = BindJSON(c, contract::BindAddAttachmentsRequest, kInvalidBody);
  if (!req) return;
  // Attachment links are checked only after the body binds. A non-empty failure text is the 400
  // answer.
  if (auto failure = contract::CheckAttachmentURLs(req->Attachments); !failure.empty()) {
    return util::WriteError(c, 400, failure);
  }
  Call(c, "AddAttachments", [&] {
    service_->AddAttachments(c.context, *id, *req);
    WriteMessage(c, "attachments added");
  });
}

void LetterOutgoingHandlerImpl::RemoveAttachment(http::Ctx& c) {
  if (!RequireCaller(c)) return;
  auto id = PathUUID(c, "id", "invalid letter id");
  if (!id) return;
  auto attachmentID = PathUUID(c, "attachment_id", "invalid attachment id");
  if (!attachmentID) return;
  Call(c, "RemoveAttachment", [&] {
    service_->RemoveAttachment(c.context, *id, *attachmentID);
    WriteMessage(c, "attachment removed");
  });
}

// ---- approval ----

void LetterOutgoingHandlerImpl::SubmitForApproval(http::Ctx& c) {
  if (!RequireCaller(c)) return;
  auto id = PathUUID(c, "id", "invalid id");
  if (!id) return;
  Call(c, "SubmitForApproval", [&] {
    service_->SubmitForApproval(c.context, *id);
    WriteMessage(c, "submitted for approval");
  });
}

void LetterOutgoingHandlerImpl::ApproveOutgoingLetter(http::Ctx& c) {
  if (!RequireCaller(c)) return;
  auto id = PathUUID(c, "id", "invalid id");
  if (!id) return;
  auto req = BindJSON(c, contract::BindApproveLetterRequest, kInvalidBody);
  if (!req) return;
  Call(c, "ApproveOutgoingLetter", [&] {
    service_->ApproveOutgoingLetter(c.context, *id, *req);
    util::WriteSuccess(c, 200, contract::ToJson(contract::SuccessResponse{"approved", nullptr}));
  });
}

void LetterOutgoingHandlerImpl::RejectOutgoingLetter(http::Ctx& c) {
  if (!RequireCaller(c)) return;
  auto id = PathUUID(c, "id", "invalid id");
  if (!id) return;
  auto req = BindJSON(c, contract::BindRejectLetterRequest, kInvalidBody);
  if (!req) return;
  Call(c, "RejectOutgoingLetter", [&] {
    service_->RejectOutgoingLetter(c.context, *id, *req);
    util::WriteSuccess(c, 200, contract::ToJson(contract::SuccessResponse{"rejected", nullptr}));
  });
}

// ---- views and list ----

namespace {

// The list's query: integers, flags and ids that do not parse refuse it (nullopt); empty texts
// count as absent, an empty integer as 0 and an empty flag as false.
std::optional<contract::ListOutgoingLettersRequest> BindListOutgoingLetters(const http::Ctx& c) {
  contract::ListOutgoingLettersRequest req;
  // Only emptyIsAbsent is set, so an empty page or limit reads as 0. Any text that is not an
  // integer, or that is beyond 64 bits, refuses the query.
  constexpr QueryIntRule kInt{.emptyIsAbsent = true};
  const auto page = QueryInt(c, "page", kInt);
  const auto limit = QueryInt(c, "limit", kInt);
  if (!page || !limit) return std::nullopt;
  // A page of 0 or less becomes 1, and a limit of 0 or less becomes 10. Unlike the incoming list,
  // there is no upper limit.
  req.Page = *page > 0 ? *page : 1;
  req.Limit = *limit > 0 ? *limit : 10;
  auto text = [&c](std::string_view key) -> std::optional<std::string> {
    auto v = c.QueryValue(key);
    if (!v || v->empty()) return std::nullopt;
    return v;
  };
  // The uuid lambda clears this on a bad id. The fields are still filled, but the whole request is
  // dropped at the end.
  bool ok = true;
  // An absent or empty key means no filter. Text that is not a UUID yields nullopt and marks the
  // query bad.
  auto uuid = [&](std::string_view key) -> std::optional<crypto::Uuid> {
    auto v = text(key);
    if (!v) return std::nullopt;
    auto id = crypto::Uuid::Parse(*v);
    if (!id) ok = false;
    return id;
  };
  req.Status = text("status");
  req.Query = text("q");
  req.CreatedBy = uuid("created_by");
  req.DepartmentID = uuid("department_id");
  req.ReceiverInstitutionID = uuid("receiver_institution_id");
  req.PriorityID = uuid("priority_id");
  req.FromDate = text("from_date");
  req.ToDate = text("to_date");
  req.SortBy = text("sort_by");
  req.SortOrder = text("sort_order");
  // An is_archived that is present but empty reads as false. Other text goes through ParseBool, so
  // "yes" refuses the query while "True" is accepted.
  if (auto v = c.QueryValue("is_archived")) {
    req.IsArchived = v->empty() ? std::optional(false) : ParseBool(*v);
    if (!req.IsArchived) ok = false;
  }
  // Example: department_id=abc leaves DepartmentID empty and ok false, so the route answers 400
  // "invalid query parameters".
  if (!ok) return std::nullopt;
  return req;
}

// A letter that is missing or deleted answers 404 "letter not found"; any other failure 500.
template <class F>
void CallOnLetter(http::Ctx& c, std::string_view op, F&& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    // A not-found failure is answered 404 without a log line, and its own text is not sent.
    if (util::IsNotFound(e)) return util::WriteError(c, 404, "letter not found");
    ServiceError(c, e, "LetterOutgoingHandler::" + std::string(op));
  }
}

}  // namespace

void LetterOutgoingHandlerImpl::ListOutgoingLetters(http::Ctx& c) {
  auto req = BindListOutgoingLetters(c);
  // Any bad integer, UUID or flag gives this one 400, which does not name the key.
  if (!req) return util::WriteError(c, 400, "invalid query parameters");
  Call(c, "ListOutgoingLetters",
       [&] { util::WriteSuccess(c, 200, contract::ToJson(service_->ListOutgoingLetters(c.context, *req))); });
}

// Runs under Call, so every service failure, not-found included, answers 500.
void LetterOutgoingHandlerImpl::GetLetterApprovalInfo(http::Ctx& c) {
  auto id = PathUUID(c, "id", "invalid id");
  if (!id) return;
  Call(c, "GetLetterApprovalInfo",
       [&] { util::WriteSuccess(c, 200, contract::ToJson(service_->GetLetterApprovalInfo(c.context, *id))); });
}

void LetterOutgoingHandlerImpl::GetLetterApprovals(http::Ctx& c) {
  auto id = PathUUID(c, "id", "invalid id");
  if (!id) return;
  // Runs under CallOnLetter, so a missing or deleted letter answers 404.
  CallOnLetter(c, "GetLetterApprovals",
               [&] { util::WriteSuccess(c, 200, contract::ToJson(service_->GetLetterApprovals(c.context, *id))); });
}

void LetterOutgoingHandlerImpl::GetApprovalTimeline(http::Ctx& c) {
  auto id = PathUUID(c, "id", "invalid id");
  if (!id) return;
  CallOnLetter(c, "GetApprovalTimeline",
               [&] { util::WriteSuccess(c, 200, contract::ToJson(service_->GetApprovalTimeline(c.context, *id))); });
}

// ---- discussions ----

void LetterOutgoingHandlerImpl::CreateDiscussion(http::Ctx& c) {
  if (!RequireCaller(c)) return;
  auto id = PathUUID(c, "id", "invalid letter id");
  if (!id) return;
  auto req = BindJSON(c, contract::BindCreateDiscussionRequest, kInvalidBody);
  if (!req) return;
  // Discussion attachments get the same link check as letter attachments.
  if (auto failure = contract::CheckAttachmentURLs(req->Attachments); !failure.empty()) {
    return util::WriteError(c, 400, failure);
  }
  Call(c, "CreateDiscussion",
       [&] { util::WriteSuccess(c, 201, contract::ToJson(service_->CreateDiscussion(c.context, *id, *req))); });
}

void LetterOutgoingHandlerImpl::UpdateDiscussion(http::Ctx& c) {
  if (!RequireCaller(c)) return;
  // Only discussion_id is read, so the discussion is addressed without its letter.
  auto id = PathUUID(c, "discussion_id", "invalid discussion id");
  if (!id) return;
  auto req = BindJSON(c, contract::BindUpdateDiscussionRequest, kInvalidBody);
  if (!req) return;
  Call(c, "UpdateDiscussion", [&] {
    service_->UpdateDiscussion(c.context, *id, *req);
    WriteMessage(c, "discussion updated");
  });
}

void LetterOutgoingHandlerImpl::DeleteDiscussion(http::Ctx& c) {
  if (!RequireCaller(c)) return;
  auto id = PathUUID(c, "discussion_id", "invalid discussion id");
  if (!id) return;
  Call(c, "DeleteDiscussion", [&] {
    service_->DeleteDiscussion(c.context, *id);
    WriteMessage(c, "discussion deleted");
  });
}

void LetterOutgoingHandlerImpl::GetApprovalDiscussions(http::Ctx& c) {
  auto id = PathUUID(c, "id", "invalid id");
  if (!id) return;
  CallOnLetter(c, "GetApprovalDiscussions",
               [&] { util::WriteSuccess(c, 200, contract::ToJson(service_->GetApprovalDiscussions(c.context, *id))); });
}

// ---- end discussions ----

std::shared_ptr<LetterOutgoingHandlerImpl> NewLetterOutgoingHandler(std::shared_ptr<LetterOutgoingService> service) {
  // Wraps the shared service in a new handler.
  return std::make_shared<LetterOutgoingHandlerImpl>(std::move(service));
}

}  // namespace handler
