/*
 * Accepts multipart uploads of an avatar or a document for the signed-in caller. Each route
 * refuses a nil caller with 401, takes the "file" part through FormFile, and refuses it with 413
 * past its limit. The part's name, bytes and content type then go to the FileService. The avatar
 * route answers the stored URL; the document route answers key and URL.
 */
#include "handler/file_handler.hpp"

#include <boost/json.hpp>

#include "handler/helpers.hpp"
#include "platform/http/multipart.hpp"
#include "util/response.hpp"

namespace handler {
namespace {

// The file part "file" of the request's form, or nullptr after answering 400.
const http::multipart::Part* FormFile(http::Ctx& c, http::multipart::Form& form) {
  // The parsed form is written into the caller's object because the returned part points into it;
  // the caller must keep form alive while using the part.
  try {
    form = http::multipart::Parse(c.req.headers.Get("Content-Type"), c.req.body);
  } catch (const http::multipart::Error&) {
    // An unparsable body answers the same 400 as a form without the file part.
    util::WriteError(c, 400, "file is required");
    return nullptr;
  }
  const http::multipart::Part* part = form.File("file");
  if (!part) util::WriteError(c, 400, "file is required");
  return part;
}

// A file beyond the route's limit is refused whole instead of being stored cut short.
bool WithinLimit(http::Ctx& c, const http::multipart::Part& part, std::size_t limit) {
  if (part.data.size() <= limit) return true;
  util::WriteError(c, 413, "file is too large (limit " + std::to_string(limit) + " bytes)");
  return false;
}

}  // namespace

void FileHandlerImpl::UploadProfileAvatar(http::Ctx& c) {
  crypto::Uuid caller = appctx::FromRequestContext(c.context).UserID;
  // Checked before the body is parsed, so an anonymous request never reaches the multipart parser.
  if (caller.IsNil()) return util::WriteError(c, 401, "Unauthorized");
  http::multipart::Form form;
  const auto* part = FormFile(c, form);
  if (!part || !WithinLimit(c, *part, kAvatarLimit)) return;
  std::string url;
  try {
    url = service_->UploadProfileAvatar(c.context, caller, part->file_name, part->data, part->content_type);
  } catch (const std::exception& e) {
    return ServiceError(c, e, "FileHandler::UploadProfileAvatar", "Failed to upload avatar");
  }
  util::WriteSuccess(c, 200, boost::json::object{{"url", url}});
}

void FileHandlerImpl::UploadDocument(http::Ctx& c) {
  crypto::Uuid caller = appctx::FromRequestContext(c.context).UserID;
  if (caller.IsNil()) return util::WriteError(c, 401, "Unauthorized");
  http::multipart::Form form;
  const auto* part = FormFile(c, form);
  if (!part || !WithinLimit(c, *part, kDocumentLimit)) return;
  FileService::Stored stored;
  try {
    stored = service_->UploadDocument(c.context, caller, part->file_name, part->data, part->content_type);
  } catch (const std::exception& e) {
    return ServiceError(c, e, "FileHandler::UploadDocument", "Failed to upload document");
  }
  util::WriteSuccess(c, 200, boost::json::object{{"key", stored.Key}, {"url", stored.URL}});
}

std::shared_ptr<router::FileHandler> NewFileHandler(std::shared_ptr<FileService> service) {
  return std::make_shared<FileHandlerImpl>(std::move(service));
}

}  // namespace handler
