#pragma once
// A stand-in for the document server's file service on a loopback port: it serves edited files
// the way the document server hands them to the save callback (GET <base>/files/<name>), with
// answers set per name: a body with status 200, another status, or a redirect. Unknown names
// answer 404. Every request's name is recorded.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/test_env.hpp"

namespace fakes {

class FakeDocumentServer {
 public:
  FakeDocumentServer();
  ~FakeDocumentServer();

  // "http://127.0.0.1:<port>".
  std::string BaseURL() const;
  // The address of a file name.
  std::string FileURL(const std::string& name) const { return BaseURL() + "/files/" + name; }

  // Serves `content` under the name with status 200.
  void Serve(const std::string& name, std::string content);
  // Answers the name with another status (and a short body).
  void Fail(const std::string& name, int status);
  // Answers the name with 302 to `location`.
  void Redirect(const std::string& name, std::string location);

  // Names requested so far, in order.
  std::vector<std::string> Requested() const;

 private:
  struct Reply {
    int status = 200;
    std::string body;
    std::string location;
  };
  mutable std::mutex mu_;
  std::map<std::string, Reply> replies_;
  std::vector<std::string> requested_;
  std::unique_ptr<testenv::TestServer> server_;
};

}  // namespace fakes
