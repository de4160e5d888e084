/*
 * Imitates desktop services in memory: a test sets switches, runs code against them, then reads
 * what was recorded. Some effects take two steps: posted tasks wait for drain(), and clipboard
 * changes are staged until close(). Key sessions and window focus share one FakeFocus, so an
 * activation made through a session shows up there. Several classes guard their private state with
 * a mutex, but callers reach the public fields without it, so set those before other threads
 * start.
 */
#include "desktop/fake/fake_desktop.hpp"

namespace ql::desktop {

std::optional<std::string> FakeSecretStore::load(std::string_view name) {
  std::lock_guard lock(mutex_);
  // An unreachable store and an unknown name look the same to the caller: both give nullopt.
  if (!reachable) return std::nullopt;
  auto it = secrets_.find(name);
  if (it == secrets_.end()) return std::nullopt;
  return it->second;
}

bool FakeSecretStore::save(std::string_view name, std::string_view secret) {
  std::lock_guard lock(mutex_);
  if (!reachable) return false;
  secrets_.insert_or_assign(std::string(name), std::string(secret));
  return true;
}

void FakeFileReveal::reveal(const std::filesystem::path& file) {
  revealed.push_back(file);
}

void FakeNotifier::notify(std::string_view title, std::string_view body) {
  notes.push_back({std::string(title), std::string(body)});
}

void FakeWindows::show(std::string_view label) {
  calls.push_back("show " + std::string(label));
  visible_.insert(std::string(label));
}

void FakeWindows::hide(std::string_view label) {
  calls.push_back("hide " + std::string(label));
  // The call is logged even if the window wasn't visible. The set finds a string_view directly,
  // but erasing by one needs C++23, hence the iterator.
  if (auto it = visible_.find(label); it != visible_.end()) visible_.erase(it);
}

bool FakeWindows::is_visible(std::string_view label) {
  return visible_.contains(label);
}

}  // namespace ql::desktop

namespace ql::desktop {

bool FakeWindows::exists(std::string_view label) {
  return labels.contains(label);
}
void FakeWindows::focus(std::string_view label) {
  calls.push_back("focus " + std::string(label));
}
void FakeWindows::unminimize(std::string_view label) {
  calls.push_back("unminimize " + std::string(label));
}
std::optional<Rect> FakeWindows::frame(std::string_view label) {
  // Every label in `labels` reports the same `size`; move() is logged but doesn't change it.
  if (!labels.contains(label)) return std::nullopt;
  return size;
}
void FakeWindows::move(std::string_view label, int x, int y) {
  calls.push_back("move " + std::string(label) + " " + std::to_string(x) + " " + std::to_string(y));
}
std::optional<WindowId> FakeWindows::native(std::string_view label) {
  if (!labels.contains(label)) return std::nullopt;
  return label == "main" ? 0x100 : 0x200;
}

FakeMainLoop::FakeMainLoop() : main_(std::this_thread::get_id()) {}
bool FakeMainLoop::is_main_thread() {
  return std::this_thread::get_id() == main_;
}
bool FakeMainLoop::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (refuse_posts) return false;
  queue_.push_back(std::move(task));
  return true;
}
int FakeMainLoop::drain() {
  int ran = 0;
  // Tasks run with the lock released, so they can call post() without deadlock; what they post
  // lands in queue_ for the next round. If A posts B, round one runs A, round two runs B, round
  // three finds nothing and returns 2. A task that keeps reposting itself never lets this return.
  for (;;) {
    std::vector<std::function<void()>> batch;
    {
      std::lock_guard lock(mutex_);
      batch.swap(queue_);
    }
    if (batch.empty()) return ran;
    for (auto& task : batch) {
      task();
      ++ran;
    }
  }
}

WindowId FakeFocus::active_window() {
  std::lock_guard lock(mutex_);
  // pending_ 0 means nothing is on its way. With activation_lag 2, the first two reads still
  // return the old window (the counter goes 2, 1, 0) and the third switches to the new one.
  if (pending_ != 0 && pending_reads_-- <= 0) active_ = std::exchange(pending_, 0);
  return active_;
}
bool FakeFocus::is_own(WindowId window) {
  std::lock_guard lock(mutex_);
  return own.contains(window);
}
void FakeFocus::activate(WindowId window) {
  std::lock_guard lock(mutex_);
  // Recorded before the switches are looked at, so a refused activation is listed too.
  activations_.push_back(window);
  if (!activation_works) return;
  if (activation_lag > 0) {
    pending_ = window;
    pending_reads_ = activation_lag;
  } else {
    active_ = window;
  }
}
std::optional<Rect> FakeFocus::pointer_work_area() {
  return work_area;
}
void FakeFocus::set_active(WindowId window) {
  std::lock_guard lock(mutex_);
  // Drops an activation still on its way, which would otherwise replace this window on a later
  // read.
  pending_ = 0;
  active_ = window;
}
bool FakeFocus::exists(WindowId window) {
  std::lock_guard lock(mutex_);
  return !gone.contains(window);
}
std::vector<WindowId> FakeFocus::activations() {
  std::lock_guard lock(mutex_);
  return activations_;
}

bool FakeClipboard::open() {
  std::lock_guard lock(mutex_);
  ++opens;
  if (busy) return false;
  open_ = true;
  cleared_ = false;
  staged_.clear();
  return true;
}
void FakeClipboard::close() {
  std::lock_guard lock(mutex_);
  ++closes;
  // Staged data replaces the whole content, but only after a clear() or an accepted put(). So
  // open() then close() leaves the content alone, while clear() then close() empties it.
  if (cleared_) content_ = std::move(staged_);
  staged_.clear();
  cleared_ = false;
  open_ = false;
}
void FakeClipboard::clear() {
  std::lock_guard lock(mutex_);
  cleared_ = true;
  staged_.clear();
}
bool FakeClipboard::put(std::string_view target, std::string data) {
  std::lock_guard lock(mutex_);
  // A refused put() leaves cleared_ as it was, so on its own it doesn't cause close() to wipe the
  // content.
  if (!open_ || refuse.contains(std::string(target))) return false;
  cleared_ = true;
  staged_.emplace_back(std::string(target), std::move(data));
  return true;
}
std::vector<std::string> FakeClipboard::targets() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [target, data] : content_) out.push_back(target);
  return out;
}
std::optional<std::string> FakeClipboard::get(std::string_view target) {
  std::lock_guard lock(mutex_);
  // Reads what was last published, not what is staged. If a target occurs twice, the first entry
  // wins.
  for (const auto& [t, data] : content_)
    if (t == target) return data;
  return std::nullopt;
}
std::vector<std::pair<std::string, std::string>> FakeClipboard::content() {
  std::lock_guard lock(mutex_);
  return content_;
}
void FakeClipboard::set_content(std::vector<std::pair<std::string, std::string>> content) {
  std::lock_guard lock(mutex_);
  content_ = std::move(content);
}

// Holds a reference to its injector, which must outlive it. Each send() adds one entry to sent_,
// so the batches stay apart.
class FakeKeySession : public KeySession {
 public:
  explicit FakeKeySession(FakeKeyInjector& owner) : owner_(owner) {}
  WindowId active_window() override { return owner_.focus_.active_window(); }
  void activate(WindowId window) override { owner_.focus_.activate(window); }
  bool exists(WindowId window) override { return owner_.focus_.exists(window); }
  HeldKeys held() override { return owner_.held; }
  void send(const std::vector<KeyStroke>& strokes) override {
    std::lock_guard lock(owner_.mutex_);
    owner_.sent_.push_back(strokes);
  }

 private:
  FakeKeyInjector& owner_;
};

std::unique_ptr<KeySession> FakeKeyInjector::session() {
  if (!available) return nullptr;
  return std::make_unique<FakeKeySession>(*this);
}
std::vector<std::vector<KeyStroke>> FakeKeyInjector::sent() {
  std::lock_guard lock(mutex_);
  return sent_;
}

bool FakeKeyboardMonitor::start(std::function<void(const KeyEvent&)> on_press) {
  ++starts;
  // A failed start is still counted, and a handler from an earlier start stays in place.
  if (!available) return false;
  on_press_ = std::move(on_press);
  return true;
}
void FakeKeyboardMonitor::press(const KeyEvent& event) {
  if (on_press_) on_press_(event);
}

void FakeHotkeys::set_handler(std::function<void(const Accelerator&, bool)> handler) {
  handler_ = std::move(handler);
}
std::optional<std::string> FakeHotkeys::add(const Accelerator& accelerator) {
  for (const auto& t : taken)
    if (t == accelerator) return "the key combination is already taken";
  registered.push_back(accelerator);
  return std::nullopt;
}
void FakeHotkeys::remove(const Accelerator& accelerator) {
  std::erase(registered, accelerator);
}
void FakeHotkeys::fire(const Accelerator& accelerator, bool pressed) {
  if (handler_) handler_(accelerator, pressed);
}

bool FakeUrlScheme::register_scheme(std::string_view scheme) {
  schemes.emplace_back(scheme);
  return true;
}

}  // namespace ql::desktop
