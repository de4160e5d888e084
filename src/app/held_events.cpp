/*
 * Queues events for the main page by name until it listens, then forwards them to the inner sink.
 * The mutex guards the names and the queue, and is released before inner_ is called.
 */
#include "app/held_events.hpp"

#include <vector>

namespace ql::app {

void HoldingEventSink::emit(std::string_view name, std::string payload_json,
                            ipc::Audience audience) {
  if (audience == ipc::Audience::Main) {
    std::lock_guard lock(mutex_);
    // The limit of 64 is shared by all names, so a 65th event pushes out the oldest, whatever its
    // name.
    if (!listened_.contains(name)) {
      // Oldest first out when nobody ever listens.
      if (held_.size() == kMaxHeld) held_.pop_front();
      held_.push_back({std::string(name), std::move(payload_json)});
      return;
    }
  }
  inner_.emit(name, std::move(payload_json), audience);
}

void HoldingEventSink::listening(std::string_view window, std::string_view name) {
  if (window != "main") return;
  std::vector<Held> due;
  {
    std::lock_guard lock(mutex_);
    listened_.insert(std::string(name));
    for (auto it = held_.begin(); it != held_.end();) {
      if (it->name == name) {
        due.push_back(std::move(*it));
        it = held_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& e : due) inner_.emit(e.name, std::move(e.payload), ipc::Audience::Main);
}

void HoldingEventSink::reset(std::string_view window) {
  if (window != "main") return;
  std::lock_guard lock(mutex_);
  // held_ is kept, so waiting events reach the reloaded page once it listens.
  listened_.clear();
}

}  // namespace ql::app
