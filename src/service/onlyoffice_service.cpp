/*
 * Connects letter attachments to the document server: it builds editor configurations, passes lock
 * requests to the processor and handles the server's status callbacks. GetEditorConfig gets or
 * creates the editing session, reads the attachment row, records the document's metadata and
 * returns a configuration whose callback URL ends in the session key. ProcessCallback checks the
 * token when a secret is set, loads the session by the key from the route and dispatches on the
 * status. The ready and force-save statuses go through storeVersion, which downloads the edited
 * file, uploads it under a dated key, rewrites the attachment's URL and records a version. Token
 * problems and unknown keys answer with code 1, other failures with code 3, and success with 0.
 */
#include "service/onlyoffice_service.hpp"

#include <boost/json.hpp>
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <ctime>

#include "logger/logger.hpp"
#include "platform/json/json.hpp"
#include "platform/jwt/jwt.hpp"

namespace service {

namespace {

using contract::OnlyOfficeCallbackError;

// Answer codes of the callback.
constexpr int kCodeRefused = 1;
// ProcessCallback wraps every exception that is not already an OnlyOfficeCallbackError in this
// code, including an unknown status and any failure inside a handler.
constexpr int kCodeFailed = 3;

// Used only by CallbackBaseURLFromEnv when CALLBACK_BASE_URL is unset or empty.
constexpr const char* kCallbackPath = "/api/v1/onlyoffice/callback";

// Lower-cases byte by byte; the cast to unsigned char keeps bytes above 127 valid arguments for
// std::tolower.
std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char ch) { return std::tolower(ch); });
  return out;
}

// localtime_r converts in the server's local time zone, so file names, storage paths and the
// "Uploaded" field all use local time, not UTC.
std::tm LocalTime(std::chrono::system_clock::time_point at) {
  std::time_t t = std::chrono::system_clock::to_time_t(at);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

// strftime returns 0 when the result would not fit in 64 bytes, which gives an empty string; the
// patterns used here are far shorter.
std::string Format(std::chrono::system_clock::time_point at, const char* pattern) {
  std::tm tm = LocalTime(at);
  char buf[64];
  std::size_t n = std::strftime(buf, sizeof(buf), pattern, &tm);
  return std::string(buf, n);
}

// Which attachment table an editor request's type word names.
std::optional<repository::AttachmentTable> AttachmentKind(std::string_view type) {
  // Both the short and the "letter_" spelling name the same table; any other word gives nullopt,
  // and callers throw on it.
  if (type == "incoming_attachment" || type == "letter_incoming_attachment") return repository::AttachmentTable::Incoming;
  if (type == "outgoing_attachment" || type == "letter_outgoing_attachment") return repository::AttachmentTable::Outgoing;
  return std::nullopt;
}

// Extensions a saved file may take from the callback's "filetype" (each has its content type).
constexpr std::array<std::string_view, 7> kSavedExtensions = {"doc", "docx", "xls", "xlsx", "ppt", "pptx", "pdf"};

// Drops one leading "." after lower-casing and keeps the extension only when it is listed;
// anything else falls back to "docx". For example ".PDF" gives "pdf" and "odt" gives "docx", so a
// saved name always ends in an extension that DocumentContentType knows.
std::string SavedFileExtension(std::string_view fileType) {
  std::string ext = Lower(fileType);
  if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
  for (auto known : kSavedExtensions) {
    if (ext == known) return ext;
  }
  return "docx";
}

// The extension rule of the editor: one leading "." dropped, then the text after the last ".",
// or the whole rest when there is none, lower-cased.
std::string ExtensionOf(std::string_view name) {
  // Examples: "a.tar.GZ" gives "gz", ".docx" gives "docx", and "README" gives "readme", because
  // the whole rest is returned when there is no dot.
  if (!name.empty() && name.front() == '.') name.remove_prefix(1);
  std::size_t dot = name.rfind('.');
  return Lower(dot == std::string_view::npos ? name : name.substr(dot + 1));
}

}  // namespace

// When the name has no dot, ExtensionOf returns the whole name lower-cased, which equals
// Lower(fileName); that case and an empty result both fall back to the file type. For example
// "Report" with type ".PDF" gives "pdf", while ".docx" gives "docx" because the dropped dot makes
// it differ from the lower-cased name.
std::string EditorFileExtension(std::string_view fileName, std::string_view fileType) {
  std::string ext = ExtensionOf(fileName);
  if (ext.empty() || ext == Lower(fileName)) return ExtensionOf(fileType);
  return ext;
}

// Drops one leading "." after lower-casing and then checks the lists in order. Because "pdf" is in
// the word list it gives "word", and an unknown or empty extension gives "slide".
std::string EditorDocumentType(std::string_view extension) {
  static const std::array<std::string_view, 19> kWord = {"doc", "docx", "docm", "dot",  "dotx", "dotm", "odt",
                                                         "fodt", "ott", "rtf",  "txt",  "html", "htm",  "mht",
                                                         "pdf", "djvu", "fb2", "epub", "xps"};
  static const std::array<std::string_view, 10> kCell = {"xls",  "xlsx", "xlsm", "xlt", "xltx",
                                                         "xltm", "ods",  "fods", "ots", "csv"};
  static const std::array<std::string_view, 12> kPresentation = {"pps", "ppsx", "ppsm", "ppt", "pptx", "pptm",
                                                                 "pot", "potx", "potm", "odp", "fodp", "otp"};
  std::string ext = Lower(extension);
  if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
  auto in = [&ext](const auto& list) { return std::find(list.begin(), list.end(), ext) != list.end(); };
  if (in(kWord)) return "word";
  if (in(kCell)) return "cell";
  if (in(kPresentation)) return "presentation";
  return "slide";
}

// Unlike ExtensionOf, this keeps the dot and no leading "." is dropped. "A.DOCX" gives the docx
// type, ".pdf" still gives application/pdf, and a name with no dot gives application/octet-stream.
std::string DocumentContentType(std::string_view fileName) {
  std::size_t dot = fileName.rfind('.');
  std::string ext = dot == std::string_view::npos ? std::string() : Lower(fileName.substr(dot));
  if (ext == ".doc") return "application/msword";
  if (ext == ".docx") return "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
  if (ext == ".xls") return "application/vnd.ms-excel";
  if (ext == ".xlsx") return "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
  if (ext == ".ppt") return "application/vnd.ms-powerpoint";
  if (ext == ".pptx") return "application/vnd.openxmlformats-officedocument.presentationml.presentation";
  if (ext == ".pdf") return "application/pdf";
  return "application/octet-stream";
}

std::string CallbackBaseURLFromEnv(const std::string& port) {
  const char* v = std::getenv("CALLBACK_BASE_URL");
  if (v != nullptr && *v != '\0') return v;
  return "http://localhost:" + port + kCallbackPath;
}

// downloader_ reads settings_ in its initializer; this works because settings_ is declared before
// downloader_ and members are initialized in declaration order. A non-positive DownloadMaxBytes is
// passed as 0, and at most 10 redirects are followed.
OnlyOfficeServiceImpl::OnlyOfficeServiceImpl(std::shared_ptr<OnlyOfficeProcessor> processor,
                                             std::shared_ptr<repository::DocumentAttachmentRepository> attachments,
                                             std::shared_ptr<FileStorage> storage, OnlyOfficeSettings settings)
    : processor_(std::move(processor)),
      attachments_(std::move(attachments)),
      storage_(std::move(storage)),
      settings_(std::move(settings)),
      downloader_(httpclient::Options{
          .timeout = settings_.DownloadTimeout,
          .maxRedirects = 10,
          .maxBodyBytes = static_cast<std::size_t>(settings_.DownloadMaxBytes > 0 ? settings_.DownloadMaxBytes : 0)}) {}

// ---- editor configuration, sessions and locks ----

contract::DocumentSession OnlyOfficeServiceImpl::GetDocumentSession(const appctx::Context& ctx,
                                                                    const std::string& key) {
  // Processor failures, including a key that is not found, propagate unchanged to the caller.
  return contract::DocumentSessionToContract(processor_->GetDocumentSessionByKey(ctx, key));
}

entities::DocumentAttachment OnlyOfficeServiceImpl::getDocumentFromAttachment(const appctx::Context& ctx,
                                                                             const crypto::Uuid& id,
                                                                             const std::string& documentType) {
  // An unknown type word throws before the repository is read; repository failures get a prefix
  // naming the table.
  auto kind = AttachmentKind(documentType);
  if (!kind) throw util::Error("unsupported document type: " + documentType);
  try {
    return attachments_->Get(ctx, *kind, id);
  } catch (const std::exception& e) {
    throw util::Wrap(*kind == repository::AttachmentTable::Incoming ? "failed to get incoming attachment: "
                                                                    : "failed to get outgoing attachment: ",
                     e);
  }
}

// The session is fetched or created before the attachment is read, so a failed attachment read or
// metadata write still leaves the session in place.
contract::GetEditorConfigResponse OnlyOfficeServiceImpl::GetEditorConfig(const appctx::Context& ctx,
                                                                         const contract::GetEditorConfigRequest& req) {
  appctx::ContextInfo caller = appctx::FromRequestContext(ctx);
  auto now = std::chrono::system_clock::now();

  entities::DocumentSession session;
  try {
    session = processor_->GetOrCreateDocumentSession(ctx, req.DocumentID, caller.UserID);
  } catch (const std::exception& e) {
    throw util::Wrap("failed to get document session: ", e);
  }

  entities::DocumentAttachment doc;
  try {
    doc = getDocumentFromAttachment(ctx, req.DocumentID, req.DocumentType);
  } catch (const std::exception& e) {
    throw util::Wrap("failed to get document details: ", e);
  }

  // The save path finds the attachment row to rewrite through the document's metadata.
  entities::DocumentMetadata meta;
  meta.DocumentID = req.DocumentID;
  // An unsupported type has already thrown in getDocumentFromAttachment, so only the incoming and
  // outgoing tables reach this choice.
  meta.DocumentType = AttachmentKind(req.DocumentType) == repository::AttachmentTable::Incoming
                          ? entities::DocumentMetadataType::LetterAttachment
                          : entities::DocumentMetadataType::OutgoingAttachment;
  // The attachment id is both the document id and the reference.
  meta.ReferenceID = req.DocumentID;
  meta.FileName = doc.FileName;
  meta.FileType = doc.FileType;
  try {
    processor_->EnsureDocumentMetadata(ctx, meta);
  } catch (const std::exception& e) {
    throw util::Wrap("failed to record document metadata: ", e);
  }

  std::string ext = EditorFileExtension(doc.FileName, doc.FileType);
  std::string userID = caller.UserID.String();
  // Any mode other than exactly "edit" grants neither edit nor review, while the mode text is
  // still passed through unchanged.
  bool edit = req.Mode == "edit";

  contract::OnlyOfficeConfigRequest cfg;
  cfg.Document.FileType = ext;
  cfg.Document.Key = session.DocumentKey;
  cfg.Document.Title = doc.FileName;
  cfg.Document.URL = doc.FileURL;
  cfg.Document.Permissions.Edit = edit;
  cfg.Document.Permissions.Review = edit;
  // substr(0, 8) takes the first eight characters of the id's text form, or fewer if the text is
  // shorter.
  cfg.Document.Info.Owner = "User-" + userID.substr(0, 8);
  // The time of this request, not the time the attachment was uploaded.
  cfg.Document.Info.Uploaded = Format(now, "%Y-%m-%d %H:%M:%S");
  cfg.DocumentType = EditorDocumentType(ext);
  // The key at the end of this URL is the route key that ProcessCallback receives and that
  // verifiedCallback compares against the token's key.
  cfg.EditorConfig.CallbackURL = settings_.CallbackBaseURL + "/" + session.DocumentKey;
  cfg.EditorConfig.Mode = req.Mode;
  cfg.EditorConfig.User.ID = userID;
  cfg.EditorConfig.User.Name = caller.UserName;
  // Only the exact word "incoming_attachment" gives "embedded"; "letter_incoming_attachment" maps
  // to the incoming table but gets "desktop".
  cfg.Type = req.DocumentType == "incoming_attachment" ? "embedded" : "desktop";

  // With an empty secret the configuration is returned with no token.
  if (!settings_.JWTSecret.empty()) {
    try {
      // The claims are the configuration's members (no time claims), as a map: keys in byte order.
      boost::json::value claims = contract::ToJson(cfg);
      json::SortKeys(claims);
      cfg.Token = jwt::SignJSON(json::Encode(claims), settings_.JWTSecret, jwt::Method::HS256);
    } catch (const std::exception& e) {
      // Any failure in building, sorting or signing the claims becomes one util::Error with this
      // fixed prefix.
      throw util::Error(std::string("failed to generate JWT: failed to sign JWT token: ") + e.what());
    }
  }
  return contract::GetEditorConfigResponse{settings_.ServerURL, std::move(cfg)};
}

contract::OnlyOfficeConfigInfo OnlyOfficeServiceImpl::GetOnlyOfficeConfig(const appctx::Context&) {
  // The second member is always empty here.
  return contract::OnlyOfficeConfigInfo{settings_.ServerURL, ""};
}

void OnlyOfficeServiceImpl::LockDocument(const appctx::Context& ctx, const crypto::Uuid& documentID,
                                         const crypto::Uuid& userID) {
  // Lock rules and their failures belong to the processor; this method only passes the call on.
  processor_->LockDocument(ctx, documentID, userID);
}

void OnlyOfficeServiceImpl::UnlockDocument(const appctx::Context& ctx, const crypto::Uuid& documentID,
                                           const crypto::Uuid& userID) {
  processor_->UnlockDocument(ctx, documentID, userID);
}

// ---- callbacks ----

contract::OnlyOfficeCallbackRequest OnlyOfficeServiceImpl::verifiedCallback(
    const appctx::Context& ctx, const std::string& key, const contract::OnlyOfficeCallbackRequest& req) const {
  // A missing token is refused before any parsing is attempted.
  if (req.Token.empty()) throw OnlyOfficeCallbackError(kCodeRefused, "JWT token is required");
  std::string claimsText;
  try {
    claimsText = jwt::ParseJSON(req.Token, settings_.JWTSecret);
  } catch (const std::exception& e) {
    logger::NewContextLogger(ctx, "OnlyOfficeService::ProcessCallback").Warn(std::string("JWT verification failed: ") + e.what());
    throw OnlyOfficeCallbackError(kCodeRefused, std::string("failed to parse JWT: ") + e.what());
  }
  // The data signed for this callback: the claims themselves (token in the body), or their
  // "payload" (token in the header).
  contract::OnlyOfficeCallbackRequest data;
  try {
    boost::json::value claims = boost::json::parse(claimsText);
    // as_object throws when the claims are not an object, and the catch below turns that into code
    // 1.
    const boost::json::value* payload = claims.as_object().if_contains("payload");
    // The "payload" member is used only for a token sent in a header, and only when it is an
    // object; a token sent in the body uses the whole claims.
    bool usePayload = req.TokenFromHeader && payload != nullptr && payload->is_object();
    data = contract::BindOnlyOfficeCallbackRequest(json::Body::FromValue(usePayload ? *payload : claims));
  } catch (const std::exception&) {
    throw OnlyOfficeCallbackError(kCodeRefused, "failed to parse JWT claims");
  }
  // From here on only the signed data counts: every field of the original body except the token
  // and its source is replaced.
  if (!data.HasStatus) throw OnlyOfficeCallbackError(kCodeRefused, "JWT holds no callback status");
  // The key in the signed data must equal the route key, so a token signed for one document cannot
  // drive another document's callback.
  if (data.Key != key) throw OnlyOfficeCallbackError(kCodeRefused, "document key mismatch in JWT");
  // The bound claims carry neither the token nor where it came from, so both are copied back from
  // the request.
  data.Token = req.Token;
  data.TokenFromHeader = req.TokenFromHeader;
  return data;
}

contract::OnlyOfficeCallbackResponse OnlyOfficeServiceImpl::ProcessCallback(const appctx::Context& ctx,
                                                                            const std::string& key,
                                                                            contract::OnlyOfficeCallbackRequest req) {
  // Without a secret the body's fields are used as received.
  if (!settings_.JWTSecret.empty()) req = verifiedCallback(ctx, key, req);
  // The route key replaces any key given in the body.
  req.Key = key;

  entities::DocumentSession session;
  try {
    session = processor_->GetDocumentSessionByKey(ctx, key);
  } catch (const std::exception& e) {
    // An unknown key is answered with code 1 rather than thrown; any other lookup failure becomes
    // code 3.
    if (util::IsNotFound(e)) return contract::OnlyOfficeCallbackResponse{kCodeRefused};
    throw OnlyOfficeCallbackError(kCodeFailed, e.what());
  }

  try {
    // Every handler ends by writing the session through UpdateDocumentSession; a status outside
    // this list throws and is answered with code 3.
    switch (req.Status) {
      case entities::DocumentStatus::Editing: handleEditingStatus(ctx, session, req); break;
      case entities::DocumentStatus::ReadyForSave: handleReadyStatus(ctx, session, req); break;
      case entities::DocumentStatus::SaveError:
        handleErrorStatus(ctx, session, req, entities::DocumentStatus::SaveError, "Save error occurred");
        break;
      case entities::DocumentStatus::Closed: handleClosedStatus(ctx, session); break;
      case entities::DocumentStatus::ForceSave: handleForceSave(ctx, session, req); break;
      case entities::DocumentStatus::ForceSaveError:
        handleErrorStatus(ctx, session, req, entities::DocumentStatus::ForceSaveError, "Force save error occurred");
        break;
      default: throw util::Error("unknown status: " + std::to_string(req.Status));
    }
  } catch (const OnlyOfficeCallbackError&) {
    // An error that already carries a code is rethrown as it is, so the catch below cannot replace
    // its code with 3.
    throw;
  } catch (const std::exception& e) {
    throw OnlyOfficeCallbackError(kCodeFailed, e.what());
  }
  return contract::OnlyOfficeCallbackResponse{0};
}

void OnlyOfficeServiceImpl::handleEditingStatus(const appctx::Context& ctx, entities::DocumentSession& s,
                                                const contract::OnlyOfficeCallbackRequest& req) {
  s.Status = entities::DocumentStatus::Editing;
  // A lock is set only when none is held and the callback lists at least one user; an existing
  // lock and its holder are kept.
  if (!s.IsLocked && req.Users && !req.Users->empty()) {
    // The callback has no caller: the lock belongs to the nil user until a save or close clears it.
    s.IsLocked = true;
    s.LockedBy = appctx::FromRequestContext(ctx).UserID;
    s.LockedAt = util::Time::Now();
  }
  processor_->UpdateDocumentSession(ctx, s);
}

void OnlyOfficeServiceImpl::handleReadyStatus(const appctx::Context& ctx, entities::DocumentSession& s,
                                              const contract::OnlyOfficeCallbackRequest& req) {
  // The version is stored first, so a failed download, upload or version write leaves the session
  // unchanged. A failed URL rewrite below happens after the version is recorded but before the
  // session is written.
  entities::DocumentVersion v = storeVersion(ctx, s, req, true);
  s.Status = entities::DocumentStatus::ReadyForSave;
  s.Version = v.Version;
  s.LastSavedAt = v.SavedAt;
  // A final save releases the lock along with its holder and time.
  s.IsLocked = false;
  s.LockedBy.reset();
  s.LockedAt.reset();
  try {
    processor_->UpdateDocumentURL(ctx, s.DocumentID, v.FileURL);
  } catch (const std::exception& e) {
    throw util::Wrap("failed to update document URL: ", e);
  }
  processor_->UpdateDocumentSession(ctx, s);
}

void OnlyOfficeServiceImpl::handleErrorStatus(const appctx::Context& ctx, entities::DocumentSession& s,
                                              const contract::OnlyOfficeCallbackRequest& req, int status,
                                              const std::string& message) {
  try {
    // A failure to record the error is only logged, so the session's status is still updated.
    processor_->LogDocumentError(ctx, s.DocumentID, message, contract::ToJson(req).as_object());
  } catch (const std::exception& e) {
    logger::NewContextLogger(ctx, "OnlyOfficeService::ProcessCallback").Errorf(&e, "Failed to record document error");
  }
  s.Status = status;
  processor_->UpdateDocumentSession(ctx, s);
}

void OnlyOfficeServiceImpl::handleClosedStatus(const appctx::Context& ctx, entities::DocumentSession& s) {
  s.Status = entities::DocumentStatus::Closed;
  s.IsLocked = false;
  s.LockedBy.reset();
  s.LockedAt.reset();
  processor_->UpdateDocumentSession(ctx, s);
}

void OnlyOfficeServiceImpl::handleForceSave(const appctx::Context& ctx, entities::DocumentSession& s,
                                            const contract::OnlyOfficeCallbackRequest& req) {
  // A force save raises the version and the save time only; the status and the lock stay as they
  // are, and no document URL is rewritten through the metadata.
  entities::DocumentVersion v = storeVersion(ctx, s, req, false);
  s.Version = v.Version;
  s.LastSavedAt = v.SavedAt;
  processor_->UpdateDocumentSession(ctx, s);
}

entities::DocumentVersion OnlyOfficeServiceImpl::storeVersion(const appctx::Context& ctx,
                                                              const entities::DocumentSession& s,
                                                              const contract::OnlyOfficeCallbackRequest& req,
                                                              bool final) {
  // Both save paths refuse to go on without a download URL, and the message names which save was
  // attempted.
  if (req.URL.empty()) {
    throw util::Error(final ? "document URL is required for saving" : "document URL is required for force save");
  }
  std::string content;
  try {
    content = downloadDocument(ctx, req.URL);
  } catch (const std::exception& e) {
    throw util::Wrap("failed to download document: ", e);
  }

  auto now = std::chrono::system_clock::now();
  entities::DocumentVersion v;
  v.DocumentID = s.DocumentID;
  // For example, a session at version 3 stores version 4, named "v4_<14 digits>_<key>.<ext>" for a
  // final save or "autosave_v4_..." for a force save.
  v.Version = s.Version + 1;
  // Falls back to the caller of this request when the session has no user.
  v.SavedBy = s.UserID.IsNil() ? appctx::FromRequestContext(ctx).UserID : s.UserID;
  std::string fileName = std::string(final ? "v" : "autosave_v") + std::to_string(v.Version) + "_" +
                         Format(now, "%Y%m%d%H%M%S") + "_" + s.DocumentKey + "." + SavedFileExtension(req.FileType);
  try {
    // The same `now` is used for the name and the storage path, so their dates agree. Saves always
    // pass the outgoing table word, whatever the session's document is.
    v.FileURL = saveDocumentFile(ctx, content, fileName, "outgoing_attachment", s.DocumentID, now);
  } catch (const std::exception& e) {
    throw util::Wrap("failed to save document file: ", e);
  }
  // The size is the number of bytes downloaded.
  v.FileSize = static_cast<std::int64_t>(content.size());
  if (final && !req.ChangesURL.empty()) v.ChangesURL = req.ChangesURL;
  if (!final) v.Comments = "Auto-save during editing";
  v.SavedAt = util::Time::Now();
  // Only a final save is active; by the processor's rule, recording it makes every other version
  // of the document inactive.
  v.IsActive = final;
  try {
    processor_->CreateDocumentVersion(ctx, v);
  } catch (const std::exception& e) {
    throw util::Wrap("failed to create document version: ", e);
  }
  return v;
}

std::string OnlyOfficeServiceImpl::downloadDocument(const appctx::Context& ctx, const std::string& url) const {
  std::string scheme = Lower(url.substr(0, url.find(':')));
  if (url.find("://") == std::string::npos || (scheme != "http" && scheme != "https")) {
    throw util::Error("unsupported URL scheme: only http and https are fetched");
  }
  httpclient::Request req;
  req.url = url;
  // The context's cancel flag lets the download stop when the request is cancelled.
  req.cancel = ctx.CancelFlag();
  httpclient::Response res;
  try {
    res = downloader_.Do(req);
  } catch (const httpclient::TransportError& e) {
    throw util::Error(e.what());
  }
  if (res.status != 200) throw util::Error("failed to download document: status " + std::to_string(res.status));
  return std::move(res.body);
}

std::string OnlyOfficeServiceImpl::saveDocumentFile(const appctx::Context& ctx, std::string_view content,
                                                    const std::string& fileName, const std::string& attachmentKind,
                                                    const crypto::Uuid& documentID,
                                                    std::chrono::system_clock::time_point at) {
  // A null storage, left when the store client could not be created, makes every save fail before
  // anything is uploaded.
  if (!storage_) throw util::Error("file storage is not available");
  try {
    storage_->EnsureBucket(ctx, docBucket_);
  } catch (const std::exception& e) {
    throw util::Wrap("failed to ensure bucket: ", e);
  }
  std::string key = "onlyoffice/" + documentID.String() + "/" + Format(at, "%Y/%m/%d") + "/" + fileName;
  std::string url;
  try {
    // The content type comes from the file name's extension, which SavedFileExtension always
    // limits to a known one.
    url = storage_->Upload(ctx, docBucket_, key, content, DocumentContentType(fileName));
  } catch (const std::exception& e) {
    throw util::Wrap("failed to upload to S3: ", e);
  }
  try {
    // A failed attachment URL update is only logged, so the upload still counts and the version is
    // still recorded.
    updateAttachmentURL(ctx, url, attachmentKind, documentID);
  } catch (const std::exception& e) {
    logger::NewContextLogger(ctx, "OnlyOfficeService::ProcessCallback")
        .Warn(std::string("Warning: Failed to update attachment URL: ") + e.what());
  }
  return url;
}

void OnlyOfficeServiceImpl::updateAttachmentURL(const appctx::Context& ctx, const std::string& url,
                                                const std::string& attachmentKind, const crypto::Uuid& documentID) {
  auto kind = AttachmentKind(attachmentKind);
  // An unknown word throws here, and saveDocumentFile turns that into a warning only.
  if (!kind) throw util::Error("unsupported document type for URL update: " + attachmentKind);
  attachments_->UpdateFileURL(ctx, *kind, documentID, url);
}

std::shared_ptr<OnlyOfficeServiceImpl> NewOnlyOfficeService(
    std::shared_ptr<OnlyOfficeProcessor> processor, std::shared_ptr<repository::DocumentAttachmentRepository> attachments,
    std::shared_ptr<FileStorage> storage, OnlyOfficeSettings settings) {
  // Builds the service from its parts; every argument is moved into the constructor.
  return std::make_shared<OnlyOfficeServiceImpl>(std::move(processor), std::move(attachments), std::move(storage),
                                                 std::move(settings));
}

}  // namespace service
