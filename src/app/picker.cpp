/*
 * Opens, places and hides the picker, and keeps what a later paste or dismissal needs. open_picker
 * records the foreground window and erase count on the calling thread, then sends the window work
 * through on_main_thread. The recorded values are then consumed by exchange: restore_foreground
 * takes the window here, and the paste code takes both. Desktop services may be null, so each use
 * checks first.
 */
#include "app/picker.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "app/app.hpp"

namespace ql::app {

namespace {

std::atomic<desktop::WindowId> g_previous_window{0};
std::mutex g_erase_mutex;
std::uint64_t g_erase_count = 0;  // guarded by g_erase_mutex

}  // namespace

desktop::WindowId exchange_previous_window(desktop::WindowId value) {
  return g_previous_window.exchange(value);
}

desktop::WindowId peek_previous_window() {
  return g_previous_window.load();
}

void store_erase_count(std::uint64_t count) {
  std::lock_guard lock(g_erase_mutex);
  g_erase_count = count;
}

// Reading and zeroing happen under one lock, so two callers can't both get the same count and
// erase twice.
std::uint64_t take_erase_count() {
  std::lock_guard lock(g_erase_mutex);
  return std::exchange(g_erase_count, 0);
}

std::uint64_t peek_erase_count() {
  std::lock_guard lock(g_erase_mutex);
  return g_erase_count;
}

std::pair<int, int> centred_in(const desktop::Rect& area, const desktop::Rect& frame) {
  auto axis = [](int start, int span, int size) {
    // With a start of 0 and a span of 1920, a size of 400 lands at 760; a size of 2000 would land
    // at -40 and is raised to 0.
    int pos = start + (span - size) / 2;
    // A window larger than the area keeps its title bar and left edge on screen.
    return std::max(pos, start);
  };
  return {axis(area.x, area.width, frame.width), axis(area.y, area.height, frame.height)};
}

bool on_main_thread(App& app, std::function<void()> task) {
  auto* loop = app.desktop().main_loop;
  // On the main thread the task has finished when this returns; when posted, it may not have
  // started. Posted tasks must therefore not capture the caller's locals by reference.
  if (!loop || loop->is_main_thread()) {
    task();
    return true;
  }
  return loop->post(std::move(task));
}

void bring_to_foreground(App& app, std::string_view label) {
  auto* windows = app.desktop().windows;
  auto* focus = app.desktop().focus;
  if (!windows || !focus) return;
  auto handle = windows->native(label);
  if (!handle || *handle == 0) return;
  // Posted so that the window has been mapped by the time we ask.
  auto* loop = app.desktop().main_loop;
  // The lambda copies the id and the focus pointer, since it can run after this function has
  // returned.
  desktop::WindowId id = *handle;
  if (loop)
    loop->post([focus, id] { focus->activate(id); });
  else
    focus->activate(id);
}

void open_picker(App& app, std::uint64_t count) {
  // The focus is read where we are: a trigger thread reads it at once, before
  // the hop to the main thread could let it move.
  desktop::WindowId foreground = 0;
  if (auto* focus = app.desktop().focus) foreground = focus->active_window();
  // One of our own windows is stored as 0, so a paste has no target rather than typing into
  // ourselves. This also replaces any window remembered earlier.
  bool own = foreground != 0 && app.desktop().focus->is_own(foreground);
  exchange_previous_window(own ? 0 : foreground);
  store_erase_count(count);

  on_main_thread(app, [&app, count] {
    auto* windows = app.desktop().windows;
    if (!windows || !windows->exists("picker")) return;
    app.events().emit("picker-open", std::to_string(count), ipc::Audience::All);
    // When the frame or the work area is unknown, the picker is still shown, just not moved.
    if (auto frame = windows->frame("picker")) {
      std::optional<desktop::Rect> area;
      if (auto* focus = app.desktop().focus) area = focus->pointer_work_area();
      if (area) {
        auto [x, y] = centred_in(*area, *frame);
        windows->move("picker", x, y);
      }
    }
    windows->show("picker");
    windows->focus("picker");
    bring_to_foreground(app, "picker");
  });
}

void hide_picker(App& app) {
  on_main_thread(app, [&app] {
    auto* windows = app.desktop().windows;
    if (windows && windows->exists("picker")) windows->hide("picker");
  });
}

void show_main(App& app) {
  on_main_thread(app, [&app] {
    auto* windows = app.desktop().windows;
    if (!windows || !windows->exists("main")) return;
    windows->unminimize("main");
    windows->show("main");
    windows->focus("main");
    bring_to_foreground(app, "main");
  });
}

void restore_foreground(App& app) {
  // Both values are cleared even when there is no window to go back to, so a stale count can't
  // reach the next paste.
  desktop::WindowId old = exchange_previous_window(0);
  store_erase_count(0);
  if (old == 0) return;
  if (auto* focus = app.desktop().focus) focus->activate(old);
}

}  // namespace ql::app
