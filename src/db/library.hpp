// The library on disk: its folders and the one database connection, which
// is held for one operation at a time behind `conn`.
#pragma once

#include <filesystem>
#include <mutex>

#include "db/database.hpp"

namespace ql::db {

struct LibraryPaths {
  std::filesystem::path data_dir;
  std::filesystem::path media_dir;
  std::filesystem::path thumbs_dir;
  std::filesystem::path temp_dir;

  // media/ and thumbs/ under `data_dir`; `temp_dir` as given.
  static LibraryPaths under(const std::filesystem::path& data_dir,
                            const std::filesystem::path& temp_dir);
};

class Library {
 public:
  // Creates the data folder, media/ and thumbs/, opens quiplocker.db and
  // runs both batches. Throws std::runtime_error; a database failure reads
  // "database: <message>".
  explicit Library(const LibraryPaths& paths);
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  const std::filesystem::path data_dir;
  const std::filesystem::path media_dir;
  const std::filesystem::path thumbs_dir;
  const std::filesystem::path temp_dir;

  // The connection, held for one operation from its first statement to its last.
  class Conn {
   public:
    explicit Conn(Library& l) : lock_(l.conn_mutex_), db_(l.db_) {}
    Database& operator*() { return db_; }
    Database* operator->() { return &db_; }
    Database& db() { return db_; }

   private:
    std::unique_lock<std::mutex> lock_;
    Database& db_;
  };
  Conn conn() { return Conn(*this); }

 private:
  std::mutex conn_mutex_;
  Database db_;
};

}  // namespace ql::db
