// The typed trigger: every key press on the desktop goes through a matcher
// that keeps the characters typed lately into the active window and reports
// when they end with the trigger word. The characters live only in memory,
// at most 64 of them, and are never logged.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/desktop.hpp"

namespace ql::app {

class App;

// UTF-8 to code points; an invalid sequence becomes U+FFFD.
std::u32string code_points(std::string_view utf8);

class TriggerMatcher {
 public:
  // A new word (empty turns the trigger off) and whether it is on; the
  // characters typed so far are dropped.
  void apply(bool enabled, std::u32string prefix);
  // The erase count (the word's length) when this press completes the word.
  std::optional<std::uint64_t> on_press(const desktop::KeyEvent& event);
  bool enabled() const { return enabled_.load(); }
  // For tests: how many characters are kept now.
  std::size_t typed_length();

 private:
  std::atomic<bool> enabled_{false};
  std::mutex typed_mutex_;  // before prefix_mutex_
  std::u32string typed_;
  desktop::WindowId window_ = 0;
  std::mutex prefix_mutex_;
  std::u32string prefix_;
};

// The process's one matcher.
TriggerMatcher& trigger_matcher();

// Reads triggerEnabled and triggerPrefix and hands them to the matcher.
void apply_trigger_settings(App& app);
// One key from the keyboard monitor: fed to the matcher; a match opens the
// picker from a short thread with the word's length as the erase count,
// unless the key went to one of our own windows. True when it opened.
bool on_trigger_key(App& app, const desktop::KeyEvent& event);
// Starts the keyboard monitor once per process, handing it on_trigger_key.
void start_keyboard_hook(App& app);

}  // namespace ql::app
