#include "app/app_state.hpp"

#include <unistd.h>

#include <cstdlib>

#include "db/schema.hpp"

namespace ql::app {

namespace fs = std::filesystem;

Paths Paths::under(const fs::path& data_dir, const fs::path& temp_dir) {
  return Paths{data_dir, data_dir / "media", data_dir / "thumbs", temp_dir};
}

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

namespace {

db::Database open_database(const fs::path& file) {
  try {
    return db::open_library(file);
  } catch (const db::DbError& e) {
    throw std::runtime_error(std::string("database: ") + e.what());
  }
}

void create_dirs(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) throw std::runtime_error(ec.message());
}

const Paths& prepared(const Paths& paths) {
  create_dirs(paths.data_dir);
  create_dirs(paths.media_dir);
  create_dirs(paths.thumbs_dir);
  return paths;
}

}  // namespace

AppState::AppState(const Paths& paths)
    : data_dir(prepared(paths).data_dir),
      media_dir(paths.media_dir),
      thumbs_dir(paths.thumbs_dir),
      temp_dir(paths.temp_dir),
      db_(open_database(paths.data_dir / "quiplocker.db")) {}

}  // namespace ql::app
