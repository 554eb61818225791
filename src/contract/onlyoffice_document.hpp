#pragma once
// Requests and answers of the /onlyoffice routes: the editor configuration handed to the document
// server's editor (the document server's own key names), the settings, the session answer, and
// the document server's status callback with its answer.
#include <boost/json/fwd.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "entities/document_editing.hpp"
#include "platform/crypto/uuid.hpp"
#include "util/error.hpp"
#include "util/time.hpp"

namespace json { class Body; }

namespace contract {

// Body of POST /onlyoffice/config: "document_id", "document_type", "mode" (none required).
struct GetEditorConfigRequest {
  crypto::Uuid DocumentID;
  std::string DocumentType;
  std::string Mode;
};

// Keys in order: "comment", "download", "edit", "fillForms", "modifyContentControl",
// "modifyFilter", "print", "review".
struct OnlyOfficePermissions {
  bool Comment = true;
  bool Download = true;
  bool Edit = false;
  bool FillForms = true;
  bool ModifyContentControl = false;
  bool ModifyFilter = false;
  bool Print = true;
  bool Review = false;
};

// Keys "owner" and "uploaded", each left out when empty.
struct OnlyOfficeDocumentInfo {
  std::string Owner;
  std::string Uploaded;
};

// Keys in order: "fileType", "key", "title", "url", "permissions", "info".
struct OnlyOfficeDocument {
  std::string FileType;
  std::string Key;
  std::string Title;
  std::string URL;
  OnlyOfficePermissions Permissions;
  OnlyOfficeDocumentInfo Info;
};

// Keys "id", "name".
struct OnlyOfficeUser {
  std::string ID;
  std::string Name;
};

// Keys in order: "autosave", "comments", "compactHeader", "compactToolbar", "forcesave",
// "showReviewChanges", "zoom".
struct OnlyOfficeCustomization {
  bool Autosave = true;
  bool Comments = true;
  bool CompactHeader = false;
  bool CompactToolbar = false;
  bool Forcesave = true;
  bool ShowReviewChanges = false;
  std::int64_t Zoom = 100;
};

// Keys in order: "callbackUrl", "lang", "mode", "user", "customization".
struct OnlyOfficeEditorConfig {
  std::string CallbackURL;
  std::string Lang = "en";
  std::string Mode;
  OnlyOfficeUser User;
  OnlyOfficeCustomization Customization;
};

// The editor configuration. Keys in order: "document", "documentType", "editorConfig", "type",
// "token" (left out when empty), "width" and "height" (left out when empty, and never filled).
struct OnlyOfficeConfigRequest {
  OnlyOfficeDocument Document;
  std::string DocumentType;
  OnlyOfficeEditorConfig EditorConfig;
  std::string Type;
  std::string Token;
  std::string Width;
  std::string Height;
};

// Keys "document_server_url", "config".
struct GetEditorConfigResponse {
  std::string DocumentServerURL;
  OnlyOfficeConfigRequest Config;
};

// Answer of GET /onlyoffice/settings: "url", "token" (always empty: the secret stays here).
struct OnlyOfficeConfigInfo {
  std::string URL;
  std::string Token;
};

// The session answer. Keys in order: "id", "document_id", "document_key", "user_id", "status",
// "is_locked", "locked_by", "locked_at", "last_saved_at" (those three left out when null),
// "version", "created_at", "updated_at".
struct DocumentSession {
  crypto::Uuid ID;
  crypto::Uuid DocumentID;
  std::string DocumentKey;
  crypto::Uuid UserID;
  int Status = 0;
  bool IsLocked = false;
  std::optional<crypto::Uuid> LockedBy;
  std::optional<util::Time> LockedAt;
  std::optional<util::Time> LastSavedAt;
  int Version = 0;
  util::Time CreatedAt;
  util::Time UpdatedAt;
};

// The document server's status callback (all keys optional). "history", "actions", "lastsave",
// "notmodified", "forcesavetype" and "userdata" are bound for their types and kept for the error
// log only.
struct OnlyOfficeCallbackUser {
  std::string ID;
  std::string Name;
};
struct OnlyOfficeHistoryChange {
  OnlyOfficeCallbackUser User;
  std::string Created;
};
struct OnlyOfficeHistory {
  std::string ServerVersion;
  std::optional<std::vector<OnlyOfficeHistoryChange>> Changes;
};
struct OnlyOfficeAction {
  std::int64_t Type = 0;
  std::string UserID;
  OnlyOfficeCallbackUser User;
};
struct OnlyOfficeCallbackRequest {
  std::string Key;
  std::int64_t Status = 0;
  std::string URL;
  std::string ChangesURL;
  std::optional<OnlyOfficeHistory> History;
  std::optional<std::vector<std::string>> Users;
  std::optional<std::vector<OnlyOfficeAction>> Actions;
  std::string LastSave;
  bool NotModified = false;
  std::int64_t ForceSaveType = 0;
  std::string UserData;
  std::string FileType;  // extension of the file behind "url"
  std::string Token;
  bool TokenFromHeader = false;  // the token came from the "Authorization" header
  bool HasStatus = false;        // "status" was given
};

// The callback's answer {"error": n}: 0 handled, 1 refused (bad key, token or unknown session),
// 2 a body that is not JSON of the record, 3 a failure while handling it.
struct OnlyOfficeCallbackResponse {
  int Error = 0;
};

// A callback that could not be handled, with the code to answer.
class OnlyOfficeCallbackError : public util::Error {
 public:
  OnlyOfficeCallbackError(int code, const std::string& msg) : util::Error(msg), code_(code) {}
  int Code() const { return code_; }

 private:
  int code_;
};

GetEditorConfigRequest BindGetEditorConfigRequest(const json::Body& b);
// Throws json::BindError when a key holds a value of the wrong type.
OnlyOfficeCallbackRequest BindOnlyOfficeCallbackRequest(const json::Body& b);

DocumentSession DocumentSessionToContract(const entities::DocumentSession& s);

boost::json::value ToJson(const OnlyOfficeConfigRequest& c);
boost::json::value ToJson(const GetEditorConfigResponse& r);
boost::json::value ToJson(const OnlyOfficeConfigInfo& r);
boost::json::value ToJson(const DocumentSession& s);
// Every key of the callback but "token" (it is never stored).
boost::json::value ToJson(const OnlyOfficeCallbackRequest& r);
boost::json::value ToJson(const OnlyOfficeCallbackResponse& r);

}  // namespace contract
