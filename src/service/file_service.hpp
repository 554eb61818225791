#pragma once
// The upload service: stores avatars and documents in the object store under per-user, per-day
// keys and writes a new avatar's URL into the caller's profile.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "appcontext/context.hpp"
#include "handler/file_handler.hpp"
#include "platform/crypto/uuid.hpp"

namespace processor {
class UserProcessor;
}

namespace service {

// ---- what the service consumes ----

// The object store (filled by client::S3FileClientImpl). Failures throw with the store's text.
class FileStorage {
 public:
  virtual ~FileStorage() = default;
  // Makes sure the bucket exists, creating it when the existence check fails for any reason.
  virtual void EnsureBucket(const appctx::Context& ctx, const std::string& bucket) = 0;
  // Stores the content publicly readable under the key; returns the object's public URL.
  virtual std::string Upload(const appctx::Context& ctx, const std::string& bucket, const std::string& key,
                             std::string_view content, const std::string& contentType) = 0;
};

using Clock = std::function<std::chrono::system_clock::time_point()>;

class FileServiceImpl : public handler::FileService {
 public:
  // storage may be null (the store client could not be created): every upload then fails.
  FileServiceImpl(std::shared_ptr<FileStorage> storage, std::shared_ptr<processor::UserProcessor> userProcessor,
                  std::string profileBucket, std::string docBucket, Clock now);

  Stored UploadDocument(const appctx::Context& ctx, const crypto::Uuid& userID, const std::string& fileName,
                        std::string_view content, const std::string& contentType) override;
  // The profile update that follows a stored avatar never fails the upload; its failure is logged.
  std::string UploadProfileAvatar(const appctx::Context& ctx, const crypto::Uuid& userID, const std::string& fileName,
                                  std::string_view content, const std::string& contentType) override;

 private:
  Stored Store(const appctx::Context& ctx, const std::string& bucket, const std::string& prefix,
               const crypto::Uuid& userID, const std::string& fileName, std::string_view content,
               const std::string& contentType);

  std::shared_ptr<FileStorage> storage_;
  std::shared_ptr<processor::UserProcessor> userProcessor_;
  std::string profileBucket_;
  std::string docBucket_;
  Clock now_;
};

// The extension an upload is stored with: the content type's (from a fixed table, compared whole
// and without regard to case) when it has one, else the lower-cased text after the last "." of
// the file name's last path element when it is 1 to 10 letters a-z and digits; empty otherwise.
std::string UploadExtension(std::string_view fileName, std::string_view contentType);

// "<prefix>/<user id>/<yyyy>/<mm>/<dd>/<uuid>[.<ext>]" with the UTC date of `at`.
std::string UploadKey(std::string_view prefix, const crypto::Uuid& userID, std::chrono::system_clock::time_point at,
                      const crypto::Uuid& objectID, std::string_view ext);

// Buckets "profile" and "documents"; `now` defaults to the system clock.
std::shared_ptr<FileServiceImpl> NewFileService(std::shared_ptr<FileStorage> storage,
                                                std::shared_ptr<processor::UserProcessor> userProcessor,
                                                std::string profileBucket = "profile",
                                                std::string docBucket = "documents", Clock now = nullptr);

}  // namespace service
