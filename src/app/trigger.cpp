/*
 * Watches key presses for the trigger word and opens the picker when it has been typed. The
 * keyboard monitor calls on_trigger_key, which feeds the process-wide matcher; a match gives the
 * number of characters to erase, passed on to the picker in a new thread. Settings can replace the
 * word while keys keep arriving, so the word and the typed characters each have their own mutex.
 */
#include "app/trigger.hpp"

#include <thread>

#include "app/app.hpp"
#include "app/picker.hpp"
#include "app/shortcuts.hpp"
#include "db/settings.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace ql::app {

namespace {

constexpr std::size_t kMaxTyped = 64;
constexpr std::size_t kKeptTyped = 32;

bool is_control(char32_t c) {
  return c < 0x20 || (c >= 0x7f && c <= 0x9f);
}

}  // namespace

std::u32string code_points(std::string_view s) {
  std::u32string out;
  std::size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    // The lead byte gives the sequence length, 0 meaning it can't start one. For the bytes C3 A9
    // the length is 2 and c starts as 3; the second byte makes it (3 << 6) | 0x29 = 0xE9.
    int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    char32_t c = len == 1 ? b : len == 2 ? (b & 0x1f) : len == 3 ? (b & 0x0f) : (b & 0x07);
    bool ok = len > 0 && i + len <= s.size();
    for (int k = 1; ok && k < len; ++k) {
      auto cb = static_cast<unsigned char>(s[i + k]);
      if ((cb >> 6) != 2) ok = false;
      c = (c << 6) | (cb & 0x3f);
    }
    // The smallest code point allowed for each length, which rejects overlong forms: C0 AF would
    // decode to 0x2F, below 0x80.
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (ok && (c < kMin[len] || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff))) ok = false;
    if (!ok) {
      out.push_back(0xfffd);
      // Only one byte is skipped, so a valid character right after a broken sequence is still
      // read.
      ++i;
      continue;
    }
    out.push_back(c);
    i += len;
  }
  return out;
}

void TriggerMatcher::apply(bool enabled, std::u32string prefix) {
  bool on = enabled && !prefix.empty();
  {
    // This mutex is released before typed_mutex_ is taken. on_press holds both, typed first, so
    // nesting them here in the opposite order could deadlock.
    std::lock_guard lock(prefix_mutex_);
    prefix_ = std::move(prefix);
  }
  enabled_.exchange(on);
  std::lock_guard lock(typed_mutex_);
  typed_.clear();
}

std::optional<std::uint64_t> TriggerMatcher::on_press(const desktop::KeyEvent& event) {
  using Kind = desktop::KeyEvent::Kind;
  // Modifier presses leave the typed text alone, so holding Shift in the middle of the word
  // doesn't break it.
  if (!enabled_.load() || event.ours || event.kind == Kind::Modifier) return std::nullopt;
  std::lock_guard typed_lock(typed_mutex_);
  if (event.window != window_) {
    typed_.clear();
    window_ = event.window;
  }
  if (event.kind == Kind::Backspace) {
    if (!typed_.empty()) typed_.pop_back();
    return std::nullopt;
  }
  // Ctrl or Alt alone makes a shortcut, not text. Both together pass, because AltGr is reported
  // that way on Windows and does type characters. A key without text, such as an arrow, may move
  // the caret, so what was typed before no longer counts.
  if (event.ctrl != event.alt || event.text.empty()) {
    typed_.clear();
    return std::nullopt;
  }
  for (char32_t c : event.text) {
    if (is_control(c))
      typed_.clear();
    else
      typed_.push_back(c);
  }
  // At 65 characters the oldest 33 are dropped and 32 stay, so trimming isn't needed on each key.
  if (typed_.size() > kMaxTyped) typed_.erase(0, typed_.size() - kKeptTyped);
  std::lock_guard prefix_lock(prefix_mutex_);
  const auto& p = prefix_;
  if (p.empty() || typed_.size() < p.size()) return std::nullopt;
  if (typed_.compare(typed_.size() - p.size(), p.size(), p) != 0) return std::nullopt;
  // The word must start the text or follow white space. With "/meme", "hi /meme" matches because
  // index 8 - 5 - 1 = 2 is a space; "a/meme" doesn't.
  if (typed_.size() != p.size() && !util::is_white_space(typed_[typed_.size() - p.size() - 1]))
    return std::nullopt;
  typed_.clear();
  return p.size();
}

std::size_t TriggerMatcher::typed_length() {
  std::lock_guard lock(typed_mutex_);
  return typed_.size();
}

TriggerMatcher& trigger_matcher() {
  static TriggerMatcher matcher;
  return matcher;
}

void apply_trigger_settings(App& app) {
  bool enabled = true;
  try {
    std::optional<std::string> stored;
    {
      // The connection is released before setting_or below asks for its own.
      auto conn = app.state().conn();
      stored = db::get_setting(*conn, "triggerEnabled");
    }
    if (stored) {
      auto value = util::parse_json_or_discarded(*stored);
      if (value.is_boolean()) enabled = value.get<bool>();
    }
  } catch (const std::exception&) {
    // Unreadable settings leave the trigger on, as with no setting at all.
  }
  std::string prefix = setting_or(app, "triggerPrefix", "/meme");
  trigger_matcher().apply(enabled, code_points(prefix));
}

bool on_trigger_key(App& app, const desktop::KeyEvent& event) {
  auto count = trigger_matcher().on_press(event);
  if (!count) return false;
  // Typed into one of our own windows (the picker's search, a title field):
  // that is text of ours, and opening would drop the remembered target.
  if (auto* focus = app.desktop().focus; focus && event.window != 0 && focus->is_own(event.window))
    return false;
  // The monitor's thread must not open the picker itself: it hands the count
  // to a new thread and returns to the next key.
  try {
    // The detached thread refers to app, which must still exist while the picker opens. The count
    // is copied, since this function returns first.
    std::thread([&app, n = *count] { open_picker(app, n); }).detach();
  } catch (const std::system_error&) {
    // No thread, no picker: the key itself has gone through untouched.
    return false;
  }
  return true;
}

void start_keyboard_hook(App& app) {
  static std::atomic<bool> started{false};
  // The exchange lets exactly one caller through, even if two threads arrive together.
  if (started.exchange(true)) return;
  auto* monitor = app.desktop().keyboard;
  if (!monitor) return;
  monitor->start([&app](const desktop::KeyEvent& event) { on_trigger_key(app, event); });
}

}  // namespace ql::app
