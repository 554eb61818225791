/*
 * Uploads files to an S3-compatible object store through libcurl, which also signs each request
 * with AWS Signature Version 4. Perform is the single place where a request is sent: it adds the
 * payload-hash header, sets the method and the body callbacks, and fills in the exchange's status
 * and response. S3FileClientImpl builds path-style URLs (endpoint/bucket/key). EnsureBucket checks
 * a bucket with HEAD and creates it with PUT; Upload stores an object and returns its public URL.
 * Transport errors and answers outside 2xx become util::Error texts that name the operation.
 */
#include "client/s3_file_client.hpp"

#include <curl/curl.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

#include "util/error.hpp"

namespace client {
namespace {

class SectionFileConfig : public FileConfig {
 public:
  // Holds its own copy of the S3 section and forwards each getter to it.
  explicit SectionFileConfig(config::S3Config cfg) : cfg_(std::move(cfg)) {}
  std::string GetAccessKeyID() const override { return cfg_.GetAccessKeyID(); }
  std::string GetAccessKeySecret() const override { return cfg_.GetAccessKeySecret(); }
  std::string GetEndpoint() const override { return cfg_.GetEndpoint(); }
  std::string GetHostURL() const override { return cfg_.GetHostURL(); }

 private:
  config::S3Config cfg_;
};

void GlobalInit() {
  static std::once_flag once;
  static CURLcode rc = CURLE_OK;
  // curl_global_init runs once per process even when several threads create clients. Its result is
  // kept, so every later call throws the same failure again.
  std::call_once(once, [] { rc = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (rc != CURLE_OK) throw util::Error(std::string("curl_global_init: ") + curl_easy_strerror(rc));
}

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

size_t OnBody(char* data, size_t size, size_t n, void* user) {
  static_cast<std::string*>(user)->append(data, size * n);
  // Returning the full count tells curl the data was taken; any other value aborts the transfer.
  return size * n;
}

size_t OnRead(char* out, size_t size, size_t n, void* user) {
  auto* rest = static_cast<std::string_view*>(user);
  // Copies at most curl's buffer size and advances the view; once the view is empty, returning 0
  // ends the upload.
  size_t take = std::min(rest->size(), size * n);
  std::memcpy(out, rest->data(), take);
  rest->remove_prefix(take);
  return take;
}

// Every character but the unreserved ones and "/" percent-encoded.
std::string EscapePath(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char ch : s) {
    if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-' || ch == '_' ||
        ch == '.' || ch == '~' || ch == '/') {
      out += static_cast<char>(ch);
    } else {
      out += '%';
      // High nibble first, then low nibble. Example: a space (0x20) becomes "%20".
      out += hex[ch >> 4];
      out += hex[ch & 15];
    }
  }
  return out;
}

// The text of an XML element (first occurrence), empty when absent.
std::string XmlElement(const std::string& doc, const std::string& name) {
  size_t b = doc.find("<" + name + ">");
  if (b == std::string::npos) return "";
  // Skips "<", the name and ">": for "Code" that is 6 characters.
  b += name.size() + 2;
  size_t e = doc.find("</" + name + ">", b);
  return e == std::string::npos ? "" : doc.substr(b, e - b);
}

// The failure of an answered request: status and, when the store sent an error document, its
// code and message.
util::Error StatusError(const std::string& operation, const s3detail::Exchange& ex) {
  std::string text = "operation error S3: " + operation + ", https response error StatusCode: " +
                     std::to_string(ex.status);
  std::string code = XmlElement(ex.response, "Code");
  // Message is read only when a Code element exists; answers without an error document give the
  // status alone.
  if (!code.empty()) text += ", api error " + code + ": " + XmlElement(ex.response, "Message");
  return util::Error(text);
}

bool IsSuccess(long status) { return status >= 200 && status < 300; }

}  // namespace

std::shared_ptr<FileConfig> FileConfigFrom(const config::S3Config& cfg) {
  return std::make_shared<SectionFileConfig>(cfg);
}

namespace s3detail {

std::string Sha256Hex(std::string_view data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // EVP_Digest returns 1 on success. For SHA-256, len becomes 32, so the result is 64 lowercase
  // hex digits.
  if (EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr) != 1) {
    throw util::Error("sha256 failed");
  }
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    out += hex[md[i] >> 4];
    out += hex[md[i] & 15];
  }
  return out;
}

void Perform(Exchange& ex, const std::string& accessKeyID, const std::string& secret, const std::string& region,
             const std::string& connectTo) {
  GlobalInit();
  std::unique_ptr<CURL, EasyDeleter> h(curl_easy_init());
  if (!h) throw util::Error("unable to create a transfer handle");
  CURL* c = h.get();
  char errbuf[CURL_ERROR_SIZE];
  errbuf[0] = '\0';

  std::unique_ptr<curl_slist, ListDeleter> headers;
  auto add = [&](const std::string& line) {
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    if (!next) throw util::Error("out of memory building request headers");
    // curl_slist_append returns the list head, often the pointer already held. Releasing first
    // keeps reset from freeing the list it is about to own again.
    headers.release();
    headers.reset(next);
  };
  for (const auto& [name, value] : ex.headers) add(name + ": " + value);
  // The payload hash is added for every request, including the empty bodies of HEAD and bucket
  // creation, and curl signs it along with the other headers.
  add("x-amz-content-sha256: " + Sha256Hex(ex.body));

  std::unique_ptr<curl_slist, ListDeleter> connect;
  if (!connectTo.empty()) connect.reset(curl_slist_append(nullptr, connectTo.c_str()));

  std::string_view pending = ex.body;
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  // NOSIGNAL keeps curl from using signals for its time-outs, which matters with many threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_URL, ex.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are not followed: a 3xx answer reaches the caller as a status outside 200–299.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_USERNAME, accessKeyID.c_str());
  curl_easy_setopt(c, CURLOPT_PASSWORD, secret.c_str());
  std::string sigv4 = "aws:amz:" + region + ":s3";
  // With AWS_SIGV4, curl uses the user name as the access key ID and the password as the secret;
  // the provider text carries the region and the s3 service.
  curl_easy_setopt(c, CURLOPT_AWS_SIGV4, sigv4.c_str());
  if (ex.head) {
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else {
    if (ex.method == "PUT") {
      // An upload (not form data): no Content-Type of curl's own, so only the given headers are
      // signed and sent.
      curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
      curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(ex.body.size()));
      curl_easy_setopt(c, CURLOPT_READFUNCTION, &OnRead);
      curl_easy_setopt(c, CURLOPT_READDATA, &pending);
    } else if (ex.method != "GET") {
      curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, ex.method.c_str());
    }
  }
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  if (connect) curl_easy_setopt(c, CURLOPT_CONNECT_TO, connect.get());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &ex.response);

  CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) {
    throw util::Error(std::string(errbuf[0] != '\0' ? errbuf : curl_easy_strerror(rc)));
  }
  // HTTP error statuses are not thrown here; they are left in ex.status for the caller to judge.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &ex.status);
}

}  // namespace s3detail

S3FileClientImpl::S3FileClientImpl(std::shared_ptr<FileConfig> cfg) : cfg_(std::move(cfg)) {
  endpoint_ = cfg_->GetEndpoint();
  while (!endpoint_.empty() && endpoint_.back() == '/') endpoint_.pop_back();
}

void S3FileClientImpl::EnsureBucket(const appctx::Context&, const std::string& bucket) {
  std::string url = endpoint_ + "/" + EscapePath(bucket);
  try {
    s3detail::Exchange head;
    head.method = "HEAD";
    head.url = url;
    head.head = true;
    // Every request is signed for the fixed region kRegion.
    s3detail::Perform(head, cfg_->GetAccessKeyID(), cfg_->GetAccessKeySecret(), kRegion);
    if (IsSuccess(head.status)) return;
  } catch (const util::Error&) {
    // Any failure of the check leads to the creation below.
  }
  s3detail::Exchange create;
  create.method = "PUT";
  create.url = url;
  try {
    s3detail::Perform(create, cfg_->GetAccessKeyID(), cfg_->GetAccessKeySecret(), kRegion);
  } catch (const util::Error& e) {
    // A transport failure during creation is rethrown with the operation name; a failure of the
    // HEAD check never is.
    throw util::Error("operation error S3: CreateBucket, " + std::string(e.what()));
  }
  if (IsSuccess(create.status)) return;
  // Another upload created the bucket between the check and the creation: it is there, go on.
  if (create.status == 409) {
    std::string code = XmlElement(create.response, "Code");
    // Any other 409 code falls through and throws.
    if (code == "BucketAlreadyOwnedByYou" || code == "BucketAlreadyExists") return;
  }
  throw StatusError("CreateBucket", create);
}

std::string S3FileClientImpl::Upload(const appctx::Context&, const std::string& bucket, const std::string& key,
                                     std::string_view content, const std::string& contentType) {
  s3detail::Exchange put;
  put.method = "PUT";
  put.url = endpoint_ + "/" + EscapePath(bucket) + "/" + EscapePath(key);
  if (!contentType.empty()) put.headers.emplace_back("Content-Type", contentType);
  // Each object is stored with a public-read ACL, which is what lets the URL returned below be
  // fetched without credentials.
  put.headers.emplace_back("x-amz-acl", "public-read");
  put.body = content;
  try {
    s3detail::Perform(put, cfg_->GetAccessKeyID(), cfg_->GetAccessKeySecret(), kRegion);
  } catch (const util::Error& e) {
    throw util::Error("operation error S3: PutObject, " + std::string(e.what()));
  }
  if (!IsSuccess(put.status)) throw StatusError("PutObject", put);
  return GetPublicURL(bucket, key);
}

std::string S3FileClientImpl::GetPublicURL(const std::string& bucket, const std::string& key) const {
  if (key.empty()) return "";
  // The host URL is joined with no separator, so it must end with "/" to give host/bucket/key.
  return cfg_->GetHostURL() + bucket + "/" + key;
}

std::shared_ptr<S3FileClientImpl> NewFileClient(std::shared_ptr<FileConfig> cfg) {
  // Running GlobalInit here makes a failing libcurl setup surface when the client is created
  // rather than on the first upload.
  GlobalInit();
  return std::make_shared<S3FileClientImpl>(std::move(cfg));
}

}  // namespace client
