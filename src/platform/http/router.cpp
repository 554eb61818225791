/*
 * Maps a request's method and path to a chain of handlers and runs it. Routes live in one segment
 * tree per method, built by AddRoute from paths that groups join to their base. Each route's chain
 * is owned by the engine and pointed to from the route's final node. Lookup matches segment by
 * segment, trying literals before parameters. When nothing matches but the same path with or
 * without a trailing slash does, it yields a redirect built from X-Forwarded-Prefix and the
 * escaped path. ServeMatch then writes that redirect, or runs the route's chain or the no-route
 * chain through a fresh Ctx.
 */
#include "platform/http/router.hpp"

#include <map>
#include <stdexcept>

namespace http {

namespace {

// Drops one leading slash and splits on each '/', keeping empty segments: "/" gives [""] and "/a/"
// gives ["a",""], so a trailing slash makes a distinct route.
std::vector<std::string_view> SplitPath(std::string_view path) {
  std::vector<std::string_view> segs;
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  while (true) {
    std::size_t slash = path.find('/');
    segs.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return segs;
}

// Leaves exactly one slash at the seam: ("/", "/users") gives "/users" and ("/api", "x") gives
// "/api/x"; an empty rel returns base unchanged.
std::string JoinPaths(std::string_view base, std::string_view rel) {
  if (rel.empty()) return std::string(base);
  std::string out(base);
  if (!out.empty() && out.back() == '/' && rel.front() == '/') out.pop_back();
  if ((out.empty() || out.back() != '/') && rel.front() != '/') out.push_back('/');
  out += rel;
  return out;
}

// One path position, with literal children keyed by exact text and at most one parameter child,
// whose name all routes through it share. chain is set on the node where a route ends.
struct Node {
  std::map<std::string, std::unique_ptr<Node>, std::less<>> literals;
  std::string param_name;
  std::unique_ptr<Node> param;
  const HandlersChain* chain = nullptr;
  bool inline_ok = false;
};

// Depth-first: a literal segment is tried before a parameter at the same position.
const Node* MatchNode(const Node* n, const std::vector<std::string_view>& segs, std::size_t i,
                      std::vector<std::pair<std::string, std::string>>& params) {
  if (i == segs.size()) return n->chain != nullptr ? n : nullptr;
  if (auto it = n->literals.find(segs[i]); it != n->literals.end()) {
    if (const Node* m = MatchNode(it->second.get(), segs, i + 1, params)) return m;
  }
  // A parameter never matches an empty segment. Its value is recorded before descending and
  // removed if that branch fails, so params ends up holding only the successful path.
  if (n->param && !segs[i].empty()) {
    params.emplace_back(n->param_name, std::string(segs[i]));
    if (const Node* m = MatchNode(n->param.get(), segs, i + 1, params)) return m;
    params.pop_back();
  }
  return nullptr;
}

std::string HtmlEscape(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&#34;"; break;
      case '\'': out += "&#39;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// Percent-encodes a decoded path for a Location header: letters, digits, "-._~" and
// "$&+,/:;=@" stay, every other byte (blanks, controls, "?", "%", non-ASCII) becomes %XX.
std::string EscapePath(std::string_view p) {
  // Example: a blank (0x20) becomes %20, with the high and low nibble each picking one hex digit.
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(p.size());
  for (char ch : p) {
    auto c = static_cast<unsigned char>(ch);
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!keep) {
      switch (c) {
        case '-': case '.': case '_': case '~': case '$': case '&': case '+': case ',':
        case '/': case ':': case ';': case '=': case '@':
          keep = true;
          break;
        default:
          break;
      }
    }
    if (keep) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

bool IsPrefixChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '-';
}

// Lexical path cleaning: collapses slashes, drops "." and resolves "..".
std::string CleanPath(std::string_view p) {
  // Example: "/a//b/./../c" gives "/a/c". At the root of a rooted path ".." is dropped, while
  // leading ".." segments of a relative path are kept.
  if (p.empty()) return ".";
  bool rooted = p.front() == '/';
  std::vector<std::string_view> out;
  for (auto seg : SplitPath(p)) {
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") {
      if (!out.empty() && out.back() != "..") out.pop_back();
      else if (!rooted) out.push_back(seg);
      continue;
    }
    out.push_back(seg);
  }
  std::string r = rooted ? "/" : "";
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i > 0) r += '/';
    r += out[i];
  }
  if (r.empty()) return ".";
  return r;
}

// An absent or empty header cleans to "." and gives no prefix. Otherwise only characters allowed
// by IsPrefixChar are kept, repeated slashes are merged and trailing slashes removed, so
// "/api/v1/" gives "/api/v1".
std::string ForwardedPrefix(const Request& req) {
  std::string raw = req.headers.Get("X-Forwarded-Prefix");
  std::string cleaned = CleanPath(raw);
  if (cleaned == ".") return {};
  std::string safe;
  for (char c : cleaned) {
    if (!IsPrefixChar(c)) continue;
    if (c == '/' && !safe.empty() && safe.back() == '/') continue;
    safe.push_back(c);
  }
  while (!safe.empty() && safe.back() == '/') safe.pop_back();
  return safe;
}

}  // namespace

struct Engine::Impl {
  std::map<std::string, std::unique_ptr<Node>, std::less<>> trees;
  std::vector<std::unique_ptr<HandlersChain>> chains;
  std::vector<RouteInfo> routes;
  HandlersChain globals;
  HandlersChain no_route;  // globals + the 404 answer
  const Node* Find(std::string_view method, std::string_view path,
                   std::vector<std::pair<std::string, std::string>>& params) const {
    auto it = trees.find(method);
    if (it == trees.end()) return nullptr;
    return MatchNode(it->second.get(), SplitPath(path), 0, params);
  }
};

// The subgroup copies this group's steps now, so steps added to the parent later never reach it;
// routes likewise copy handlers_ when registered.
RouterGroup RouterGroup::Group(std::string_view path, HandlersChain steps) const {
  HandlersChain chain = handlers_;
  for (auto& s : steps) chain.push_back(std::move(s));
  return RouterGroup(engine_, JoinPaths(base_, path), std::move(chain));
}

void RouterGroup::Handle(std::string_view method, std::string_view path, HandlerFunc h) {
  HandlersChain chain = handlers_;
  chain.push_back(std::move(h));
  engine_->AddRoute(method, JoinPaths(base_, path), std::move(chain), false);
}

void RouterGroup::HandleChain(std::string_view method, std::string_view path, HandlersChain steps) {
  HandlersChain chain = handlers_;
  for (auto& s : steps) chain.push_back(std::move(s));
  engine_->AddRoute(method, JoinPaths(base_, path), std::move(chain), false);
}

void RouterGroup::HandleInline(std::string_view method, std::string_view path, HandlerFunc h) {
  HandlersChain chain = handlers_;
  chain.push_back(std::move(h));
  engine_->AddRoute(method, JoinPaths(base_, path), std::move(chain), true);
}

// no_route ends with this step, which writes the plain 404 only if no earlier step wrote an answer
// or changed the status ServeMatch set.
Engine::Engine() : RouterGroup(this, "/", {}), impl_(std::make_unique<Impl>()) {
  impl_->no_route.push_back([](Ctx& c) {
    if (!c.res.written && c.res.status == 404) {
      c.res.headers.Set("Content-Type", "text/plain");
      c.res.body = "404 page not found";
      c.res.written = true;
    }
  });
}

Engine::~Engine() = default;

void Engine::UseGlobal(HandlerFunc step) {
  impl_->globals.push_back(step);
  // Inserted before the last element so the globals run before the 404 step. The step is also
  // added to the engine's own steps, so only routes and groups created afterwards include it.
  impl_->no_route.insert(impl_->no_route.end() - 1, step);
  handlers_.push_back(std::move(step));
}

void Engine::AddRoute(std::string_view method, std::string path, HandlersChain chain, bool inline_ok) {
  auto& root = impl_->trees[std::string(method)];
  if (!root) root = std::make_unique<Node>();
  Node* n = root.get();
  for (auto seg : SplitPath(path)) {
    if (!seg.empty() && seg.front() == ':') {
      std::string name(seg.substr(1));
      // Segments starting with ':' share the node's single parameter child, and a second name at
      // the same position throws.
      if (!n->param) {
        n->param = std::make_unique<Node>();
        n->param_name = name;
      } else if (n->param_name != name) {
        throw std::logic_error("conflicting parameter names at " + path);
      }
      n = n->param.get();
    } else {
      auto& child = n->literals[std::string(seg)];
      if (!child) child = std::make_unique<Node>();
      n = child.get();
    }
  }
  // Chains are owned by impl_->chains through unique_ptr, so the raw pointer kept in the node and
  // copied into a Match stays valid while the engine lives.
  if (n->chain != nullptr) throw std::logic_error("duplicate route " + std::string(method) + " " + path);
  impl_->chains.push_back(std::make_unique<HandlersChain>(std::move(chain)));
  n->chain = impl_->chains.back().get();
  n->inline_ok = inline_ok;
  impl_->routes.push_back(RouteInfo{std::string(method), std::move(path)});
}

std::vector<RouteInfo> Engine::Routes() const { return impl_->routes; }

Match Engine::Lookup(const Request& req) const {
  Match m;
  if (const Node* n = impl_->Find(req.method, req.path, m.params)) {
    m.kind = Match::Found;
    m.chain = n->chain;
    m.inline_ok = n->inline_ok;
    return m;
  }
  m.params.clear();
  // Tries the path with its trailing slash removed or added, so "/users/" is checked as "/users";
  // "/" and CONNECT requests are never redirected.
  if (req.method != "CONNECT" && req.path != "/" && !req.path.empty()) {
    std::string alt = req.path.back() == '/' ? req.path.substr(0, req.path.size() - 1) : req.path + "/";
    std::vector<std::pair<std::string, std::string>> ignored;
    if (!alt.empty() && impl_->Find(req.method, alt, ignored) != nullptr) {
      m.kind = Match::Redirect;
      m.redirect_status = req.method == "GET" ? 301 : 307;
      // The location is the cleaned forwarded prefix, then the percent-escaped alternative path,
      // then the raw query unchanged.
      m.redirect_location = ForwardedPrefix(req) + EscapePath(alt);
      if (!req.raw_query.empty()) m.redirect_location += "?" + req.raw_query;
      m.inline_ok = true;
      return m;
    }
  }
  m.kind = Match::NotFound;
  m.inline_ok = false;
  return m;
}

void Engine::ServeMatch(const Match& m, Request& req, Response& res) const {
  if (m.kind == Match::Redirect) {
    // kMaxHeaderFieldBytes bounds a header value, so an over-long location answers 414 instead of
    // a redirect.
    if (m.redirect_location.size() > kMaxHeaderFieldBytes) {
      // The Location would not fit in a header field: the request's target is too long.
      res.status = 414;
      res.headers.Set("Content-Type", "text/plain; charset=utf-8");
      res.body = "414 Request URI Too Long";
      res.written = true;
      return;
    }
    res.status = m.redirect_status;
    res.headers.Set("Location", m.redirect_location);
    // Only GET gets an HTML body, with the location escaped for the attribute and the reason
    // phrase as the link text.
    if (req.method == "GET") {
      res.headers.Set("Content-Type", "text/html; charset=utf-8");
      res.body = "<a href=\"" + HtmlEscape(m.redirect_location) + "\">" + std::string(StatusText(m.redirect_status)) + "</a>.\n\n";
    }
    res.written = true;
    return;
  }
  Ctx c(req, res);
  c.context = appctx::Context().WithStore(std::make_shared<appctx::KeyStore>());
  if (m.kind == Match::Found) {
    c.params = m.params;
    c.SetChain(m.chain);
  } else {
    // The status is set before the chain runs so the final 404 step can tell whether a global step
    // changed it.
    res.status = 404;
    c.SetChain(&impl_->no_route);
  }
  c.Next();
}

void Engine::Serve(Request& req, Response& res) const { ServeMatch(Lookup(req), req, res); }

}  // namespace http
