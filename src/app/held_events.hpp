// Events for the main page wait until the page listens to them: a link
// handled at start-up fires before the page has loaded, and an event sent
// then would be lost.
#pragma once

#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "ipc/events.hpp"

namespace ql::app {

class HoldingEventSink : public ipc::EventSink {
 public:
  explicit HoldingEventSink(ipc::EventSink& inner) : inner_(inner) {}
  // Events to every window pass at once; an event for main waits until
  // main listens to its name.
  void emit(std::string_view name, std::string payload_json, ipc::Audience audience) override;
  // The page in `window` has registered a listener for `name`: what waited
  // for it goes out now, in order.
  void listening(std::string_view window, std::string_view name);
  // The page was reloaded: its listeners are gone.
  void reset(std::string_view window);

  static constexpr std::size_t kMaxHeld = 64;

 private:
  struct Held {
    std::string name, payload;
  };
  ipc::EventSink& inner_;
  std::mutex mutex_;
  std::set<std::string, std::less<>> listened_;  // names main listens to
  std::deque<Held> held_;
};

}  // namespace ql::app
