// The asynchronous runtime: a pool of workers (one per logical processor
// unless told how many), started on first use. Tasks are never cancelled; the destructor lets the
// queued ones finish.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ql::app {

class Runtime {
 public:
  // `workers`: 0 for one per logical processor.
  explicit Runtime(unsigned workers = 0) : size_(workers) {}
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  ~Runtime();

  void spawn(std::function<void()> task);
  // Blocks until every task spawned so far has finished (tests, tools).
  void wait_idle();

 private:
  void start_locked();
  void work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> workers_;
  unsigned size_;
  std::size_t running_ = 0;
  bool stopping_ = false;
};

}  // namespace ql::app
