// A desktop that records what was asked of it, for tests and the headless runner.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "desktop/desktop.hpp"

namespace ql::desktop {

class FakeSecretStore : public SecretStore {
 public:
  std::optional<std::string> load(std::string_view name) override;
  bool save(std::string_view name, std::string_view secret) override;
  bool reachable = true;

 private:
  std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> secrets_;
};

class FakeFileReveal : public FileReveal {
 public:
  void reveal(const std::filesystem::path& file) override;
  std::vector<std::filesystem::path> revealed;
};

class FakeNotifier : public Notifier {
 public:
  void notify(std::string_view title, std::string_view body) override;
  struct Note {
    std::string title, body;
  };
  std::vector<Note> notes;
};

class FakeWindows : public Windows {
 public:
  void show(std::string_view label) override;
  void hide(std::string_view label) override;
  bool is_visible(std::string_view label) override;
  bool exists(std::string_view label) override;
  void focus(std::string_view label) override;
  void unminimize(std::string_view label) override;
  std::optional<Rect> frame(std::string_view label) override;
  void move(std::string_view label, int x, int y) override;
  std::optional<WindowId> native(std::string_view label) override;
  // "show main", "hide picker", "focus picker", "move picker 10 20", ...
  std::vector<std::string> calls;
  // Labels that have a window; both by default.
  std::set<std::string, std::less<>> labels{"main", "picker"};
  Rect size{0, 0, 400, 300};

 private:
  std::set<std::string, std::less<>> visible_;
};

// The main loop as a queue that the test runs by hand.
class FakeMainLoop : public MainLoop {
 public:
  FakeMainLoop();
  bool is_main_thread() override;
  bool post(std::function<void()> task) override;
  // Runs the posted tasks (also those they post); returns how many ran.
  int drain();
  bool refuse_posts = false;

 private:
  std::mutex mutex_;
  std::thread::id main_;
  std::vector<std::function<void()>> queue_;
};

// One shared picture of the desktop's focus for the fakes below.
class FakeFocus : public Focus {
 public:
  WindowId active_window() override;
  bool is_own(WindowId window) override;
  void activate(WindowId window) override;
  std::optional<Rect> pointer_work_area() override;

  void set_active(WindowId window);
  std::vector<WindowId> activations();
  bool exists(WindowId window);
  std::set<WindowId> own;
  std::set<WindowId> gone;  // windows closed since
  std::optional<Rect> work_area = Rect{0, 0, 1920, 1080};
  bool activation_works = true;  // false: the window manager refuses
  // How many reads of the active window pass before an activation lands
  // (a slow window manager or target); 0 is at once.
  int activation_lag = 0;

 private:
  std::mutex mutex_;
  WindowId active_ = 0;
  WindowId pending_ = 0;
  int pending_reads_ = 0;
  std::vector<WindowId> activations_;
};

class FakeClipboard : public Clipboard {
 public:
  bool open() override;
  void close() override;
  void clear() override;
  bool put(std::string_view target, std::string data) override;
  std::vector<std::string> targets() override;
  std::optional<std::string> get(std::string_view target) override;

  // What the clipboard holds, in the order it was put.
  std::vector<std::pair<std::string, std::string>> content();
  void set_content(std::vector<std::pair<std::string, std::string>> content);
  bool busy = false;             // open() fails
  std::set<std::string> refuse;  // put() of these targets fails
  int opens = 0, closes = 0;

 private:
  std::mutex mutex_;
  bool open_ = false, cleared_ = false;
  std::vector<std::pair<std::string, std::string>> staged_, content_;
};

class FakeKeyInjector : public KeyInjector {
 public:
  explicit FakeKeyInjector(FakeFocus& focus) : focus_(focus) {}
  std::unique_ptr<KeySession> session() override;
  std::vector<std::vector<KeyStroke>> sent();
  HeldKeys held;
  bool available = true;

 private:
  friend class FakeKeySession;
  FakeFocus& focus_;
  std::mutex mutex_;
  std::vector<std::vector<KeyStroke>> sent_;
};

class FakeKeyboardMonitor : public KeyboardMonitor {
 public:
  bool start(std::function<void(const KeyEvent&)> on_press) override;
  void press(const KeyEvent& event);
  int starts = 0;
  bool available = true;

 private:
  std::function<void(const KeyEvent&)> on_press_;
};

class FakeHotkeys : public Hotkeys {
 public:
  void set_handler(std::function<void(const Accelerator&, bool pressed)> handler) override;
  std::optional<std::string> add(const Accelerator& accelerator) override;
  void remove(const Accelerator& accelerator) override;
  void fire(const Accelerator& accelerator, bool pressed);
  std::vector<Accelerator> registered;
  std::vector<Accelerator> taken;  // held by another program

 private:
  std::function<void(const Accelerator&, bool)> handler_;
};

class FakeUrlScheme : public UrlScheme {
 public:
  bool register_scheme(std::string_view scheme) override;
  std::vector<std::string> schemes;
};

// Owns one of each fake and hands them out as a Desktop.
struct FakeDesktop {
  FakeSecretStore secrets;
  FakeFileReveal reveal;
  FakeNotifier notifier;
  FakeWindows windows;
  FakeMainLoop main_loop;
  FakeFocus focus;
  FakeClipboard clipboard;
  FakeKeyInjector keys{focus};
  FakeKeyboardMonitor keyboard;
  FakeHotkeys hotkeys;
  FakeUrlScheme url_scheme;

  Desktop desktop() {
    return Desktop{&secrets,   &reveal, &notifier, &windows, &main_loop, &focus,
                   &clipboard, &keys,   &keyboard, &hotkeys, &url_scheme};
  }
};

}  // namespace ql::desktop
