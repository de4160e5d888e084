// The back end's shared state: the folders, the one database connection
// behind `conn`, and the registered shortcuts behind their own lock.
// Lock order: shortcuts before conn.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "db/database.hpp"

namespace ql::app {

struct Paths {
  std::filesystem::path data_dir;
  std::filesystem::path media_dir;
  std::filesystem::path thumbs_dir;
  std::filesystem::path temp_dir;

  // media/ and thumbs/ under `data_dir`; `temp_dir` as given.
  static Paths under(const std::filesystem::path& data_dir, const std::filesystem::path& temp_dir);
};

// The data folder and temp folder of this user on this desktop.
std::filesystem::path default_data_dir();
std::filesystem::path default_temp_dir();

// The picker and save shortcuts as registered (accelerator texts).
struct Shortcuts {
  std::optional<std::string> picker;
  std::optional<std::string> save;
};

class AppState {
 public:
  // The folder and database steps of start-up: creates the data folder,
  // media/ and thumbs/, opens quiplocker.db and runs both batches. Throws
  // std::runtime_error; a database failure reads "database: <message>".
  explicit AppState(const Paths& paths);

  const std::filesystem::path data_dir;
  const std::filesystem::path media_dir;
  const std::filesystem::path thumbs_dir;
  const std::filesystem::path temp_dir;

  // The connection, held for one operation from its first statement to its last.
  class Conn {
   public:
    explicit Conn(AppState& s) : lock_(s.conn_mutex_), db_(s.db_) {}
    db::Database& operator*() { return db_; }
    db::Database* operator->() { return &db_; }
    db::Database& db() { return db_; }

   private:
    std::unique_lock<std::mutex> lock_;
    db::Database& db_;
  };
  Conn conn() { return Conn(*this); }

  std::mutex shortcuts_mutex;
  Shortcuts shortcuts;  // guarded by shortcuts_mutex

 private:
  std::mutex conn_mutex_;
  db::Database db_;
};

}  // namespace ql::app
