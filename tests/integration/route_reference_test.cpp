// docs/routes.md, the route reference, against the route table the server really registers: every
// route with its method, path and guard. When they differ the test fails and says how to regenerate
// the file; run with TAVRINO_WRITE_ROUTES=1 it writes the file instead.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "app/app.hpp"

namespace {

constexpr const char* kReference = "docs/routes.md";
constexpr const char* kRegenerate = "TAVRINO_WRITE_ROUTES=1 build/it_route_reference_test";

// Guard steps that can be recognised in a route's chain (their operations are never run).
struct LoginStep {
  void operator()(http::Ctx&) const {}
};
struct PermissionStep {
  std::vector<std::string> codes;
  void operator()(http::Ctx&) const {}
};
struct MarkingGuards : router::AuthMiddleware {
  http::HandlerFunc RequireAuth() override { return LoginStep{}; }
  http::HandlerFunc RequirePermissions(std::vector<std::string> codes) override {
    return PermissionStep{std::move(codes)};
  }
};

// "none", "login", or "login, <code> ..." for the guards a route's chain holds.
std::string GuardOf(const http::HandlersChain& chain) {
  std::string out;
  for (const auto& step : chain) {
    if (step.target<LoginStep>() != nullptr) {
      out += out.empty() ? "login" : ", login";
    } else if (const auto* p = step.target<PermissionStep>()) {
      for (const auto& code : p->codes) out += (out.empty() ? "" : ", ") + ("`" + code + "`");
    }
  }
  return out.empty() ? "none" : out;
}

// The reference as generated from the route table of the server's own wiring.
std::string Generate() {
  config::Config cfg;
  app::App app(nullptr);  // building the route table runs no statement
  app.Initialize(cfg);
  router::Router r = app.GetRouter();
  r.authMiddleware = std::make_shared<MarkingGuards>();
  auto engine = r.Init();

  std::ostringstream out;
  out << "# Routes\n\n"
      << "Every route the server registers, in the order of the route table, with its guard: `none` (open),\n"
      << "`login` (a valid bearer token of an active user; 401 otherwise) and permission codes (the caller's\n"
      << "token must carry each; 403 otherwise). Paths are relative to the server's address; `:name` is a\n"
      << "path parameter. `POST /api/v1/auth/refresh` and `GET /api/v1/auth/profile` read the bearer token\n"
      << "themselves (401 without a valid one); the document server's callback checks its signed token when\n"
      << "`onlyoffice.token` is set; `PUT /api/v1/users/:id/password` answers 403 unless `:id` is the\n"
      << "caller's own.\n\n"
      << "Generated from the route table; do not edit by hand. After changing routes, regenerate it from\n"
      << "the repository root with `" << kRegenerate << "` (after a build).\n\n"
      << "| method | path | guard |\n|---|---|---|\n";
  for (const auto& route : engine->Routes()) {
    // A concrete path that reaches the route: every parameter segment gets a value.
    std::string path;
    std::stringstream segments(route.path);
    for (std::string seg; std::getline(segments, seg, '/');) {
      if (seg.empty()) continue;
      path += "/" + ((seg[0] == ':' || seg[0] == '*') ? std::string("0") : seg);
    }
    http::Request req;
    req.method = route.method;
    req.path = path.empty() ? "/" : path;
    req.target = req.path;
    http::Match m = engine->Lookup(req);
    EXPECT_EQ(m.kind, http::Match::Found) << route.method << " " << route.path;
    out << "| " << route.method << " | `" << route.path << "` | "
        << (m.kind == http::Match::Found && m.chain ? GuardOf(*m.chain) : "?") << " |\n";
  }
  return out.str();
}

std::vector<std::string> Lines(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream in(s);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(RouteReference, MatchesTheRouteTable) {
  const std::string generated = Generate();
  const char* write = std::getenv("TAVRINO_WRITE_ROUTES");
  if (write != nullptr && std::string(write) == "1") {
    std::ofstream(kReference, std::ios::binary) << generated;
    GTEST_SKIP() << "wrote " << kReference;
  }
  std::ifstream in(kReference, std::ios::binary);
  std::stringstream stored;
  stored << in.rdbuf();
  if (stored.str() == generated) return;

  auto have = Lines(stored.str());
  auto want = Lines(generated);
  std::set<std::string> have_set(have.begin(), have.end()), want_set(want.begin(), want.end());
  std::string diff;
  for (const auto& l : want) {
    if (!have_set.count(l)) diff += "  missing: " + l + "\n";
  }
  for (const auto& l : have) {
    if (!want_set.count(l)) diff += "  stale:   " + l + "\n";
  }
  ADD_FAILURE() << kReference << " differs from the route table. Regenerate it from the repository root with\n  "
                << kRegenerate << "\nand commit it.\n"
                << (diff.empty() ? "  (the order of the routes changed)\n" : diff);
}

}  // namespace
