#include "app/app_state.hpp"

#include <unistd.h>

#include <cstdlib>

namespace ql::app {

namespace fs = std::filesystem;

fs::path default_data_dir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  fs::path base;
  if (xdg != nullptr && *xdg == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = fs::path(home != nullptr ? home : "/tmp") / ".local" / "share";
  }
  return base / "com.quiplocker.app";
}

fs::path default_temp_dir() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && *runtime == '/') return fs::path(runtime) / "quiplocker";
  return fs::temp_directory_path() / ("quiplocker-" + std::to_string(::getuid()));
}

}  // namespace ql::app
