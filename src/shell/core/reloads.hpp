// How often a page whose web process died is loaded again: a page that dies
// again at once would otherwise come back for ever.
#pragma once

#include <chrono>
#include <deque>

namespace ql::shell {

class ReloadBudget {
 public:
  using Clock = std::chrono::steady_clock;

  // At most `reloads` reloads within any `window` of time.
  ReloadBudget(int reloads, Clock::duration window) : reloads_(reloads), window_(window) {}

  // A death at `now`: true when the page may be loaded again (counted),
  // false when it has died too often of late.
  bool allow(Clock::time_point now);

 private:
  int reloads_;
  Clock::duration window_;
  std::deque<Clock::time_point> recent_;
};

}  // namespace ql::shell
