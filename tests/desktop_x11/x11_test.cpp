// Real X11 under scripts/with-desktop.sh: the GTK clipboard against xclip,
// the typed trigger and the paste against a small window that logs its keys,
// and hotkeys against another client's grab.
#include <gtest/gtest.h>
// clang-format off

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <mutex>
#include <thread>

#include "app/app.hpp"
#include "app/clipboard.hpp"
#include "app/paste.hpp"
#include "app/picker.hpp"
#include "app/shortcuts.hpp"
#include "app/trigger.hpp"
#include "desktop/fake/fake_desktop.hpp"
#include "desktop/linux/linux_desktop.hpp"
#include "desktop/x11/x11_desktop.hpp"
#include "db/database.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on

namespace ql {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string run(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// Polls `done` until it holds or `limit` has passed; says whether it held.
template <class Done>
bool wait_until(Done done, Clock::duration limit = 5s) {
  const auto end = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// The GTK main loop on a thread of its own, as the program's main thread.
class GtkThread : public desktop::MainLoop {
 public:
  GtkThread() {
    thread_ = std::thread([this] {
      gtk_init(nullptr, nullptr);
      ready_ = true;
      gtk_main();
    });
    while (!ready_) std::this_thread::sleep_for(1ms);
  }
  ~GtkThread() override {
    post([] { gtk_main_quit(); });
    thread_.join();
  }
  bool is_main_thread() override { return g_main_context_is_owner(g_main_context_default()); }
  bool post(std::function<void()> task) override {
    auto* t = new std::function<void()>(std::move(task));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer d) -> gboolean {
          (*static_cast<std::function<void()>*>(d))();
          return G_SOURCE_REMOVE;
        },
        t, [](gpointer d) { delete static_cast<std::function<void()>*>(d); });
    return true;
  }

 private:
  std::atomic<bool> ready_{false};
  std::thread thread_;
};

// A top-level window of "another program" that logs the keys it receives.
class TargetWindow {
 public:
  TargetWindow() {
    d_ = XOpenDisplay(nullptr);
    w_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 10, 10, 300, 200, 0, 0, 0xffffff);
    XStoreName(d_, w_, "target");
    XSelectInput(d_, w_, KeyPressMask | FocusChangeMask | StructureNotifyMask);
    XMapRaised(d_, w_);
    XSync(d_, False);
    thread_ = std::thread([this] { loop(); });
  }
  ~TargetWindow() {
    stop_ = true;
    thread_.join();
    XDestroyWindow(d_, w_);
    XCloseDisplay(d_);
  }
  desktop::WindowId id() const { return w_; }
  // True once the window manager has put the window on the screen.
  bool mapped() const { return mapped_; }
  std::vector<std::string> keys() {
    std::lock_guard lock(mutex_);
    return keys_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    keys_.clear();
  }
  std::optional<Clock::time_point> pasted_at() {
    std::lock_guard lock(mutex_);
    return pasted_at_;
  }

 private:
  void loop() {
    while (!stop_) {
      while (XPending(d_)) {
        XEvent e;
        XNextEvent(d_, &e);
        if (e.type == MapNotify) mapped_ = true;
        if (e.type != KeyPress) continue;
        KeySym sym = XLookupKeysym(&e.xkey, 0);
        std::string name = XKeysymToString(sym) ? XKeysymToString(sym) : "?";
        if (e.xkey.state & ControlMask) name = "ctrl+" + name;
        std::lock_guard lock(mutex_);
        keys_.push_back(name);
        if (name == "ctrl+v") pasted_at_ = Clock::now();
      }
      std::this_thread::sleep_for(2ms);
    }
  }
  Display* d_;
  Window w_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> mapped_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> keys_;
  std::optional<Clock::time_point> pasted_at_;
};

class X11Test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    desktop::x11::init_threads();
    gtk = new GtkThread;
  }
  static void TearDownTestSuite() { delete gtk; }

  void SetUp() override {
    root = std::filesystem::temp_directory_path() / ("ql-x11-" + std::to_string(getpid()));
    std::filesystem::create_directories(root / "temp");
    backends = desktop::make_linux_desktop();
    desktop::Desktop d = fake.desktop();
    d.main_loop = gtk;
    backends->fill(d);
    d.windows = &fake.windows;
    app = std::make_unique<app::App>(app::Paths::under(root / "data", root / "temp"), events, d);
  }
  void TearDown() override {
    app::wait_for_pastes();
    app.reset();
    backends.reset();
    std::filesystem::remove_all(root);
  }

  static inline GtkThread* gtk = nullptr;
  std::filesystem::path root;
  ipc::RecordingEventSink events;
  desktop::FakeDesktop fake;
  std::unique_ptr<desktop::LinuxDesktop> backends;
  std::unique_ptr<app::App> app;
};

TEST_F(X11Test, ClipboardBothWays) {
  auto& clip = *app->desktop().clipboard;
  app::write_clipboard_text(clip, "héllo from us");
  EXPECT_EQ(run("xclip -selection clipboard -o"), "héllo from us");

  std::string png = media::encode_png({2, 2, std::string(16, '\x7f')});
  app::write_clipboard_file(clip, root / "a b.png", std::string_view(png));
  std::string targets = run("xclip -selection clipboard -t TARGETS -o");
  for (const char* t : {"text/uri-list", "x-special/gnome-copied-files", "image/png", "image/bmp"})
    EXPECT_NE(targets.find(t), std::string::npos) << t;
  EXPECT_EQ(run("xclip -selection clipboard -t text/uri-list -o"),
            app::file_uri(root / "a b.png") + "\r\n");

  // Another program owns the clipboard now: we read its text.
  // xclip keeps answering until it is stopped, so reads that come before it
  // owns the clipboard (they find our own file) use up none of its answers.
  const std::string xclip = run(
      "printf 'https://example.com/x.gif' | xclip -selection clipboard -i -quiet >/dev/null 2>&1 & "
      "echo -n $!");
  const std::unique_ptr<const std::string, void (*)(const std::string*)> stop(
      &xclip, [](const std::string* pid) { run("kill " + *pid + " 2>/dev/null"); });
  app::ClipboardContent content;
  wait_until([&] {
    content = app::read_clipboard_content(clip);
    return std::holds_alternative<app::CopiedText>(content);
  });
  ASSERT_TRUE(std::holds_alternative<app::CopiedText>(content));
  EXPECT_EQ(std::get<app::CopiedText>(content).text, "https://example.com/x.gif");
}

TEST_F(X11Test, TypedTriggerOpensThePickerAndTheDropPastesThere) {
  TargetWindow target;
  ASSERT_TRUE(wait_until([&] { return target.mapped(); }));
  app->desktop().focus->activate(target.id());
  ASSERT_TRUE(wait_until([&] { return app->desktop().focus->active_window() == target.id(); }));

  app::trigger_matcher().apply(true, U"/meme");
  // The monitor has chosen its events with a round trip before this returns.
  app::start_keyboard_hook(*app);
  run("xdotool type --delay 20 'a/meme'");
  // The hook sees raw keys before the target gets them.
  ASSERT_TRUE(wait_until([&] { return target.keys().size() >= 6; }));
  EXPECT_EQ(events.count("picker-open"), 0u);
  // The hook takes the keys in order: once the second word has opened the
  // picker, the first has had its chance to.
  run("xdotool type --delay 20 ' /meme'");
  ASSERT_TRUE(wait_until([&] { return events.count("picker-open") > 0; }));
  wait_until([&] { return target.keys().size() >= 12; });
  ASSERT_EQ(events.count("picker-open"), 1u);
  EXPECT_EQ(events.take().back().payload, "5");
  EXPECT_EQ(app::peek_previous_window(), target.id());

  // The 12 typed keys have landed in the target (above), or a busy machine
  // would log the last ones after the clear.
  target.clear();
  auto start = Clock::now();
  EXPECT_EQ(app::paste_into_previous(*app), "pasted");
  app::wait_for_pastes();
  for (int i = 0; i < 100 && !target.pasted_at(); ++i) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(target.pasted_at());
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*target.pasted_at() - start);
  std::printf("drop to paste in the target: %lld ms\n", static_cast<long long>(ms.count()));
  std::vector<std::string> expected(5, "BackSpace");
  expected.push_back("Control_L");
  expected.push_back("ctrl+v");
  EXPECT_EQ(target.keys(), expected);
  // Our own keys did not feed the trigger.
  EXPECT_EQ(app::trigger_matcher().typed_length(), 0u);
}

TEST_F(X11Test, ShortcutsRegisterFireAndReportATakenKey) {
  app::install_setting_hooks(*app);
  EXPECT_EQ(app::register_shortcuts(*app), std::nullopt);
  TargetWindow target;
  ASSERT_TRUE(wait_until([&] { return target.mapped(); }));
  app->desktop().focus->activate(target.id());
  ASSERT_TRUE(wait_until([&] { return app->desktop().focus->active_window() == target.id(); }));
  auto start = Clock::now();
  run("xdotool key ctrl+shift+space");
  for (int i = 0; i < 200 && events.count("picker-open") == 0; ++i)
    std::this_thread::sleep_for(2ms);
  ASSERT_EQ(events.count("picker-open"), 1u);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  std::printf("shortcut to picker shown: %lld ms\n", static_cast<long long>(ms.count()));
  EXPECT_EQ(app::peek_previous_window(), target.id());

  // Another client holds Ctrl+Alt+F7.
  Display* other = XOpenDisplay(nullptr);
  XGrabKey(other, XKeysymToKeycode(other, XStringToKeysym("F7")), ControlMask | Mod1Mask,
           DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
  XSync(other, False);
  {
    auto conn = app->state().conn();
    db::Statement(*conn,
                  "INSERT OR REPLACE INTO settings (key, value) VALUES ('shortcutSave', "
                  "'\"CommandOrControl+Alt+F7\"')")
        .run();
  }
  EXPECT_EQ(app->hooks.setting_changed(*app, "shortcutSave"),
            "Couldn't register CommandOrControl+Alt+F7: the key combination is already taken by "
            "another program");
  EXPECT_TRUE(app->state().shortcuts.picker);
  XCloseDisplay(other);
}

// Another client destroys a window while a request of GDK's that names it is
// in flight (a drawing's pixmap, say): the error that comes back is no fault,
// and GDK, with none of its traps pushed, would end the program on it.
TEST_F(X11Test, AnErrorAboutAWindowAnotherClientDestroyedEndsNothing) {
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  const Window gone = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 8, 8, 0, 0, 0);
  XSync(other, False);
  XDestroyWindow(other, gone);
  XSync(other, False);
  std::promise<void> done;
  gtk->post([&] {
    Display* gdk = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    XMapWindow(gdk, gone);                                 // BadWindow
    XCreatePixmap(gdk, gone, 8, 8, DefaultDepth(gdk, 0));  // BadDrawable: no pixmap made
    XSync(gdk, False);
    done.set_value();
  });
  EXPECT_EQ(done.get_future().wait_for(5s), std::future_status::ready);
  XCloseDisplay(other);
}

}  // namespace
}  // namespace ql
