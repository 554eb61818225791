/*
 * Serves the incoming-letter routes. Each method reads path ids, query text or a JSON body through
 * the helpers, returns when a helper has already answered 400, and then calls LetterService inside
 * a try block. A success is written with util::WriteSuccess, 201 for creations and 200 otherwise.
 * Any std::exception from the service is logged and answered 500 by ServiceError with a
 * route-specific log text. The list route builds its request from the query alone and never
 * refuses, falling back to defaults for bad values.
 */
#include "handler/letter_handler.hpp"

#include <boost/json.hpp>
#include <algorithm>

#include "contract/attachment_url.hpp"
#include "handler/helpers.hpp"
#include "platform/json/json.hpp"
#include "util/response.hpp"

namespace handler {


void LetterHandlerImpl::CreateIncomingLetter(http::Ctx& c) {
  auto req = BindJSON(c, contract::BindCreateIncomingLetterRequest, "invalid request body");
  if (!req) return;
  // Binding comes first, so a malformed body answers 400 "invalid request body" and never reaches
  // this check. CheckAttachmentURLs gives empty text when the links pass, and otherwise the text
  // sent with 400.
  if (auto failure = contract::CheckAttachmentURLs(req->Attachments); !failure.empty()) {
    return util::WriteError(c, 400, failure);
  }
  try {
    // The bound request is moved into the service, and req is not read after this.
    auto letter = service_->CreateIncomingLetter(c.context, std::move(*req));
    util::WriteSuccess(c, 201, contract::ToJson(letter));
  } catch (const std::exception& e) {
    ServiceError(c, e, "LetterHandler::CreateIncomingLetter", "Failed to create incoming letter");
  }
}

// ---- access, read state and lists ----

namespace {

// "true" or "1" is true, any other non-empty text false; absent or empty is no filter.
std::optional<bool> QueryFlag(const http::Ctx& c, std::string_view key) {
  auto v = c.QueryValue(key);
  if (!v || v->empty()) return std::nullopt;
  // Case matters here: "TRUE" or "True" read as false, unlike ParseBool in the helpers.
  return *v == "true" || *v == "1";
}

std::optional<std::string> QueryText(const http::Ctx& c, std::string_view key) {
  auto v = c.QueryValue(key);
  if (!v || v->empty()) return std::nullopt;
  return v;
}

// Strips only spaces and tabs at both ends, so "  id\t" becomes "id".
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// "priority_ids[]" repeated when present, else "priority_ids" split at commas; pieces that are not
// UUIDs are dropped.
std::vector<crypto::Uuid> QueryPriorityIDs(const http::Ctx& c) {
  std::vector<crypto::Uuid> out;
  const auto& q = c.GetQuery();
  // The bracketed form wins: when it is present, the plain "priority_ids" key is never read.
  if (q.Has("priority_ids[]")) {
    for (const auto& v : q.All("priority_ids[]")) {
      if (auto id = crypto::Uuid::Parse(v)) out.push_back(*id);
    }
    return out;
  }
  // A missing key becomes empty text, for which the loop does not run and the list stays empty.
  const std::string all = q.Get("priority_ids").value_or("");
  std::string_view rest = all;
  // Example: " a , b,,c" splits into "a", "b", "" and "c". Each piece is trimmed, and only the
  // ones that parse as UUIDs are kept, in order.
  while (!rest.empty()) {
    auto comma = rest.find(',');
    std::string_view piece = Trim(rest.substr(0, comma));
    if (auto id = crypto::Uuid::Parse(std::string(piece))) out.push_back(*id);
    // The last piece has no comma after it. A trailing comma leaves rest empty, which ends the
    // loop at the next check.
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return out;
}

contract::ListIncomingLettersRequest BindListIncomingLetters(const http::Ctx& c) {
  constexpr std::int64_t kDefaultLimit = 10, kMaxLimit = 100;
  contract::ListIncomingLettersRequest req;
  // Not a number, or 0 or less: the default. Beyond 64 bits a page saturates (an empty page).
  const auto page = QueryInt(c, "page", {.absent = 1, .invalid = 1, .saturate = true}).value_or(1);
  // Page "0", "-4" or a saturated INT64_MIN all become 1. value_or is only a backstop, because the
  // rule sets invalid and QueryInt then never returns nullopt.
  req.Page = page > 0 ? page : 1;
  const auto limit =
      QueryInt(c, "limit", {.absent = kDefaultLimit, .invalid = kDefaultLimit, .saturate = true}).value_or(kDefaultLimit);
  // Limit is clamped to 1..100: "500" gives 100, "0" or "-3" gives 10, and a saturated huge value
  // gives 100.
  req.Limit = limit > 0 ? std::min(limit, kMaxLimit) : kDefaultLimit;
  req.Status = QueryText(c, "status");
  req.Query = QueryText(c, "q");
  req.IsRead = QueryFlag(c, "is_read");
  // Ids that fail to parse are dropped silently instead of refusing the list.
  req.PriorityIDs = QueryPriorityIDs(c);
  req.IsDispositioned = QueryFlag(c, "is_dispositioned");
  req.IsArchived = QueryFlag(c, "is_archived");
  return req;
}

// Shared by the incoming and outgoing mark-read routes, so both answer with the same success body.
void WriteMarkedRead(http::Ctx& c) {
  contract::MarkLetterReadResponse r;
  r.Success = true;
  r.Message = contract::kLetterMarkedReadMessage;
  util::WriteSuccess(c, 200, contract::ToJson(r));
}

}  // namespace

// Takes no input, so the counts depend only on what the service reads from c.context.
void LetterHandlerImpl::GetLetterUnreadCounts(http::Ctx& c) {
  try {
    util::WriteSuccess(c, 200, contract::ToJson(service_->GetLetterUnreadCounts(c.context)));
  } catch (const std::exception& e) {
    ServiceError(c, e, "LetterHandler::GetLetterUnreadCounts", "Failed to get unread counts");
  }
}

// Binding here cannot fail, so this route never answers 400.
void LetterHandlerImpl::ListIncomingLetters(http::Ctx& c) {
  auto req = BindListIncomingLetters(c);
  try {
    util::WriteSuccess(c, 200, contract::ToJson(service_->ListIncomingLetters(c.context, req)));
  } catch (const std::exception& e) {
    ServiceError(c, e, "LetterHandler::ListIncomingLetters", "Failed to list incoming letters");
  }
}

// A path id that is not a UUID answers 400 "invalid id" before the service is called.
void LetterHandlerImpl::GetIncomingLetter(http::Ctx& c) {
  auto id = PathUUID(c, "id", "invalid id");
  if (!id) return;
  try {
    util::WriteSuccess(c, 200, contract::ToJson(service_->GetIncomingLetterByID(c.context, *id)));
  } catch (const std::exception& e) {
    ServiceError(c, e, "LetterHandler::GetIncomingLetter", "Failed to get incoming letter");
  }
}

// The path id is checked before the body, so a bad id answers 400 "invalid id" even when the body
// is also bad.
void LetterHandlerImpl::UpdateIncomingLetter(http::Ctx& c) {
  auto id = PathUUID(c, "id", "invalid id");
  if (!id) return;
  auto req = BindJSON(c, contract::BindUpdateIncomingLetterRequest, "invalid request body");
  if (!req) return;
  try {
    util::WriteSuccess(c, 200, contract::ToJson(service_->UpdateIncomingLetter(c.context, *id, *req)));
  } catch (const std::exception& e) {
    ServiceError(c, e, "LetterHandler::UpdateIncomingLetter", "Failed to update incoming letter");
  }
}

// The service returns nothing, and the answer is the fixed body from WriteMarkedRead.
void LetterHandlerImpl::MarkIncomingLetterAsRead(http::Ctx& c) {
  auto id = PathUUID(c, "id", "invalid id");
  if (!id) return;
  try {
    service_->MarkIncomingLetterAsRead(c.context, *id);
    WriteMarkedRead(c);
  } catch (const std::exception& e) {
    ServiceError(c, e, "LetterHandler::MarkIncomingLetterAsRead", "Failed to mark letter as read");
  }
}

// Calls SoftDeleteIncomingLetter, then answers 200 with the fixed deleted message.
void LetterHandlerImpl::DeleteIncomingLetter(http::Ctx& c) {
  auto id = PathUUID(c, "id", "invalid id");
  if (!id) return;
  try {
    service_->SoftDeleteIncomingLetter(c.context, *id);
    contract::SuccessResponse r;
    r.message = contract::kLetterDeletedMessage;
    util::WriteSuccess(c, 200, contract::ToJson(r));
  } catch (const std::exception& e) {
    ServiceError(c, e, "LetterHandler::DeleteIncomingLetter", "Failed to delete incoming letter");
  }
}

// Only the body's LetterIDs reach the service, and its result is the answer.
void LetterHandlerImpl::BulkArchiveIncomingLetters(http::Ctx& c) {
  auto req = BindJSON(c, contract::BindBulkArchiveLettersRequest, "invalid request body");
  if (!req) return;
  try {
    util::WriteSuccess(c, 200, contract::ToJson(service_->BulkArchiveIncomingLetters(c.context, req->LetterIDs)));
  } catch (const std::exception& e) {
    ServiceError(c, e, "LetterHandler::BulkArchiveIncomingLetters", "Failed to archive letters");
  }
}

// Same flow as MarkIncomingLetterAsRead, but for an outgoing letter.
void LetterHandlerImpl::MarkOutgoingLetterAsRead(http::Ctx& c) {
  auto id = PathUUID(c, "id", "invalid id");
  if (!id) return;
  try {
    service_->MarkOutgoingLetterAsRead(c.context, *id);
    WriteMarkedRead(c);
  } catch (const std::exception& e) {
    ServiceError(c, e, "LetterHandler::MarkOutgoingLetterAsRead", "Failed to mark letter as read");
  }
}

// ---- dispositions, department status and call-to-action ----

void LetterHandlerImpl::CreateDispositions(http::Ctx& c) {
  // The body is bound before the path is read, so a bad body answers 400 even when letter_id is
  // also bad.
  auto req = BindJSON(c, contract::BindCreateLetterDispositionRequest, "invalid request body");
  if (!req) return;
  // The body's letter, else the path's.
  if (req->LetterID.IsNil()) {
    // letter_id is parsed, and can be refused, only when the body's LetterID is nil. When the body
    // names a letter, the path value is ignored.
    auto id = PathUUID(c, "letter_id", "invalid letter_id");
    if (!id) return;
    req->LetterID = *id;
  }
  try {
    util::WriteSuccess(c, 201, contract::ToJson(service_->CreateDispositions(c.context, std::move(*req))));
  } catch (const std::exception& e) {
    ServiceError(c, e, "LetterHandler::CreateDispositions", "Failed to create dispositions");
  }
}

// Reads the letter from letter_id, not from id as the plain letter routes do.
void LetterHandlerImpl::GetEnhancedDispositionsByLetter(http::Ctx& c) {
  auto id = PathUUID(c, "letter_id", "invalid letter_id");
  if (!id) return;
  try {
    util::WriteSuccess(c, 200, contract::ToJson(service_->GetEnhancedDispositionsByLetter(c.context, *id)));
  } catch (const std::exception& e) {
    ServiceError(c, e, "LetterHandler::GetEnhancedDispositionsByLetter", "Failed to get dispositions");
  }
}

void LetterHandlerImpl::GetDepartmentDispositionStatus(http::Ctx& c) {
  auto id = PathUUID(c, "letter_id", "invalid letter_id");
  if (!id) return;
  try {
    util::WriteSuccess(c, 200, contract::ToJson(service_->GetDepartmentDispositionStatus(c.context, *id)));
  } catch (const std::exception& e) {
    ServiceError(c, e, "LetterHandler::GetDepartmentDispositionStatus", "Failed to get disposition status");
  }
}

void LetterHandlerImpl::UpdateDispositionStatus(http::Ctx& c) {
  auto id = PathUUID(c, "letter_id", "invalid letter_id");
  if (!id) return;
  auto req = BindJSON(c, contract::BindUpdateDispositionStatusRequest, "invalid request body");
  if (!req) return;
  // The path id overwrites any letter the body carried.
  req->LetterIncomingID = *id;
  namespace S = contract::DispositionStatusRequest;
  // Any status other than the three DispositionStatusRequest values answers 400 without calling
  // the service.
  if (req->Status != S::Read && req->Status != S::Completed && req->Status != S::Pending) {
    util::WriteError(c, 400, "invalid status: must be \"read\", \"completed\" or \"pending\"");
    return;
  }
  try {
    util::WriteSuccess(c, 200, contract::ToJson(service_->UpdateDispositionStatus(c.context, *req)));
  } catch (const std::exception& e) {
    ServiceError(c, e, "LetterHandler::UpdateDispositionStatus", "Failed to update disposition status");
  }
}

void LetterHandlerImpl::GetLetterCTA(http::Ctx& c) {
  auto id = PathUUID(c, "letter_id", "invalid letter_id");
  if (!id) return;
  try {
    util::WriteSuccess(c, 200, contract::ToJson(service_->GetLetterCTA(c.context, *id)));
  } catch (const std::exception& e) {
    ServiceError(c, e, "LetterHandler::GetLetterCTA", "Failed to get call to action");
  }
}

// ---- discussions ----

void LetterHandlerImpl::CreateDiscussion(http::Ctx& c) {
  // The caller check runs first, so a request without a user answers 401 before its letter_id or
  // body is looked at.
  if (appctx::FromRequestContext(c.context).UserID.IsNil()) return util::WriteError(c, 401, "Unauthorized");
  auto letterID = PathUUID(c, "letter_id", "invalid letter_id");
  if (!letterID) return;
  auto req = BindJSON(c, contract::BindCreateLetterDiscussionRequest, "invalid request body");
  if (!req) return;
  try {
    // The service gets the path letter and the bound body, and the new discussion is answered with
    // 201.
    auto d = service_->CreateDiscussion(c.context, *letterID, *req);
    util::WriteSuccess(c, 201, contract::ToJson(d));
  } catch (const std::exception& e) {
    ServiceError(c, e, "LetterHandler::CreateDiscussion", "Failed to create discussion");
  }
}

void LetterHandlerImpl::UpdateDiscussion(http::Ctx& c) {
  if (appctx::FromRequestContext(c.context).UserID.IsNil()) return util::WriteError(c, 401, "Unauthorized");
  auto letterID = PathUUID(c, "letter_id", "invalid letter_id");
  if (!letterID) return;
  // Both ids come from the path. letter_id is checked first, so only the first bad id is reported.
  auto discussionID = PathUUID(c, "discussion_id", "invalid discussion_id");
  if (!discussionID) return;
  auto req = BindJSON(c, contract::BindUpdateLetterDiscussionRequest, "invalid request body");
  if (!req) return;
  try {
    auto d = service_->UpdateDiscussion(c.context, *letterID, *discussionID, *req);
    util::WriteSuccess(c, 200, contract::ToJson(d));
  } catch (const std::exception& e) {
    ServiceError(c, e, "LetterHandler::UpdateDiscussion", "Failed to update discussion");
  }
}

// ---- end discussions ----

std::shared_ptr<LetterHandlerImpl> NewLetterHandler(std::shared_ptr<LetterService> service) {
  // Wraps the service in a new handler; the service pointer is shared with the caller.
  return std::make_shared<LetterHandlerImpl>(std::move(service));
}

}  // namespace handler
