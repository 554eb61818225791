#pragma once
// The object-store client: S3 requests (path-style, signed with AWS Signature V4) for the bucket
// check and creation and for public-read uploads, and the public URL of a stored object.
#include <memory>
#include <string>
#include <string_view>

#include "config/config.hpp"
#include "service/file_service.hpp"

namespace client {

// The settings the store client reads (filled from the "s3" configuration section).
class FileConfig {
 public:
  virtual ~FileConfig() = default;
  virtual std::string GetAccessKeyID() const = 0;
  virtual std::string GetAccessKeySecret() const = 0;
  virtual std::string GetEndpoint() const = 0;
  virtual std::string GetHostURL() const = 0;
};

// FileConfig over a copy of the configuration section.
std::shared_ptr<FileConfig> FileConfigFrom(const config::S3Config& cfg);

class S3FileClientImpl : public service::FileStorage {
 public:
  // Region used only for signing.
  static constexpr const char* kRegion = "us-east-1";

  explicit S3FileClientImpl(std::shared_ptr<FileConfig> cfg);

  // HEAD on the bucket; on any failure, a bucket creation (no location constraint, no ACL)
  // whose failure is thrown, except a 409 "BucketAlreadyOwnedByYou" or "BucketAlreadyExists"
  // (the bucket is there).
  void EnsureBucket(const appctx::Context& ctx, const std::string& bucket) override;
  // One PUT with the whole content, the content type and the canned ACL "public-read".
  std::string Upload(const appctx::Context& ctx, const std::string& bucket, const std::string& key,
                     std::string_view content, const std::string& contentType) override;
  // host_url + bucket + "/" + key; the empty text for an empty key.
  std::string GetPublicURL(const std::string& bucket, const std::string& key) const;

 private:
  std::shared_ptr<FileConfig> cfg_;
  std::string endpoint_;  // without a trailing "/"
};

// Builds the client; throws when the transfer library cannot be initialised.
std::shared_ptr<S3FileClientImpl> NewFileClient(std::shared_ptr<FileConfig> cfg);

namespace s3detail {

// One signed S3 exchange: the request parts the signer sees, and the answer.
struct Exchange {
  std::string method;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // sent and signed as given
  std::string_view body;
  bool head = false;  // no answer body expected
  // Filled by Perform.
  long status = 0;
  std::string response;
};

// Adds x-amz-content-sha256 (hex SHA-256 of the body), signs with SigV4 for service s3 and
// performs the exchange on an easy handle of its own. Throws util::Error with the transfer
// library's text when the exchange does not complete; never includes the credentials in it.
// `connectTo` (tests only) redirects the connection, as curl's CURLOPT_CONNECT_TO.
void Perform(Exchange& ex, const std::string& accessKeyID, const std::string& secret, const std::string& region,
             const std::string& connectTo = "");

// Lower-case hex SHA-256.
std::string Sha256Hex(std::string_view data);

}  // namespace s3detail

}  // namespace client
