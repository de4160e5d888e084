/*
 * Holds the times of granted reloads, oldest first; a refusal is not recorded or counted.
 */
#include "shell/core/reloads.hpp"

namespace ql::shell {

bool ReloadBudget::allow(Clock::time_point now) {
  while (!recent_.empty() && now - recent_.front() >= window_) recent_.pop_front();
  if (static_cast<int>(recent_.size()) >= reloads_) return false;
  recent_.push_back(now);
  return true;
}

}  // namespace ql::shell
