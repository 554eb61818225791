#pragma once
// The route engine: per-method route trees, literal segments before parameters, trailing-slash
// redirects, the no-route answer after the global steps, route groups with their own steps.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/request.hpp"

namespace http {

class Engine;

class RouterGroup {
 public:
  RouterGroup(Engine* engine, std::string base, HandlersChain handlers)
      : engine_(engine), base_(std::move(base)), handlers_(std::move(handlers)) {}
  // A subgroup: path appended to this group's, steps appended after this group's.
  RouterGroup Group(std::string_view path, HandlersChain steps = {}) const;
  void Use(HandlerFunc step) { handlers_.push_back(std::move(step)); }

  void Handle(std::string_view method, std::string_view path, HandlerFunc h);
  void GET(std::string_view path, HandlerFunc h) { Handle("GET", path, std::move(h)); }
  void POST(std::string_view path, HandlerFunc h) { Handle("POST", path, std::move(h)); }
  void PUT(std::string_view path, HandlerFunc h) { Handle("PUT", path, std::move(h)); }
  void DELETE(std::string_view path, HandlerFunc h) { Handle("DELETE", path, std::move(h)); }
  // A route with steps of its own before the operation (the last element).
  void HandleChain(std::string_view method, std::string_view path, HandlersChain steps);
  // Routes registered with Inline run on the I/O thread (they must not block); all others run
  // on the worker pool.
  void HandleInline(std::string_view method, std::string_view path, HandlerFunc h);

  const std::string& BasePath() const { return base_; }

 protected:
  Engine* engine_;
  std::string base_;
  HandlersChain handlers_;
};

struct RouteInfo {
  std::string method, path;
};

// Outcome of looking a request up, decided before any step runs.
struct Match {
  enum Kind { Found, Redirect, NotFound } kind = NotFound;
  const HandlersChain* chain = nullptr;  // Found: the route's whole chain
  std::vector<std::pair<std::string, std::string>> params;
  std::string redirect_location;  // Redirect: the location
  int redirect_status = 0;        // 301 or 307
  bool inline_ok = false;         // the route may run on the I/O thread
};

class Engine : public RouterGroup {
 public:
  Engine();
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Global steps: run before every route's own chain and before the no-route answer.
  void UseGlobal(HandlerFunc step);

  Match Lookup(const Request& req) const;
  // Runs a whole request: lookup, redirect, route chain or the no-route chain.
  void Serve(Request& req, Response& res) const;
  // Runs a request whose lookup was already made (by the server, to choose a thread).
  void ServeMatch(const Match& m, Request& req, Response& res) const;

  std::vector<RouteInfo> Routes() const;

  // internal
  void AddRoute(std::string_view method, std::string path, HandlersChain chain, bool inline_ok);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace http
