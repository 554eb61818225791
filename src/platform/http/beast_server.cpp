// The only file that sees Beast: connections, parsing, time-outs, the worker pool and the
// graceful stop. Each I/O thread runs its own io_context; accepted sockets are spread over them.
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <sys/socket.h>
#include <sys/uio.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <ctime>
#include <iostream>
#include <future>
#include <list>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/http/server.hpp"

namespace http {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// "Mon, 02 Jan 2006 15:04:05 GMT", cached per thread for the current second.
const std::string& HttpDate() {
  thread_local std::time_t last = 0;
  thread_local std::string text;
  std::time_t now = std::time(nullptr);
  if (now != last) {
    last = now;
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    text = buf;
  }
  return text;
}

// How long the accept loop rests after running out of descriptors or memory.
constexpr std::chrono::milliseconds kAcceptPause{50};

const char* kBadRequest =
    "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n400 Bad Request";
const char* kHeaderTooLarge =
    "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: "
    "close\r\n\r\n431 Request Header Fields Too Large";
const char* kBodyTooLarge =
    "HTTP/1.1 413 Request Entity Too Large\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: "
    "close\r\n\r\n413 Request Entity Too Large";

const char* kInternalError =
    "HTTP/1.1 500 Internal Server Error\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: "
    "close\r\n\r\n500 Internal Server Error";

// Beast keeps a header's name and value with 16-bit offsets and throws std::length_error for
// anything longer. The request parser refuses such a field instead (431, like an oversized head);
// answers check their own fields against the same bound.
constexpr std::size_t kMaxFieldBytes = kMaxHeaderFieldBytes;
static_assert(kMaxFieldBytes + 2 <= std::numeric_limits<std::uint16_t>::max());

class RequestParser : public bhttp::request_parser<bhttp::string_body> {
  // Called for every header field and every chunked trailer field.
  void on_field_impl(bhttp::field name, beast::string_view name_string, beast::string_view value,
                     beast::error_code& ec) override {
    if (name_string.size() > kMaxFieldBytes || value.size() > kMaxFieldBytes) {
      ec = bhttp::error::header_limit;
      return;
    }
    get().insert(name, name_string, value);
  }
};

bool FieldsFit(const Headers& headers) {
  for (const auto& [k, v] : headers.All()) {
    if (k.size() > kMaxFieldBytes || v.size() > kMaxFieldBytes) return false;
  }
  return true;
}

void LogFault(const ServerOptions& opts, const std::string& line) {
  if (opts.fault_log) return opts.fault_log(line);
  std::cerr << line << std::endl;
}

// Logs a fault (the exception being handled) that escaped a connection's own handling.
void LogConnectionFault(const ServerOptions& opts, std::string_view where, const std::string& remote) {
  std::string what = "unknown exception";
  try {
    throw;
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
  }
  LogFault(opts, "http: " + std::string(where) + " from " + (remote.empty() ? "?" : remote) +
                     " failed, connection closed: " + what);
}

// The project's request from a parsed message; false when the target is refused (400).
bool FillRequest(bhttp::request<bhttp::string_body>& msg, Request& req) {
  req.method = std::string(msg.method_string());
  req.target = std::string(msg.target());
  std::string_view target = req.target;
  if (target.starts_with("http://") || target.starts_with("https://")) {
    auto scheme_end = target.find("://") + 3;
    auto path_start = target.find('/', scheme_end);
    target = path_start == std::string_view::npos ? std::string_view("/") : target.substr(path_start);
  }
  auto q = target.find('?');
  auto decoded = PercentDecode(target.substr(0, q), false);
  if (!decoded) return false;
  // A NUL in the path or the query could only reach the database cut short: refused whole.
  if (decoded->find('\0') != std::string::npos) return false;
  if (q != std::string_view::npos && target.find("%00", q) != std::string_view::npos) return false;
  req.path = std::move(*decoded);
  if (q != std::string_view::npos) req.raw_query = std::string(target.substr(q + 1));
  for (const auto& f : msg) req.headers.Add(std::string(f.name_string()), std::string(f.value()));
  req.body = std::move(msg.body());
  return true;
}

}  // namespace

int ParseRequestBytes(std::string_view raw, Request& out, std::size_t header_limit, std::size_t body_limit) {
  RequestParser parser;
  parser.eager(true);
  parser.header_limit(static_cast<std::uint32_t>(std::min<std::size_t>(header_limit, UINT32_MAX)));
  parser.body_limit(body_limit);
  beast::error_code ec;
  while (!raw.empty() && !parser.is_done()) {
    std::size_t n = parser.put(net::buffer(raw.data(), raw.size()), ec);
    if (ec == bhttp::error::need_more) break;
    if (ec == bhttp::error::header_limit) return 431;
    if (ec == bhttp::error::body_limit) return 413;
    if (ec) return 400;
    if (n == 0) break;
    raw.remove_prefix(n);
  }
  if (!parser.is_done()) {
    parser.put_eof(ec);
    if (ec || !parser.is_done()) return -1;
  }
  auto msg = parser.release();
  return FillRequest(msg, out) ? 0 : 400;
}

class Session;

struct Server::Impl {
  const Engine& engine;
  ServerOptions opts;
  std::vector<std::unique_ptr<net::io_context>> iocs;
  std::vector<net::executor_work_guard<net::io_context::executor_type>> guards;
  std::vector<std::thread> threads;
  std::unique_ptr<net::thread_pool> workers;
  std::optional<tcp::acceptor> acceptor;
  std::optional<net::steady_timer> accept_pause;  // waits out a lack of descriptors
  bool accept_paused = false;                      // logged once until an accept succeeds again
  std::size_t next_ioc = 0;
  std::atomic<bool> stopping{false};

  std::mutex mu;
  std::condition_variable cv;
  std::list<std::weak_ptr<Session>> sessions;
  int active = 0;  // sessions between reading a request and finishing its answer

  Impl(const Engine& e, ServerOptions o) : engine(e), opts(std::move(o)) {}
  void DoAccept();
  void PauseAccepting(const boost::system::error_code& ec);
  void Register(const std::shared_ptr<Session>& s);
  void SetActive(bool on) {
    std::lock_guard lk(mu);
    active += on ? 1 : -1;
    if (active == 0) cv.notify_all();
  }
};

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(Server::Impl& srv, tcp::socket sock) : srv_(srv), stream_(std::move(sock)) {}

  void Start() {
    boost::system::error_code ec;
    auto ep = stream_.socket().remote_endpoint(ec);
    if (!ec) remote_ = ep.address().to_string() + ":" + std::to_string(ep.port());
    stream_.socket().set_option(tcp::no_delay(true), ec);
    // The first request of a connection is bound by the read time-out from accept on.
    ReadHeader(Clock::now() + srv_.opts.read_timeout);
  }

  // Called on the session's executor during shutdown.
  void CloseIfIdle() {
    std::lock_guard lk(idle_mu_);
    if (idle_) Close();
  }

  auto Executor() { return stream_.get_executor(); }

 private:
  void Close() {
    boost::system::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
    stream_.socket().close(ec);
  }

  // Keep-alive: wait for the next request's first bytes under the idle time-out. Runs on the I/O
  // thread or on the worker that answered; the lock keeps the shutdown's CloseIfIdle out meanwhile.
  void WaitIdle() {
    std::lock_guard lk(idle_mu_);
    if (srv_.stopping.load()) return Close();
    if (buffer_.size() > 0) return ReadHeader(Clock::now() + srv_.opts.read_timeout);
    idle_ = true;
    stream_.expires_after(srv_.opts.idle_timeout);
    auto self = shared_from_this();
    stream_.async_read_some(buffer_.prepare(4096), [self](beast::error_code ec, std::size_t n) {
      {
        std::lock_guard lk(self->idle_mu_);
        self->idle_ = false;
      }
      if (ec) return self->Close();
      self->buffer_.commit(n);
      self->Guarded("reading a request", [&] { self->ReadHeader(Clock::now() + self->srv_.opts.read_timeout); });
    });
  }

  void ReadHeader(Clock::time_point deadline) {
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(srv_.opts.header_limit));
    parser_->body_limit(srv_.opts.body_limit);
    read_deadline_ = deadline;
    stream_.expires_at(deadline);
    auto self = shared_from_this();
    bhttp::async_read_header(stream_, buffer_, *parser_, [self](beast::error_code ec, std::size_t) {
      self->Guarded("reading a request", [&] {
        if (ec) return self->OnReadError(ec);
        self->OnHeader();
      });
    });
  }

  void OnHeader() {
    // The write time-out runs from the moment the request head has been read.
    write_deadline_ = Clock::now() + srv_.opts.write_timeout;
    auto& h = parser_->get();
    auto expect = h[bhttp::field::expect];
    if (!parser_->is_done() && beast::iequals(expect, "100-continue")) {
      boost::system::error_code ec;
      net::write(stream_.socket(), net::buffer(std::string_view("HTTP/1.1 100 Continue\r\n\r\n")), ec);
      if (ec) return Close();
    }
    if (parser_->is_done()) return OnRequest();
    auto self = shared_from_this();
    bhttp::async_read(stream_, buffer_, *parser_, [self](beast::error_code ec, std::size_t) {
      self->Guarded("reading a request", [&] {
        if (ec) return self->OnReadError(ec);
        self->OnRequest();
      });
    });
  }

  void OnReadError(beast::error_code ec) {
    if (ec == bhttp::error::end_of_stream || ec == beast::error::timeout || ec == net::error::eof ||
        ec == net::error::connection_reset || ec == net::error::operation_aborted) {
      return Close();
    }
    const char* raw = kBadRequest;
    if (ec == bhttp::error::header_limit) raw = kHeaderTooLarge;
    if (ec == bhttp::error::body_limit) raw = kBodyTooLarge;
    Fail(raw);
  }

  // Sends a fixed answer and closes the connection.
  void Fail(const char* raw) {
    boost::system::error_code wec;
    stream_.expires_after(std::chrono::seconds(5));
    net::write(stream_.socket(), net::buffer(std::string_view(raw)), wec);
    SetActive(false);
    Close();
  }

  // Runs one step of the connection. Nothing thrown may reach the I/O thread: a step that throws
  // is logged once, answered 500 where an answer is still possible, and the connection closed.
  template <class F>
  void Guarded(std::string_view where, F&& step) {
    try {
      step();
    } catch (...) {
      LogConnectionFault(srv_.opts, where, remote_);
      try {
        Fail(kInternalError);
      } catch (...) {
        SetActive(false);
      }
    }
  }

  // Counts the connection as busy between a request read and its answer written.
  void SetActive(bool on) {
    if (active_ == on) return;
    active_ = on;
    srv_.SetActive(on);
  }

  void OnRequest() {
    stream_.expires_never();
    auto msg = parser_->release();
    keep_alive_ = msg.keep_alive();
    head_request_ = msg.method() == bhttp::verb::head;

    auto req = std::make_shared<Request>();
    if (!FillRequest(msg, *req)) {
      boost::system::error_code wec;
      net::write(stream_.socket(), net::buffer(std::string_view(kBadRequest)), wec);
      return Close();
    }
    req->remote_addr = remote_;

    SetActive(true);
    auto match = std::make_shared<Match>(srv_.engine.Lookup(*req));
    auto res = std::make_shared<Response>();
    if (match->inline_ok) {
      srv_.engine.ServeMatch(*match, *req, *res);
      return Write(std::move(res));
    }
    auto self = shared_from_this();
    net::post(*srv_.workers, [self, match, req, res]() mutable {
      try {
        self->srv_.engine.ServeMatch(*match, *req, *res);
      } catch (...) {
        // The recovery step answers panics; this only guards the server itself.
        res->status = 500;
        res->body.clear();
      }
      self->Guarded("answering a request", [&] { self->Write(std::move(res)); });
    });
  }

  void Write(std::shared_ptr<Response> res) {
    // Past the write time-out the answer is not sent at all; the connection is closed.
    if (Clock::now() >= write_deadline_) {
      SetActive(false);
      return Close();
    }
    if (!FieldsFit(res->headers)) {
      LogFault(srv_.opts, "http: an answer to " + (remote_.empty() ? std::string("?") : remote_) +
                              " holds a header field too large to send; answered 500 instead");
      return Fail(kInternalError);
    }
    auto out = std::make_shared<bhttp::response<bhttp::string_body>>();
    out->version(11);
    out->result(static_cast<unsigned>(res->status));
    for (const auto& [k, v] : res->headers.All()) out->insert(k, v);
    if (!out->count(bhttp::field::date)) out->set(bhttp::field::date, HttpDate());
    bool no_body = res->status == 204 || res->status == 304 || (res->status >= 100 && res->status < 200);
    if (!no_body) {
      out->body() = std::move(res->body);
      out->prepare_payload();
      // An answer to HEAD keeps its Content-Length but carries no body.
      if (head_request_) out->body().clear();
    }
    bool keep = keep_alive_ && !srv_.stopping.load();
    out->keep_alive(keep);
    keep_alive_ = keep;

    // The answer goes out from this thread when the socket takes it whole without waiting (a small
    // answer nearly always does), and the connection then waits for its next request from here too:
    // an answer made on a worker needs no trip through the I/O thread. When the socket is full, the
    // I/O thread writes the rest under the write time-out.
    auto sr = std::make_shared<bhttp::response_serializer<bhttp::string_body>>(*out);
    beast::error_code ec;
    if (SendNow(*sr, ec)) return Sent(ec);
    auto self = shared_from_this();
    net::dispatch(Executor(), [self, out, sr] {
      self->Guarded("answering a request", [&] {
        self->stream_.expires_at(self->write_deadline_);
        bhttp::async_write(self->stream_, *sr, [self, out, sr](beast::error_code ec, std::size_t) { self->Sent(ec); });
      });
    });
  }

  void Sent(beast::error_code ec) {
    SetActive(false);
    if (ec || !keep_alive_) return Close();
    WaitIdle();
  }

  // Writes what the socket takes now, without waiting. True when the answer is out whole or writing
  // failed (then `ec` is set); false when the socket is full and the rest must wait.
  bool SendNow(bhttp::response_serializer<bhttp::string_body>& sr, beast::error_code& ec) {
    const int fd = stream_.socket().native_handle();
    while (!sr.is_done()) {
      std::size_t sent = 0;
      sr.next(ec, [&](beast::error_code& err, const auto& buffers) {
        std::array<iovec, 16> iov{};
        std::size_t n = 0;
        for (net::const_buffer b : beast::buffers_range_ref(buffers)) {
          if (n == iov.size()) break;
          iov[n++] = iovec{const_cast<void*>(b.data()), b.size()};
        }
        msghdr msg{};
        msg.msg_iov = iov.data();
        msg.msg_iovlen = n;
        ssize_t r;
        do {
          r = ::sendmsg(fd, &msg, MSG_DONTWAIT | MSG_NOSIGNAL);
        } while (r < 0 && errno == EINTR);
        if (r > 0) {
          sent = static_cast<std::size_t>(r);
        } else if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
          err.assign(errno, boost::system::system_category());
        }
      });
      if (ec) return true;
      if (sent == 0) return false;
      sr.consume(sent);
    }
    return true;
  }

  Server::Impl& srv_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<RequestParser> parser_;
  Clock::time_point read_deadline_, write_deadline_;
  std::string remote_;
  bool keep_alive_ = true;
  bool head_request_ = false;
  std::mutex idle_mu_;  // guards idle_ and the arming of the keep-alive read
  bool idle_ = false;
  bool active_ = false;
};

void Server::Impl::Register(const std::shared_ptr<Session>& s) {
  std::lock_guard lk(mu);
  if (sessions.size() > 256) sessions.remove_if([](const std::weak_ptr<Session>& w) { return w.expired(); });
  sessions.push_back(s);
}

void Server::Impl::DoAccept() {
  auto& ioc = *iocs[next_ioc];
  next_ioc = (next_ioc + 1) % iocs.size();
  try {
    acceptor->async_accept(ioc, [this](beast::error_code ec, tcp::socket sock) {
      if (stopping.load() || !acceptor->is_open()) return;
      if (!ec) {
        accept_paused = false;
        auto s = std::make_shared<Session>(*this, std::move(sock));
        Register(s);
        net::post(s->Executor(), [s] { s->Start(); });
      } else if (ec == net::error::no_descriptors || ec == boost::system::errc::too_many_files_open_in_system ||
                 ec == net::error::no_buffer_space || ec == net::error::no_memory) {
        return PauseAccepting(ec);
      }
      DoAccept();
    });
  } catch (const boost::system::system_error& e) {
    PauseAccepting(e.code());
  }
}

// Out of descriptors or memory: the connection stays in the listen queue, and trying again at once
// would only spin. Accepting pauses briefly (connections that end meanwhile give their descriptors
// back), with one log line until an accept succeeds again.
void Server::Impl::PauseAccepting(const beast::error_code& ec) {
  if (!accept_paused) {
    accept_paused = true;
    LogFault(opts, "http: accept: " + ec.message() + "; pausing new connections briefly");
  }
  if (!accept_pause) accept_pause.emplace(acceptor->get_executor());
  accept_pause->expires_after(kAcceptPause);
  accept_pause->async_wait([this](beast::error_code wec) {
    if (wec || stopping.load() || !acceptor->is_open()) return;
    DoAccept();
  });
}

Server::Server(const Engine& engine, ServerOptions opts) : impl_(std::make_unique<Impl>(engine, std::move(opts))) {
  int n = impl_->opts.io_threads > 0 ? impl_->opts.io_threads : static_cast<int>(std::thread::hardware_concurrency());
  if (n <= 0) n = 2;
  for (int i = 0; i < n; ++i) {
    impl_->iocs.push_back(std::make_unique<net::io_context>(1));
    impl_->guards.push_back(net::make_work_guard(*impl_->iocs.back()));
    // The socket machinery of each context (its descriptors included) is made now, not on the first
    // connection it is given, when the process may have no descriptor to spare.
    tcp::socket warm(*impl_->iocs.back());
  }
  impl_->workers = std::make_unique<net::thread_pool>(static_cast<std::size_t>(impl_->opts.worker_threads));
}

Server::~Server() {
  if (!impl_->threads.empty()) Shutdown(std::chrono::milliseconds(0));
  for (auto& g : impl_->guards) g.reset();
  for (auto& ioc : impl_->iocs) ioc->stop();
  for (auto& t : impl_->threads) {
    if (t.joinable()) t.join();
  }
  impl_->workers->join();
}

void Server::Listen() {
  auto& ioc = *impl_->iocs[0];
  boost::system::error_code ec;
  // No address: every interface, IPv6 and IPv4 on one socket where the host has IPv6.
  const bool any = impl_->opts.address.empty();
  auto addr = any ? net::ip::address(net::ip::address_v6::any()) : net::ip::make_address(impl_->opts.address, ec);
  if (ec) throw std::runtime_error("listen tcp " + impl_->opts.address + ": " + ec.message());
  unsigned long port = 0;
  if (!impl_->opts.port.empty()) {
    try {
      std::size_t pos = 0;
      port = std::stoul(impl_->opts.port, &pos);
      if (pos != impl_->opts.port.size() || port > 65535) throw std::invalid_argument("port");
    } catch (const std::exception&) {
      throw std::runtime_error("listen tcp: address " + impl_->opts.port + ": invalid port");
    }
  }
  auto open = [&](const net::ip::address& a, tcp::acceptor& acc) {
    tcp::endpoint ep(a, static_cast<unsigned short>(port));
    ec.clear();
    acc.open(ep.protocol(), ec);
    if (!ec && a.is_v6() && any) acc.set_option(net::ip::v6_only(false), ec);
    if (!ec) acc.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) acc.bind(ep, ec);
    if (!ec) acc.listen(net::socket_base::max_listen_connections, ec);
  };
  tcp::acceptor acc(ioc);
  open(addr, acc);
  if (ec && any &&
      (ec == net::error::address_family_not_supported || ec == net::error::no_protocol_option ||
       ec == boost::system::errc::address_not_available)) {
    // A host without IPv6: all IPv4 interfaces.
    boost::system::error_code ignored;
    acc.close(ignored);
    open(net::ip::address_v4::any(), acc);
  }
  if (ec) throw std::runtime_error("listen tcp :" + impl_->opts.port + ": bind: " + ec.message());
  impl_->acceptor.emplace(std::move(acc));
}

std::uint16_t Server::Port() const {
  boost::system::error_code ec;
  return impl_->acceptor ? impl_->acceptor->local_endpoint(ec).port() : 0;
}

void Server::Start() {
  impl_->DoAccept();
  for (auto& ioc : impl_->iocs) {
    impl_->threads.emplace_back([p = ioc.get(), &opts = impl_->opts] {
      // Last resort: a handler that throws past its connection's own guard ends only that
      // connection (its operation is dropped), never the process.
      while (true) {
        try {
          p->run();
          return;
        } catch (...) {
          LogConnectionFault(opts, "an I/O handler", "");
        }
      }
    });
  }
}

bool Server::Shutdown(std::chrono::milliseconds deadline) {
  auto until = Clock::now() + deadline;
  if (!impl_->stopping.exchange(true)) {
    // The promise is shared: an I/O thread busier than the wait still finds it alive.
    auto closed = std::make_shared<std::promise<void>>();
    auto done = closed->get_future();
    net::post(impl_->acceptor->get_executor(), [impl = impl_.get(), closed] {
      boost::system::error_code ec;
      impl->acceptor->close(ec);
      if (impl->accept_pause) impl->accept_pause->cancel();
      closed->set_value();
    });
    done.wait_for(std::chrono::seconds(1));
  }
  // Close idle connections now and keep closing those that turn idle until none is active.
  while (true) {
    {
      std::lock_guard lk(impl_->mu);
      for (auto& w : impl_->sessions) {
        if (auto s = w.lock()) net::post(s->Executor(), [s] { s->CloseIfIdle(); });
      }
    }
    std::unique_lock lk(impl_->mu);
    if (impl_->active == 0) return true;
    if (Clock::now() >= until) return false;
    impl_->cv.wait_until(lk, std::min(until, Clock::now() + std::chrono::milliseconds(200)));
    if (impl_->active == 0) return true;
  }
}

void RunDetached(std::function<void()> fn) {
  static net::thread_pool pool(16);
  net::post(pool, std::move(fn));
}

}  // namespace http
