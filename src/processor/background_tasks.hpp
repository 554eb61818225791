#pragma once
// Work that outlives the request that started it (the notification of a new letter's
// recipients). Tasks run on the shared background executor; a graceful shutdown waits for the
// running ones within its deadline and then abandons them.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

namespace processor {

class BackgroundTasks : public std::enable_shared_from_this<BackgroundTasks> {
 public:
  // Starts `fn` on the background executor and returns at once. An exception escaping `fn` is
  // logged and swallowed.
  void Spawn(std::function<void()> fn);
  // Waits until no task is running or the deadline passes. True when idle.
  bool WaitIdle(std::chrono::steady_clock::time_point deadline);
  // Tasks started and not yet finished.
  std::size_t Running() const;

 private:
  void done();

  mutable std::mutex mu_;
  std::condition_variable idle_;
  std::size_t running_ = 0;
};

std::shared_ptr<BackgroundTasks> NewBackgroundTasks();

}  // namespace processor
