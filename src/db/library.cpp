/*
 * Creates the library's folders and then opens the database inside them, in that order because
 * SQLite creates a missing file but not a missing folder. Failures of either step leave as
 * std::runtime_error.
 */
#include "db/library.hpp"

#include <stdexcept>
#include <string>
#include <system_error>

#include "db/schema.hpp"

namespace ql::db {

namespace fs = std::filesystem;

LibraryPaths LibraryPaths::under(const fs::path& data_dir, const fs::path& temp_dir) {
  return LibraryPaths{data_dir, data_dir / "media", data_dir / "thumbs", temp_dir};
}

namespace {

Database open_database(const fs::path& file) {
  try {
    return open_library(file);
  } catch (const DbError& e) {
    throw std::runtime_error(std::string("database: ") + e.what());
  }
}

void create_dirs(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) throw std::runtime_error(ec.message());
}

const LibraryPaths& prepared(const LibraryPaths& paths) {
  create_dirs(paths.data_dir);
  create_dirs(paths.media_dir);
  create_dirs(paths.thumbs_dir);
  return paths;
}

}  // namespace

// Members are initialised in declaration order, so prepared() in the first one runs before db_
// opens its file; temp_dir is stored but not created.
Library::Library(const LibraryPaths& paths)
    : data_dir(prepared(paths).data_dir),
      media_dir(paths.media_dir),
      thumbs_dir(paths.thumbs_dir),
      temp_dir(paths.temp_dir),
      db_(open_database(paths.data_dir / "quiplocker.db")) {}

}  // namespace ql::db
