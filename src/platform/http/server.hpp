#pragma once
// The HTTP/1.1 server: one io_context per I/O thread, handlers on a worker pool, time-outs and
// a graceful stop. The Beast code lives behind this interface.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/http/router.hpp"

namespace http {

struct ServerOptions {
  std::string address;  // empty: every interface (IPv6 and IPv4)
  std::string port;  // "" lets the operating system choose
  std::chrono::seconds read_timeout{15};
  std::chrono::seconds write_timeout{15};
  std::chrono::seconds idle_timeout{60};
  std::size_t header_limit = 1 << 20;
  std::size_t body_limit = 64ull << 20;  // handlers cap JSON bodies themselves
  int io_threads = 0;       // 0: one per core
  int worker_threads = 64;
  // Where the server logs its own faults (one line each: a connection ended by one, the accept loop
  // pausing for want of descriptors); standard error when unset.
  std::function<void(const std::string&)> fault_log;
};

class Server {
 public:
  Server(const Engine& engine, ServerOptions opts);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and listens; throws std::runtime_error with the reason on failure.
  void Listen();
  // The bound port (after Listen).
  std::uint16_t Port() const;
  // Serves on background threads until Shutdown (returns at once).
  void Start();
  // Stops accepting, closes idle connections, waits for running requests up to `deadline`.
  // Returns false when the deadline passed with requests still running.
  bool Shutdown(std::chrono::milliseconds deadline);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Reads one request from raw bytes the way a connection does (the same parser, limits and
// target handling). Returns 0 and fills `out` when it is accepted, the status a connection would
// answer with when it is refused (400, 413, 431), or -1 when the bytes end before the request.
int ParseRequestBytes(std::string_view raw, Request& out, std::size_t header_limit = 1 << 20,
                      std::size_t body_limit = 64ull << 20);

// Runs `fn` on the shared background executor used for work inside a request that must not
// wait on the request worker pool (parallel look-ups). Returns immediately.
void RunDetached(std::function<void()> fn);

}  // namespace http
