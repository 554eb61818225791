/*
 * Tracks tasks that outlive their request: Spawn counts each one up and runs it on a detached
 * thread, which counts down when done and wakes WaitIdle callers once the count reaches zero.
 */
#include "processor/background_tasks.hpp"

#include "logger/logger.hpp"
#include <thread>

namespace processor {

void BackgroundTasks::Spawn(std::function<void()> fn) {
  {
    std::lock_guard lock(mu_);
    ++running_;
  }
  // The thread keeps this object alive through its own shared pointer, so the object must be owned
  // by a shared_ptr.
  auto self = shared_from_this();
  try {
    // A thread of its own: a slow peer never holds up the executor of the request look-ups.
    std::thread([self, fn = std::move(fn)] {
      try {
        fn();
      } catch (const std::exception& e) {
        logger::NonContext().entry().WithError(e).Error("background task failed");
      } catch (...) {
        logger::NonContext().entry().Error("background task failed");
      }
      self->done();
    }).detach();
  } catch (...) {
    // Undoes the count when the thread could not start, so WaitIdle does not wait for a task that
    // was never started.
    done();
    throw;
  }
}

void BackgroundTasks::done() {
  std::lock_guard lock(mu_);
  if (--running_ == 0) idle_.notify_all();
}

bool BackgroundTasks::WaitIdle(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mu_);
  return idle_.wait_until(lock, deadline, [this] { return running_ == 0; });
}

std::size_t BackgroundTasks::Running() const {
  std::lock_guard lock(mu_);
  return running_;
}

std::shared_ptr<BackgroundTasks> NewBackgroundTasks() { return std::make_shared<BackgroundTasks>(); }

}  // namespace processor
