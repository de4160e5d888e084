/*
 * Connects the command table, the shared state and the workers. The dispatcher gets the commands
 * bound to this App and a way to hand tasks to the runtime, while results reach the windows as
 * events. Paths chosen in a dialog are kept under a lock of their own, apart from the database
 * connection.
 */
#include "app/app.hpp"

#include "app/commands.hpp"
#include "db/settings.hpp"
#include "media/leftovers.hpp"

namespace ql::app {

App::App(const Paths& paths, ipc::EventSink& events, desktop::Desktop desktop)
    : state_(paths), events_(events), desktop_(desktop) {
  dispatcher_ = std::make_unique<ipc::Dispatcher>(
      command_table(*this),
      [this](std::function<void()> task) { runtime_.spawn(std::move(task)); });
}

App::~App() = default;

void App::start_up() {
  media::remove_leftover_partials(state_.media_dir, state_.thumbs_dir, state_.temp_dir);
}

void App::emit_library_changed() {
  events_.emit("library-changed", "null", ipc::Audience::All);
}

void App::emit_collected(std::string memes_json) {
  events_.emit("collected", std::move(memes_json), ipc::Audience::All);
}

std::optional<std::string> App::stored_setting(std::string_view key) {
  auto conn = state_.conn();
  return db::get_setting(*conn, key);
}

void App::emit_to_main(std::string_view name, std::string_view text) {
  events_.emit(name, util::json_text(ipc::Json(std::string(text))), ipc::Audience::Main);
}

void App::set_chosen_paths(std::map<std::string, std::string> real_by_shown) {
  std::lock_guard lock(chosen_mutex_);
  chosen_paths_ = std::move(real_by_shown);
}

std::string App::chosen_path(const std::string& shown) const {
  std::lock_guard lock(chosen_mutex_);
  auto found = chosen_paths_.find(shown);
  // A path the last dialog didn't supply comes back unchanged, so callers can pass any path
  // through here without checking first.
  return found == chosen_paths_.end() ? shown : found->second;
}

}  // namespace ql::app
