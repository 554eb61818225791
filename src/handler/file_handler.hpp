#pragma once
// The upload routes: POST /users/profile/avatar and POST /files/documents (multipart forms whose
// part "file" carries the file).
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "appcontext/context.hpp"
#include "platform/crypto/uuid.hpp"
#include "router/router.hpp"

namespace handler {

// The upload service (filled by service::FileServiceImpl).
class FileService {
 public:
  virtual ~FileService() = default;
  struct Stored {
    std::string URL;
    std::string Key;
  };
  // The public URL and the object key.
  virtual Stored UploadDocument(const appctx::Context& ctx, const crypto::Uuid& userID, const std::string& fileName,
                                std::string_view content, const std::string& contentType) = 0;
  // The public URL.
  virtual std::string UploadProfileAvatar(const appctx::Context& ctx, const crypto::Uuid& userID,
                                          const std::string& fileName, std::string_view content,
                                          const std::string& contentType) = 0;
};

class FileHandlerImpl : public router::FileHandler {
 public:
  static constexpr std::size_t kAvatarLimit = 10u << 20;    // 10 MiB
  static constexpr std::size_t kDocumentLimit = 20u << 20;  // 20 MiB

  explicit FileHandlerImpl(std::shared_ptr<FileService> service) : service_(std::move(service)) {}
  void UploadProfileAvatar(http::Ctx& c) override;
  void UploadDocument(http::Ctx& c) override;

 private:
  std::shared_ptr<FileService> service_;
};

std::shared_ptr<router::FileHandler> NewFileHandler(std::shared_ptr<FileService> service);

}  // namespace handler
