// Request signing of the object-store client checked against the published Signature V4 example
// for S3 (GET /test.txt with a Range header): the Authorization header that goes on the wire
// must carry the published signature.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "client/s3_file_client.hpp"
#include "util/error.hpp"

namespace {

// A one-shot loopback listener that records the request head and answers 200.
class Capture {
 public:
  Capture() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 1);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      char buf[4096];
      while (head_.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::read(c, buf, sizeof buf);
        if (n <= 0) break;
        head_.append(buf, static_cast<size_t>(n));
      }
      const char* answer = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      (void)!::write(c, answer, std::char_traits<char>::length(answer));
      ::close(c);
    });
  }
  ~Capture() {
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }
  int Port() const { return port_; }
  // Value of a header of the captured request (names compared as given, lower-case).
  std::string Header(const std::string& name) {
    if (thread_.joinable()) thread_.join();
    std::string lower = head_;
    for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    size_t at = lower.find("\r\n" + name + ":");
    if (at == std::string::npos) return "";
    size_t b = at + name.size() + 3;
    while (b < head_.size() && head_[b] == ' ') ++b;
    return head_.substr(b, head_.find("\r\n", b) - b);
  }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::string head_;
};

TEST(S3Signing, PublishedGetObjectExample) {
  Capture cap;
  client::s3detail::Exchange ex;
  ex.method = "GET";
  ex.url = "http://examplebucket.s3.amazonaws.com/test.txt";
  ex.headers = {{"Range", "bytes=0-9"}, {"x-amz-date", "20130524T000000Z"}};
  client::s3detail::Perform(ex, "AKIAIOSFODNN7EXAMPLE", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY", "us-east-1",
                            "examplebucket.s3.amazonaws.com:80:127.0.0.1:" + std::to_string(cap.Port()));
  EXPECT_EQ(ex.status, 200);
  EXPECT_EQ(cap.Header("x-amz-content-sha256"), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(cap.Header("authorization"),
            "AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request, "
            "SignedHeaders=host;range;x-amz-content-sha256;x-amz-date, "
            "Signature=f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41");
}

TEST(S3Signing, TransportErrorsNeverCarryTheSecret) {
  client::s3detail::Exchange ex;
  ex.method = "HEAD";
  ex.head = true;
  ex.url = "http://127.0.0.1:1/bucket";
  try {
    client::s3detail::Perform(ex, "KEYID-VISIBLE", "TOP-SECRET-VALUE", "us-east-1");
    FAIL() << "expected a transport failure";
  } catch (const util::Error& e) {
    EXPECT_EQ(std::string(e.what()).find("TOP-SECRET-VALUE"), std::string::npos) << e.what();
  }
}

}  // namespace
