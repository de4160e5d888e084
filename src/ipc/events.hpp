// Events from the back end to the page. Emitters never hold a lock of ours
// while emitting, and a failed delivery is dropped.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace ql::ipc {

enum class Audience { All, Main };

class EventSink {
 public:
  virtual ~EventSink() = default;
  // `payload_json` is the event's JSON text (null, a number, a string, ...).
  virtual void emit(std::string_view name, std::string payload_json, Audience audience) = 0;
};

// Keeps every event, for tests and the headless runner.
class RecordingEventSink : public EventSink {
 public:
  struct Event {
    std::string name;
    std::string payload;
    Audience audience;
  };
  void emit(std::string_view name, std::string payload_json, Audience audience) override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(name), std::move(payload_json), audience});
  }
  std::vector<Event> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(events_, {});
  }
  size_t count(std::string_view name) const {
    std::lock_guard lock(mutex_);
    size_t n = 0;
    for (const auto& e : events_) n += e.name == name;
    return n;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

}  // namespace ql::ipc
