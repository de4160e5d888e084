#include "app/paste.hpp"

#include <atomic>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "app/app.hpp"
#include "app/picker.hpp"

namespace ql::app {

namespace {

std::mutex g_running_mutex;
std::condition_variable g_running_done;
int g_running = 0;  // guarded by g_running_mutex

}  // namespace

std::vector<desktop::KeyStroke> paste_key_sequence(const desktop::HeldKeys& held,
                                                   std::uint64_t erase) {
  using desktop::Key;
  std::vector<desktop::KeyStroke> out;
  if (held.shift) out.push_back({Key::Shift, false});
  if (held.alt) out.push_back({Key::Alt, false});
  if (held.super_l) out.push_back({Key::SuperL, false});
  if (held.super_r) out.push_back({Key::SuperR, false});
  for (std::uint64_t i = 0; i < erase; ++i) {
    out.push_back({Key::Backspace, true});
    out.push_back({Key::Backspace, false});
  }
  out.push_back({Key::Control, true});
  out.push_back({Key::V, true});
  out.push_back({Key::V, false});
  out.push_back({Key::Control, false});
  return out;
}

void send_paste_input(App& app, desktop::WindowId target, std::uint64_t erase,
                      const std::function<void(bool typed)>& decided) {
  auto session = target != 0 && app.desktop().keys ? app.desktop().keys->session() : nullptr;
  if (!session) return decided(false);
  session->activate(target);
  bool arrived = false;
  for (int i = 0; i < paste_timing.polls; ++i) {
    if (session->active_window() == target) {
      arrived = true;
      break;
    }
    std::this_thread::sleep_for(paste_timing.poll);
  }
  // Backspaces sent to whatever else has the focus would erase the user's
  // text there; a lone Ctrl+V only pastes, so that one still goes to a
  // target that is merely slow, but not in place of one that is gone.
  const bool typed = arrived || (erase == 0 && session->exists(target));
  decided(typed);
  if (!typed) return;
  std::this_thread::sleep_for(paste_timing.settle);
  session->send(paste_key_sequence(session->held(), erase));
}

std::string paste_into_previous(App& app) {
  hide_picker(app);
  if (!app.desktop().keys || peek_previous_window() == 0) return "copied";
  // Taken here, not on the thread: two drops can't both take it.
  desktop::WindowId target = exchange_previous_window(0);
  if (target == 0) return "copied";
  std::uint64_t erase = take_erase_count();
  auto decision = std::make_shared<std::promise<bool>>();
  auto typed = decision->get_future();
  {
    std::lock_guard lock(g_running_mutex);
    ++g_running;
  }
  try {
    std::thread([&app, target, erase, decision] {
      bool told = false;
      send_paste_input(app, target, erase, [&](bool t) {
        if (!std::exchange(told, true)) decision->set_value(t);
      });
      if (!told) decision->set_value(false);
      std::lock_guard lock(g_running_mutex);
      if (--g_running == 0) g_running_done.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    std::lock_guard lock(g_running_mutex);
    if (--g_running == 0) g_running_done.notify_all();
    return "copied";
  }
  // The answer says what happens, so it waits for the focus (at most the
  // thread's focus wait) but not for the keys themselves.
  return typed.get() ? "pasted" : "copied";
}

void wait_for_pastes() {
  std::unique_lock lock(g_running_mutex);
  g_running_done.wait(lock, [] { return g_running == 0; });
}

}  // namespace ql::app
