/*
 * Translates between the document server's editor-configuration and callback formats and the
 * contract records. The binders read json::Body with defaults: "" for texts, 0 for numbers, false
 * for flags and the nil UUID for document_id. HasStatus records whether a real status arrived.
 * DocumentSessionToContract copies an entity session field by field for the session answer. The
 * encoders build objects key by key in the order the header documents, leave out null or empty
 * optionals where stated, and echo the callback without its token.
 */
#include "contract/onlyoffice_document.hpp"

#include <boost/json.hpp>

#include "platform/json/json.hpp"

namespace contract {

namespace {

// Reads the nested "user" object. When it is absent, both id and name stay empty. Both history
// changes and actions use this reader.
OnlyOfficeCallbackUser BindCallbackUser(const json::Body& b) {
  OnlyOfficeCallbackUser u;
  if (auto o = b.Object("user")) {
    u.ID = o->Str("id").value_or("");
    u.Name = o->Str("name").value_or("");
  }
  return u;
}

boost::json::value CallbackUserJson(const OnlyOfficeCallbackUser& u) {
  return boost::json::object{{"id", u.ID}, {"name", u.Name}};
}

}  // namespace

GetEditorConfigRequest BindGetEditorConfigRequest(const json::Body& b) {
  GetEditorConfigRequest r;
  // A missing document_id becomes the nil UUID, not an error.
  r.DocumentID = b.Uuid("document_id").value_or(crypto::Uuid::Nil());
  r.DocumentType = b.Str("document_type").value_or("");
  r.Mode = b.Str("mode").value_or("");
  return r;
}

OnlyOfficeCallbackRequest BindOnlyOfficeCallbackRequest(const json::Body& b) {
  OnlyOfficeCallbackRequest r;
  r.Key = b.Str("key").value_or("");
  // Status defaults to 0, so HasStatus is the only way to tell a missing "status" from an explicit
  // 0.
  if (auto status = b.Int("status")) {
    r.Status = *status;
    r.HasStatus = true;
  }
  r.URL = b.Str("url").value_or("");
  r.ChangesURL = b.Str("changesurl").value_or("");
  if (auto h = b.Object("history")) {
    OnlyOfficeHistory history;
    history.ServerVersion = h->Str("serverVersion").value_or("");
    // Changes are engaged only when "changes" is given. An empty list yields an engaged empty
    // vector, which is encoded as [], while an absent list stays nullopt and is encoded as null.
    if (auto changes = h->ObjectList("changes")) {
      history.Changes.emplace();
      for (const auto& c : *changes) history.Changes->push_back({BindCallbackUser(c), c.Str("created").value_or("")});
    }
    r.History = std::move(history);
  }
  // The users list stays nullopt when absent, so the encoder can write null for it.
  r.Users = b.StrList("users");
  if (auto actions = b.ObjectList("actions")) {
    r.Actions.emplace();
    for (const auto& a : *actions) {
      // Each action keeps its numeric type (0 when missing), its "userid" text and its nested
      // "user" object.
      r.Actions->push_back({a.Int("type").value_or(0), a.Str("userid").value_or(""), BindCallbackUser(a)});
    }
  }
  r.LastSave = b.Str("lastsave").value_or("");
  r.NotModified = b.Bool("notmodified").value_or(false);
  r.ForceSaveType = b.Int("forcesavetype").value_or(0);
  r.UserData = b.Str("userdata").value_or("");
  r.FileType = b.Str("filetype").value_or("");
  r.Token = b.Str("token").value_or("");
  // Only the body's token is bound here. TokenFromHeader keeps its default of false.
  return r;
}

// The lock and save fields stay optional, so a session that was never locked or saved carries
// nullopt through to the answer.
DocumentSession DocumentSessionToContract(const entities::DocumentSession& s) {
  DocumentSession d;
  d.ID = s.ID;
  d.DocumentID = s.DocumentID;
  d.DocumentKey = s.DocumentKey;
  d.UserID = s.UserID;
  d.Status = s.Status;
  d.IsLocked = s.IsLocked;
  d.LockedBy = s.LockedBy;
  d.LockedAt = s.LockedAt;
  d.LastSavedAt = s.LastSavedAt;
  d.Version = s.Version;
  d.CreatedAt = s.CreatedAt;
  d.UpdatedAt = s.UpdatedAt;
  return d;
}

// Each object is filled in the documented key order, since boost::json::object keeps insertion
// order. All eight permissions and all seven customization settings are always written, whatever
// their values.
boost::json::value ToJson(const OnlyOfficeConfigRequest& c) {
  const auto& p = c.Document.Permissions;
  boost::json::object info;
  // The "info" object is written even when both of its texts are empty, as {}.
  if (!c.Document.Info.Owner.empty()) info["owner"] = c.Document.Info.Owner;
  if (!c.Document.Info.Uploaded.empty()) info["uploaded"] = c.Document.Info.Uploaded;
  boost::json::object document;
  document["fileType"] = c.Document.FileType;
  document["key"] = c.Document.Key;
  document["title"] = c.Document.Title;
  document["url"] = c.Document.URL;
  document["permissions"] = boost::json::object{{"comment", p.Comment},
                                                {"download", p.Download},
                                                {"edit", p.Edit},
                                                {"fillForms", p.FillForms},
                                                {"modifyContentControl", p.ModifyContentControl},
                                                {"modifyFilter", p.ModifyFilter},
                                                {"print", p.Print},
                                                {"review", p.Review}};
  document["info"] = std::move(info);

  const auto& e = c.EditorConfig;
  const auto& cu = e.Customization;
  boost::json::object editor;
  editor["callbackUrl"] = e.CallbackURL;
  editor["lang"] = e.Lang;
  editor["mode"] = e.Mode;
  editor["user"] = boost::json::object{{"id", e.User.ID}, {"name", e.User.Name}};
  editor["customization"] = boost::json::object{{"autosave", cu.Autosave},
                                                {"comments", cu.Comments},
                                                {"compactHeader", cu.CompactHeader},
                                                {"compactToolbar", cu.CompactToolbar},
                                                {"forcesave", cu.Forcesave},
                                                {"showReviewChanges", cu.ShowReviewChanges},
                                                {"zoom", cu.Zoom}};

  boost::json::object o;
  o["document"] = std::move(document);
  o["documentType"] = c.DocumentType;
  o["editorConfig"] = std::move(editor);
  o["type"] = c.Type;
  // Token, width and height are each left out when empty, rather than sent as "".
  if (!c.Token.empty()) o["token"] = c.Token;
  if (!c.Width.empty()) o["width"] = c.Width;
  if (!c.Height.empty()) o["height"] = c.Height;
  return o;
}

boost::json::value ToJson(const GetEditorConfigResponse& r) {
  boost::json::object o;
  o["document_server_url"] = r.DocumentServerURL;
  o["config"] = ToJson(r.Config);
  return o;
}

boost::json::value ToJson(const OnlyOfficeConfigInfo& r) {
  return boost::json::object{{"url", r.URL}, {"token", r.Token}};
}

boost::json::value ToJson(const DocumentSession& s) {
  boost::json::object o;
  o["id"] = json::FromUuid(s.ID);
  o["document_id"] = json::FromUuid(s.DocumentID);
  o["document_key"] = s.DocumentKey;
  o["user_id"] = json::FromUuid(s.UserID);
  o["status"] = s.Status;
  o["is_locked"] = s.IsLocked;
  // The three nullable session fields are dropped rather than written as null.
  if (s.LockedBy) o["locked_by"] = json::FromUuid(*s.LockedBy);
  if (s.LockedAt) o["locked_at"] = json::FromTime(*s.LockedAt);
  if (s.LastSavedAt) o["last_saved_at"] = json::FromTime(*s.LastSavedAt);
  o["version"] = s.Version;
  o["created_at"] = json::FromTime(s.CreatedAt);
  o["updated_at"] = json::FromTime(s.UpdatedAt);
  return o;
}

boost::json::value ToJson(const OnlyOfficeCallbackRequest& r) {
  boost::json::object o;
  o["key"] = r.Key;
  // The status is written even when HasStatus is false, so a missing status shows as 0.
  o["status"] = r.Status;
  o["url"] = r.URL;
  o["changesurl"] = r.ChangesURL;
  if (r.History) {
    // A history without a changes list is written with "changes": null, while a missing history
    // becomes "history": null.
    boost::json::value changes = nullptr;
    if (r.History->Changes) {
      boost::json::array a;
      for (const auto& c : *r.History->Changes) {
        a.push_back(boost::json::object{{"user", CallbackUserJson(c.User)}, {"created", c.Created}});
      }
      changes = std::move(a);
    }
    o["history"] = boost::json::object{{"serverVersion", r.History->ServerVersion}, {"changes", std::move(changes)}};
  } else {
    o["history"] = nullptr;
  }
  // Users and actions each become null when absent and an array when present, even an empty one.
  o["users"] = r.Users ? json::FromStrings(*r.Users) : boost::json::value(nullptr);
  if (r.Actions) {
    boost::json::array a;
    for (const auto& act : *r.Actions) {
      a.push_back(boost::json::object{{"type", act.Type}, {"userid", act.UserID}, {"user", CallbackUserJson(act.User)}});
    }
    o["actions"] = std::move(a);
  } else {
    o["actions"] = nullptr;
  }
  o["lastsave"] = r.LastSave;
  o["notmodified"] = r.NotModified;
  o["forcesavetype"] = r.ForceSaveType;
  o["userdata"] = r.UserData;
  o["filetype"] = r.FileType;
  // The token is never written, and neither is TokenFromHeader nor HasStatus.
  return o;
}

// The code is written as given. The header lists its meanings as 0 handled, 1 refused, 2 a body
// that is not the record, and 3 a handling failure.
boost::json::value ToJson(const OnlyOfficeCallbackResponse& r) { return boost::json::object{{"error", r.Error}}; }

}  // namespace contract
