// What the program needs of the desktop, as narrow interfaces. The logic in
// app/ sees only these; x11/, gtk/ and secret/ implement them on Linux,
// linux/ puts those together into a Desktop that the shell hands to the app,
// and fake/ records calls for tests. Every method may be called from any
// thread unless it says otherwise; backends move GTK and X11 work to the
// main loop themselves.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ql::desktop {

// The per-user secret that protects stored credentials at rest.
class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // The stored key, or nothing when none exists or the store is unreachable.
  virtual std::optional<std::string> load(std::string_view name) = 0;
  // False when the store is unreachable.
  virtual bool save(std::string_view name, std::string_view secret) = 0;
};

// Shows a file in the file manager, selected when the manager can.
class FileReveal {
 public:
  virtual ~FileReveal() = default;
  // Throws std::runtime_error with the system's message on failure.
  virtual void reveal(const std::filesystem::path& file) = 0;
};

// Desktop notifications: a title and a plain-text body.
class Notifier {
 public:
  virtual ~Notifier() = default;
  virtual void notify(std::string_view title, std::string_view body) = 0;
};

// A native top-level window of any program (an X11 window id); 0 is none.
using WindowId = std::uint64_t;

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};

// The program's own windows ("main" and "picker"). Failures are silent: a
// label with no window is skipped. The members with bodies are optional for
// a backend; the defaults do nothing.
class Windows {
 public:
  virtual ~Windows() = default;
  virtual void show(std::string_view label) = 0;
  virtual void hide(std::string_view label) = 0;
  virtual bool is_visible(std::string_view label) = 0;
  virtual bool exists(std::string_view /*label*/) { return true; }
  virtual void focus(std::string_view /*label*/) {}
  virtual void unminimize(std::string_view /*label*/) {}
  // The outer size, for placing the window.
  virtual std::optional<Rect> frame(std::string_view /*label*/) { return std::nullopt; }
  virtual void move(std::string_view /*label*/, int /*x*/, int /*y*/) {}
  virtual std::optional<WindowId> native(std::string_view /*label*/) { return std::nullopt; }
};

// The thread that owns the windows (the GTK main loop).
class MainLoop {
 public:
  virtual ~MainLoop() = default;
  virtual bool is_main_thread() = 0;
  // Runs `task` on the main thread later; false when it cannot be posted.
  virtual bool post(std::function<void()> task) = 0;
};

// Which window has the focus, and handing it over.
class Focus {
 public:
  virtual ~Focus() = default;
  virtual WindowId active_window() = 0;
  // True when the window belongs to this process.
  virtual bool is_own(WindowId window) = 0;
  // Asks the window manager to activate the window (raise and focus).
  virtual void activate(WindowId window) = 0;
  // The work area of the monitor under the pointer.
  virtual std::optional<Rect> pointer_work_area() = 0;
};

// The clipboard as a session: open, then read or replace the content, then
// close. Targets are the X11 names ("text/uri-list", "image/png", ...).
class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // False while another program keeps it from us.
  virtual bool open() = 0;
  // Publishes what was put since clear() and ends the session.
  virtual void close() = 0;
  virtual void clear() = 0;
  // False when the clipboard refuses the data.
  virtual bool put(std::string_view target, std::string data) = 0;
  virtual std::vector<std::string> targets() = 0;
  virtual std::optional<std::string> get(std::string_view target) = 0;
};

// Keys the paste sends.
enum class Key { Shift, Alt, SuperL, SuperR, Control, Backspace, V };

struct KeyStroke {
  Key key;
  bool down;
  bool operator==(const KeyStroke&) const = default;
};

// Modifiers the user holds at this moment.
struct HeldKeys {
  bool shift = false, alt = false, super_l = false, super_r = false;
};

// Injected input: one session per thread that sends (its own connection).
class KeySession {
 public:
  virtual ~KeySession() = default;
  virtual WindowId active_window() = 0;
  virtual void activate(WindowId window) = 0;
  // False once the window is gone (closed, or its program ended).
  virtual bool exists(WindowId window) = 0;
  virtual HeldKeys held() = 0;
  // Sends the whole list at once; every key carries our own mark, so the
  // keyboard monitor reports it as `ours`.
  virtual void send(const std::vector<KeyStroke>& strokes) = 0;
};

class KeyInjector {
 public:
  virtual ~KeyInjector() = default;
  // Nothing when no session can be opened.
  virtual std::unique_ptr<KeySession> session() = 0;
};

// One key press anywhere on the desktop, as the typed trigger needs it.
struct KeyEvent {
  enum class Kind { Modifier, Backspace, Other };
  Kind kind = Kind::Other;
  WindowId window = 0;  // the active window when the key went down
  bool ctrl = false, alt = false;
  bool ours = false;    // sent by our own paste
  std::u32string text;  // the characters the key gives; empty for none or a dead key
};

class KeyboardMonitor {
 public:
  virtual ~KeyboardMonitor() = default;
  // Calls `on_press` for every key press, on a thread of the monitor's own.
  // False when the monitor cannot run here.
  virtual bool start(std::function<void(const KeyEvent&)> on_press) = 0;
};

// A parsed accelerator: modifiers and one key by its name ("A", "F5", "Space").
struct Accelerator {
  enum : unsigned { Control = 1, Alt = 2, Shift = 4, Super = 8 };
  unsigned modifiers = 0;
  std::string key;
  bool operator==(const Accelerator&) const = default;
};

class Hotkeys {
 public:
  virtual ~Hotkeys() = default;
  // Called on the main thread with the accelerator and true for a press.
  virtual void set_handler(std::function<void(const Accelerator&, bool pressed)> handler) = 0;
  // Nothing on success, else the reason.
  virtual std::optional<std::string> add(const Accelerator& accelerator) = 0;
  virtual void remove(const Accelerator& accelerator) = 0;
};

// The system's handler for links of our scheme.
class UrlScheme {
 public:
  virtual ~UrlScheme() = default;
  // Registers the running program for `scheme`; false on failure.
  virtual bool register_scheme(std::string_view scheme) = 0;
};

// Everything together; a null member means "not available here".
struct Desktop {
  SecretStore* secrets = nullptr;
  FileReveal* reveal = nullptr;
  Notifier* notifier = nullptr;
  Windows* windows = nullptr;
  MainLoop* main_loop = nullptr;
  Focus* focus = nullptr;
  Clipboard* clipboard = nullptr;
  KeyInjector* keys = nullptr;
  KeyboardMonitor* keyboard = nullptr;
  Hotkeys* hotkeys = nullptr;
  UrlScheme* url_scheme = nullptr;
};

}  // namespace ql::desktop
