/*
 * Stores uploaded files in an object store under keys built from a prefix, the user, the UTC day
 * and a random id. The extension in the key comes from the content type, or else from a sanitized
 * file name. Store is the single path for documents and avatars: it checks the store, ensures the
 * bucket, builds the key and uploads. After an avatar is stored, its URL is written into the
 * user's profile, and a failure there does not fail the upload.
 */
#include "service/file_service.hpp"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <utility>

#include "contract/user.hpp"
#include "logger/logger.hpp"
#include "processor/user_processor.hpp"
#include "util/error.hpp"

namespace service {
namespace {

// Longest file-name extension kept. "a.abcdefghijk" (11 characters) yields no extension.
constexpr std::size_t kMaxExtension = 10;

std::string Lower(std::string_view s) {
  std::string out(s);
  // The unsigned char parameter keeps std::tolower defined for bytes above 127.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char ch) { return std::tolower(ch); });
  return out;
}

// Left-pads with zeros up to width; longer values are kept whole. Pad(7, 2) gives "07".
std::string Pad(int v, int width) {
  std::string s = std::to_string(v);
  if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<size_t>(width) - s.size(), '0');
  return s;
}

}  // namespace

std::string UploadExtension(std::string_view fileName, std::string_view contentType) {
  std::string ct = Lower(contentType);
  // The content type wins over the name, so "photo.png" sent as "image/jpeg" is stored as "jpg".
  // The comparison covers the whole string, so "image/png; x=y" falls through to the file name.
  if (ct == "image/jpeg" || ct == "image/jpg") return "jpg";
  if (ct == "image/png") return "png";
  if (ct == "image/webp") return "webp";
  if (ct == "application/pdf") return "pdf";
  // Only '/' separates path elements, so for "dir.v2/readme" the base is "readme", which has no
  // dot and yields no extension.
  size_t slash = fileName.rfind('/');
  std::string_view base = slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
  size_t dot = base.rfind('.');
  if (dot == std::string_view::npos) return "";
  // The client's text goes into the object key and the public URL: only a short run of letters
  // and digits is kept.
  std::string ext = Lower(base.substr(dot + 1));
  // A name ending in "." gives an empty ext, which passes all_of and still returns empty.
  if (ext.size() > kMaxExtension) return "";
  auto plain = [](char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9'); };
  // "Report.PDF" sent as "application/octet-stream" gives "pdf", while "x.tar-gz" gives empty
  // because of the '-'.
  return std::all_of(ext.begin(), ext.end(), plain) ? ext : "";
}

std::string UploadKey(std::string_view prefix, const crypto::Uuid& userID, std::chrono::system_clock::time_point at,
                      const crypto::Uuid& objectID, std::string_view ext) {
  std::time_t t = std::chrono::system_clock::to_time_t(at);
  std::tm tm{};
  // gmtime_r breaks the time down in UTC, so the date folders follow UTC and not the server's
  // local day.
  gmtime_r(&t, &tm);
  // tm_year counts from 1900 and tm_mon from 0, hence the +1900 and the +1, so the first month
  // becomes "01".
  std::string key = std::string(prefix) + "/" + userID.String() + "/" + Pad(tm.tm_year + 1900, 4) + "/" +
                    Pad(tm.tm_mon + 1, 2) + "/" + Pad(tm.tm_mday, 2) + "/" + objectID.String();
  // Without an extension the key ends at the object id, with no trailing dot.
  if (!ext.empty()) key += "." + std::string(ext);
  return key;
}

FileServiceImpl::FileServiceImpl(std::shared_ptr<FileStorage> storage,
                                 std::shared_ptr<processor::UserProcessor> userProcessor, std::string profileBucket,
                                 std::string docBucket, Clock now)
    : storage_(std::move(storage)),
      userProcessor_(std::move(userProcessor)),
      profileBucket_(std::move(profileBucket)),
      docBucket_(std::move(docBucket)),
      now_(now ? std::move(now) : Clock([] { return std::chrono::system_clock::now(); })) {}

handler::FileService::Stored FileServiceImpl::Store(const appctx::Context& ctx, const std::string& bucket,
                                           const std::string& prefix, const crypto::Uuid& userID,
                                           const std::string& fileName, std::string_view content,
                                           const std::string& contentType) {
  // A missing store fails each upload before any bucket or key work.
  if (!storage_) throw util::Error("file storage is not available");
  // The bucket is checked on every upload, not once at construction.
  storage_->EnsureBucket(ctx, bucket);
  // A fresh random id per upload means the same file sent twice lands under two keys. The clock is
  // read once per key.
  std::string key = UploadKey(prefix, userID, now_(), crypto::Uuid::Random(), UploadExtension(fileName, contentType));
  std::string url = storage_->Upload(ctx, bucket, key, content, contentType);
  // The key is returned alongside the URL so callers can refer to the object without parsing the
  // URL.
  return Stored{std::move(url), std::move(key)};
}

handler::FileService::Stored FileServiceImpl::UploadDocument(const appctx::Context& ctx, const crypto::Uuid& userID,
                                                    const std::string& fileName, std::string_view content,
                                                    const std::string& contentType) {
  return Store(ctx, docBucket_, "documents", userID, fileName, content, contentType);
}

std::string FileServiceImpl::UploadProfileAvatar(const appctx::Context& ctx, const crypto::Uuid& userID,
                                                 const std::string& fileName, std::string_view content,
                                                 const std::string& contentType) {
  Stored s = Store(ctx, profileBucket_, "profile", userID, fileName, content, contentType);
  // Without a user processor the avatar is stored and the profile is left as it was.
  if (userProcessor_) {
    contract::UpdateUserProfileRequest req;
    // Only AvatarURL is set, so the update request carries no other profile field.
    req.AvatarURL = s.URL;
    try {
      userProcessor_->UpdateUserProfile(ctx, userID, req);
    } catch (const std::exception& e) {
      // The upload still succeeds: the avatar stays stored and the profile keeps its old URL.
      logger::NewContextLogger(ctx, "FileService::UploadProfileAvatar")
          .Errorf(&e, "FileService::UploadProfileAvatar -> failed to write the avatar URL into the profile");
    }
  }
  // The URL is returned whether or not the profile update succeeded.
  return s.URL;
}

std::shared_ptr<FileServiceImpl> NewFileService(std::shared_ptr<FileStorage> storage,
                                                std::shared_ptr<processor::UserProcessor> userProcessor,
                                                std::string profileBucket, std::string docBucket, Clock now) {
  // Arguments are forwarded unchanged; the null-clock default is applied in the constructor.
  return std::make_shared<FileServiceImpl>(std::move(storage), std::move(userProcessor), std::move(profileBucket),
                                           std::move(docBucket), std::move(now));
}

}  // namespace service
