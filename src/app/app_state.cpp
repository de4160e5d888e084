/*
 * Chooses a user's default folders; without an XDG runtime folder, the user id keeps temp folders
 * in the shared location apart.
 */
#include "app/app_state.hpp"

#include <unistd.h>

#include <string>

#include "util/xdg.hpp"

namespace ql::app {

namespace fs = std::filesystem;

fs::path default_data_dir() {
  return util::xdg_data_home() / "com.quiplocker.app";
}

fs::path default_temp_dir() {
  if (auto runtime = util::xdg_runtime_dir()) return *runtime / "quiplocker";
  return fs::temp_directory_path() / ("quiplocker-" + std::to_string(::getuid()));
}

}  // namespace ql::app
