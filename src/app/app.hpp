// Everything a command or background task works with: the shared state, the
// sticker session, the event sink, the desktop, the runtime and the
// dispatcher that binds the commands to their bodies.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_state.hpp"
#include "app/runtime.hpp"
#include "desktop/desktop.hpp"
#include "ipc/dispatcher.hpp"
#include "ipc/events.hpp"
#include "pinroll/session.hpp"

namespace ql::app {

class App;

// Hooks that the desktop integration fills; unset hooks do nothing.
struct Hooks {
  // After set_setting stored `key`: re-register shortcuts or the trigger.
  // Returns an error text ("Couldn't register …") or nothing.
  std::function<std::optional<std::string>(App&, std::string_view key)> setting_changed;
};

class App {
 public:
  App(const Paths& paths, ipc::EventSink& events, desktop::Desktop desktop);
  App(const App&) = delete;
  App& operator=(const App&) = delete;
  ~App();

  // Once, when the program starts, before any window, link or shortcut can
  // start an ingest: removes the partial files an interrupted earlier run
  // left. Tools and tests that open a library go without it.
  void start_up();

  AppState& state() { return state_; }
  pinroll::Session& pinroll() { return pinroll_; }
  ipc::EventSink& events() { return events_; }
  desktop::Desktop& desktop() { return desktop_; }
  Runtime& runtime() { return runtime_; }
  // Copies of files held for the page (a drop from another program), off
  // the pool: a slow disk may hold one for minutes, and the pool's work
  // (link collection, clipboard saves, the update check) must not wait on
  // it. A few at once, so that a source that hangs (a network share, a
  // sleeping USB stick) holds up only its own drop.
  static constexpr unsigned kCopiesAtOnce = 4;
  Runtime& copies() { return copies_; }
  ipc::Dispatcher& dispatcher() { return *dispatcher_; }
  Hooks hooks;

  // "library-changed" to every window; call only with conn released.
  void emit_library_changed();
  // "collected" with a JSON array text of Meme records, to every window.
  void emit_collected(std::string memes_json);
  // A named event with a JSON string payload, to the window "main" only.
  void emit_to_main(std::string_view name, std::string_view text);

  // A stored setting's JSON text, or nothing when none is stored.
  std::optional<std::string> stored_setting(std::string_view key);

  // A file dialog answers the page in JSON, which can't carry a name that
  // isn't UTF-8: the page gets it repaired, each chosen file under a path
  // of its own, and ingest_paths, save_bytes and save_meme_as reach the file
  // the user chose through this. Only the last dialog's names are kept.
  void set_chosen_paths(std::map<std::string, std::string> real_by_shown);
  std::string chosen_path(const std::string& shown) const;

 private:
  AppState state_;
  pinroll::Session pinroll_;
  ipc::EventSink& events_;
  desktop::Desktop desktop_;
  std::unique_ptr<ipc::Dispatcher> dispatcher_;
  mutable std::mutex chosen_mutex_;
  std::map<std::string, std::string> chosen_paths_;
  Runtime runtime_;                // last but one: its workers finish before the rest goes
  Runtime copies_{kCopiesAtOnce};  // last: a copy runs no pool work
};

}  // namespace ql::app
