// The back end's shared state: the library (its folders and the one
// database connection behind `conn`) and the registered shortcuts behind
// their own lock. Lock order: shortcuts before conn.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "db/library.hpp"

namespace ql::app {

using Paths = db::LibraryPaths;

// The data folder and temp folder of this user on this desktop.
std::filesystem::path default_data_dir();
std::filesystem::path default_temp_dir();

// The picker and save shortcuts as registered (accelerator texts).
struct Shortcuts {
  std::optional<std::string> picker;
  std::optional<std::string> save;
};

class AppState : public db::Library {
 public:
  // The folder and database steps of start-up (see db::Library).
  explicit AppState(const Paths& paths) : db::Library(paths) {}

  std::mutex shortcuts_mutex;
  Shortcuts shortcuts;  // guarded by shortcuts_mutex
};

}  // namespace ql::app
