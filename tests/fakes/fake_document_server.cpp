/*
 * Runs a fake file server on a test server with one GET route. The route records each requested
 * name and answers from a reply table. Serve, Fail and Redirect fill that table under the same
 * mutex as the route, so a test can change answers while requests are still arriving. Requested
 * hands back a copy of the names seen so far.
 */
#include "fakes/fake_document_server.hpp"

namespace fakes {

FakeDocumentServer::FakeDocumentServer() {
  auto engine = std::make_unique<http::Engine>();
  engine->GET("/files/:name", [this](http::Ctx& c) {
    std::string name = c.Param("name");
    // A name with no reply set answers 404 with a plain body and an empty location.
    Reply reply{404, "not found", ""};
    {
      std::lock_guard lock(mu_);
      requested_.push_back(name);
      // The name is recorded before the lookup, so names that answer 404 are also listed by
      // Requested.
      if (auto it = replies_.find(name); it != replies_.end()) reply = it->second;
    }
    // The Location header is set only when the reply has a location; Serve and Fail always store
    // an empty one.
    if (!reply.location.empty()) c.res.headers.Set("Location", reply.location);
    c.WriteData(reply.status, "application/octet-stream", reply.body);
  });
  server_ = std::make_unique<testenv::TestServer>(std::move(engine));
}

FakeDocumentServer::~FakeDocumentServer() = default;

std::string FakeDocumentServer::BaseURL() const { return "http://127.0.0.1:" + std::to_string(server_->Port()); }

void FakeDocumentServer::Serve(const std::string& name, std::string content) {
  std::lock_guard lock(mu_);
  replies_[name] = Reply{200, std::move(content), ""};
}

void FakeDocumentServer::Fail(const std::string& name, int status) {
  std::lock_guard lock(mu_);
  replies_[name] = Reply{status, "failure", ""};
}

void FakeDocumentServer::Redirect(const std::string& name, std::string location) {
  std::lock_guard lock(mu_);
  replies_[name] = Reply{302, "", std::move(location)};
}

std::vector<std::string> FakeDocumentServer::Requested() const {
  std::lock_guard lock(mu_);
  return requested_;
}

}  // namespace fakes
