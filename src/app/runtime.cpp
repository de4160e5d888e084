/*
 * A mutex-guarded queue feeds a fixed set of threads. The first spawn creates the threads; each
 * then loops in work, taking the oldest task and running it with the mutex released. The same
 * mutex guards the queue, the running count and the stop flag, so both condition variables test a
 * consistent state.
 */
#include "app/runtime.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace ql::app {

Runtime::~Runtime() {
  {
    // Set under the mutex so that a worker between testing its condition and going to sleep can't
    // miss the wake-up.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& t : workers_) t.join();
}

void Runtime::start_locked() {
  // Callers hold mutex_. hardware_concurrency may return 0 when the count is unknown, hence the
  // floor of one worker.
  const unsigned n = size_ > 0 ? size_ : std::max(1u, std::thread::hardware_concurrency());
  workers_.reserve(n);
  for (unsigned i = 0; i < n; ++i) workers_.emplace_back([this] { work(); });
}

void Runtime::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (workers_.empty()) start_locked();
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void Runtime::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return queue_.empty() && running_ == 0; });
}

void Runtime::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, and nothing left to run
    auto task = std::move(queue_.front());
    queue_.pop_front();
    // Counted before the mutex is released, so wait_idle can't see an empty queue and take a task
    // still running for a finished one.
    ++running_;
    lock.unlock();
    try {
      task();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "quiplocker: a background task failed: %s\n", e.what());
    } catch (...) {
      // Anything else must not end the worker (or the program) either.
      std::fprintf(stderr, "quiplocker: a background task failed\n");
    }
    lock.lock();
    --running_;
    if (queue_.empty() && running_ == 0) idle_.notify_all();
  }
}

}  // namespace ql::app
