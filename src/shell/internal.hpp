// What the shell's GTK files share: the one Shell object that owns the web
// context, the windows, the event delivery and the application.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "desktop/desktop.hpp"
#include "desktop/linux/linux_desktop.hpp"
#include "ipc/events.hpp"
#include "shell/core/bridge.hpp"
#include "shell/core/config.hpp"
#include "shell/core/drops.hpp"
#include "shell/core/instance.hpp"
#include "shell/core/kept_work.hpp"
#include "shell/core/media_server.hpp"
#include "shell/core/reloads.hpp"
#include "shell/core/updater.hpp"

namespace ql::shell {

// What post_to_main does with a task given on the main thread.
enum class OnMainThread {
  RunAtOnce,  // our own windows and replies: in order with what the caller does next
  Queue,      // after what runs now (desktop::MainLoop::post)
};
// Runs `fn` on the main loop (main_loop.cpp); from another thread it is
// always queued.
void post_to_main(std::function<void()> fn, OnMainThread on_main = OnMainThread::RunAtOnce);

// An answer still owed to a scheme request (replies.cpp); safe to finish
// from any thread.
class PendingReply {
 public:
  explicit PendingReply(WebKitURISchemeRequest* request);
  ~PendingReply();
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  void send(HttpAnswer answer, Headers extra = {});

 private:
  WebKitURISchemeRequest* request_;
  std::atomic<bool> sent_{false};
};
using Reply = std::shared_ptr<PendingReply>;

// Finishes `request` on the main thread with a complete body.
void finish_request(WebKitURISchemeRequest* request, int status, const std::string& content_type,
                    std::string body, const Headers& extra);
// The same with the body read from `stream` (`size` bytes); the stream
// stays the caller's to unref.
void finish_request_with_stream(WebKitURISchemeRequest* request, int status,
                                const std::string& content_type, GInputStream* stream, gint64 size,
                                const Headers& extra);

// One window of ours and its view.
struct ShellWindow {
  std::string label;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  std::atomic<bool> visible{false};
  std::set<std::string> listened;                        // events the current page listens to
  std::deque<std::pair<std::string, std::string>> held;  // main-only events awaiting a listener
  // A move of the window that we asked the window manager for, until the
  // button is up: its grab meanwhile is no focus loss, so a blur waits.
  bool moving = false;
  bool blur_held = false;
  guint move_watch = 0;
  // Where the window goes when it is next mapped (see ShellWindows::move).
  std::optional<std::pair<int, int>> place_on_map;
  // The saved theme's background and the page's theme before its first frame.
  GtkCssProvider* background = nullptr;
  WebKitUserScript* theme_script = nullptr;
  // Loads again after the web process died (lifecycle.cpp); once spent, the
  // view shows a plain page of ours that is not the app.
  ReloadBudget reloads{3, std::chrono::minutes(2)};
  bool given_up = false;
};

class Shell;

// The windows as the back end sees them, plus event delivery.
class ShellWindows : public desktop::Windows {
 public:
  explicit ShellWindows(Shell& shell) : shell_(shell) {}
  void show(std::string_view label) override;
  void hide(std::string_view label) override;
  bool is_visible(std::string_view label) override;
  bool exists(std::string_view label) override;
  void focus(std::string_view label) override;
  void unminimize(std::string_view label) override;
  std::optional<desktop::Rect> frame(std::string_view label) override;
  void move(std::string_view label, int x, int y) override;
  std::optional<desktop::WindowId> native(std::string_view label) override;

  // Main thread only from here on.
  ShellWindow* find(std::string_view label);
  ShellWindow* find(WebKitWebView* view);
  // The window `label`, made again (unmapped) when it was destroyed.
  ShellWindow* made(std::string_view label);
  void create(const WindowConfig& config);
  // `w`'s window was destroyed: its window, view and page are forgotten.
  void forget(ShellWindow& w);
  void deliver(const std::string& name, const std::string& payload, ipc::Audience audience);
  void deliver_to(ShellWindow& w, const std::string& name, const std::string& payload);
  void listened(ShellWindow& w, const std::string& name);
  // The window manager was asked to move `w` with the button held.
  void watch_move(ShellWindow& w);
  std::vector<std::unique_ptr<ShellWindow>>& all() { return windows_; }

 private:
  // A new window and view for the record `w`, loading its page.
  void build(ShellWindow& w, const WindowConfig& config);
  Shell& shell_;
  std::vector<std::unique_ptr<ShellWindow>> windows_;
};

// The GTK main loop as the back end sees it (main_loop.cpp).
class ShellMainLoop : public desktop::MainLoop {
 public:
  bool is_main_thread() override;
  bool post(std::function<void()> task) override;
};

// Runs `fn` on the main thread and waits for it (up to a second when called
// from another thread); nothing when it timed out.
template <typename T>
std::optional<T> on_main_and_wait(std::function<T()> fn);

// Events from any thread, delivered on the main loop.
class ShellEvents : public ipc::EventSink {
 public:
  explicit ShellEvents(ShellWindows& windows) : windows_(windows) {}
  void emit(std::string_view name, std::string payload_json, ipc::Audience audience) override;

 private:
  ShellWindows& windows_;
};

class Shell {
 public:
  std::vector<std::string> args;
  std::filesystem::path program;  // the real program file, for restart and updates
  bool automation = false;
  bool setup_done = false;

  WebKitWebContext* context = nullptr;
  GdkPixbuf* icon = nullptr;
  std::filesystem::path icon_file;
  ShellWindows windows{*this};
  ShellMainLoop main_loop;
  ShellEvents events{windows};
  std::unique_ptr<desktop::LinuxDesktop> backends;  // the app's Desktop points into them
  std::unique_ptr<app::App> app;
  std::unique_ptr<MediaServer> media;  // videos stream from it (media_server.hpp)
  InstanceGuard guard;

  std::mutex release_mutex;
  std::optional<Release> offered;  // the release the last check found

  // Ends the process at once: running tasks are not awaited.
  [[noreturn]] void quit(int code);
  // Quitting as the user asks for it (tray "Quit", SIGTERM, the session
  // ending): each page first stores what it holds, for at most five seconds
  // (lifecycle.cpp). `ask`: the user chose to quit here, so Studio work
  // still not stored then is named and quitting is theirs to confirm; a
  // signal can't ask.
  void request_quit(int code, bool ask = false);
  // Starting again (after an update): the same quit first, then the
  // program file runs again in this process. `reply` is answered only
  // when it can't.
  void request_restart(Reply reply);
  enum class Ending { Exit, Restart };
  std::set<std::string> quit_waits_for;  // labels of the pages still storing
  bool quitting = false;
  Ending ending = Ending::Exit;
  int quit_code = 0;
  guint quit_timer = 0;     // the end of the wait
  bool terminated = false;  // a SIGTERM came while quitting
  std::vector<Reply> restart_replies;
  bool hangup_ignored_at_start = false;  // as nohup starts a program
  bool quit_asks = false;                // the user's own quit: see request_quit
  GtkWidget* quit_question = nullptr;    // asking whether to quit all the same
  KeptWork kept;                         // what the pages could not store yet
};

Shell& the_shell();

// The configuration of our window `label` (windows.cpp).
const WindowConfig* window_config(std::string_view label);

// schemes.cpp
void register_schemes(Shell& shell);
// True when `view` is one of our two windows and shows our own origin.
bool shows_app_origin(WebKitWebView* view);

// plugins.cpp: an extension operation from the window `w`.
void handle_plugin(Shell& shell, ShellWindow& w, const std::string& op, const ipc::Json& args,
                   Reply reply);

// drag_out.cpp: the meme whose drag-out in progress offers the file
// `real_path`, when the page named one.
std::optional<std::string> dragged_out_meme(const std::filesystem::path& real_path);

// drops.cpp: the view of `w` takes drops of files from other programs;
// "plugin:drop|ingest" saves one file of such a drop to the library, as
// ingest_paths does with a path, answering with the saved Meme.
void attach_drop_target(ShellWindow& w);
void ingest_dropped(Shell& shell, ShellWindow& w, const ipc::Json& args, Reply reply);
// copy_steps.cpp: hears each step of a dropped file's copy, on the copy's
// thread (`copied`: bytes so far).
void copy_step(const DroppedFile& file, std::uint64_t copied);

// script_dialogs.cpp: the page's alert() and confirm() in dialogs of ours.
void attach_script_dialogs(ShellWindow& w);

// theme.cpp: paints `w` in the saved theme until its page paints itself;
// again at every load, for the theme saved by then.
void paint_saved_theme(Shell& shell, ShellWindow& w);

// updates.cpp: whether this build has an update source, set on the page's
// window (`__quiplocker_update_source`) before its scripts run, so the page
// says so from its first paint rather than after its first check.
void tell_update_source(ShellWindow& w);

// tray.cpp
void build_tray(Shell& shell);

// lifecycle.cpp: a view whose web process dies is loaded again and its page
// told so; SIGTERM and SIGHUP quit as the tray does (SIGHUP not when it was
// ignored at start), a second SIGTERM at once; `event` emitted by the page
// of `w` ("plugin:event|emit"), such as its answer to a quit request.
void watch_web_process(ShellWindow& w);
bool hangup_ignored();
void quit_on_signals(Shell& shell);
void page_emitted(Shell& shell, ShellWindow& w, const std::string& event);
// The page of `w` is gone with its view: a quit waits no longer for it.
void page_gone(Shell& shell, ShellWindow& w);

}  // namespace ql::shell
