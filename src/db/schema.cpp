#include "db/schema.hpp"

#include <set>
#include <string>
#include <utility>

namespace ql::db {

const char* const kNewerLibraryText =
    "This library was written by a newer version of Quiplocker. Update Quiplocker to open it.";

const char* const kPragmaBatch = "PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON;";

const char* const kSchemaBatch = R"SQL(
CREATE TABLE IF NOT EXISTS memes (
  id TEXT PRIMARY KEY,
  sha256 TEXT NOT NULL,
  kind TEXT NOT NULL,
  mime TEXT NOT NULL,
  ext TEXT NOT NULL,
  bytes INTEGER NOT NULL,
  width INTEGER,
  height INTEGER,
  title TEXT NOT NULL DEFAULT '',
  slug TEXT NOT NULL DEFAULT '',
  source_url TEXT,
  template TEXT,
  parent_id TEXT,
  favorite INTEGER NOT NULL DEFAULT 0,
  use_count INTEGER NOT NULL DEFAULT 0,
  last_used_at INTEGER,
  owner_id TEXT,
  owner_name TEXT,
  thumb TEXT,
  dirty INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS memes_sha ON memes(sha256);
CREATE TABLE IF NOT EXISTS tags (
  meme_id TEXT NOT NULL REFERENCES memes(id) ON DELETE CASCADE,
  tag TEXT NOT NULL,
  PRIMARY KEY (meme_id, tag)
);
CREATE TABLE IF NOT EXISTS binders (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  emoji TEXT NOT NULL DEFAULT '',
  shared INTEGER NOT NULL DEFAULT 0,
  owner_id TEXT,
  invite_code TEXT,
  members TEXT NOT NULL DEFAULT '[]',
  cursor INTEGER NOT NULL DEFAULT 0,
  position INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS binder_memes (
  binder_id TEXT NOT NULL REFERENCES binders(id) ON DELETE CASCADE,
  meme_id TEXT NOT NULL REFERENCES memes(id) ON DELETE CASCADE,
  added_at INTEGER NOT NULL,
  synced INTEGER NOT NULL DEFAULT 1,
  PRIMARY KEY (binder_id, meme_id)
);
-- Removals from shared binders waiting to reach the server.
CREATE TABLE IF NOT EXISTS removals (
  binder_id TEXT NOT NULL,
  meme_id TEXT NOT NULL,
  PRIMARY KEY (binder_id, meme_id)
);
-- Studio documents: layers, not pixels, so they can be reopened and changed.
CREATE TABLE IF NOT EXISTS projects (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  doc TEXT NOT NULL,
  thumb TEXT,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
)SQL";

// Reading one meme's binders would scan every membership without the
// first; the second gives the library newest first without sorting it.
const char* const kLookupIndexBatch =
    "CREATE INDEX IF NOT EXISTS binder_memes_meme ON binder_memes(meme_id);"
    "CREATE INDEX IF NOT EXISTS memes_created ON memes(created_at DESC);";

// Reading the whole library touches every page of it. A larger cache keeps
// the pages a read still needs, and reading through a mapping of the file
// spares copying each page into it; SQLite maps the file read-only and
// still writes through the file, so the mapping changes no answer.
const char* const kCacheBatch = "PRAGMA cache_size = -65536; PRAGMA mmap_size = 1073741824;";

namespace {

static_assert(kLibraryVersion == 1, "the mark below names the version");
constexpr const char* kMarkVersionBatch = "PRAGMA user_version = 1;";

// (table, column) of every column of the tables in `db`.
std::set<std::pair<std::string, std::string>> table_columns(Database& db) {
  Statement stmt(db,
                 "SELECT m.name, c.name FROM sqlite_master AS m, pragma_table_info(m.name) AS c "
                 "WHERE m.type = 'table'");
  std::set<std::pair<std::string, std::string>> out;
  while (stmt.step()) out.emplace(stmt.text(0), stmt.text(1));
  return out;
}

// The columns this program's schema defines, from the schema text itself.
const std::set<std::pair<std::string, std::string>>& known_columns() {
  static const auto columns = [] {
    Database scratch = Database::open(":memory:");
    scratch.exec_batch(kSchemaBatch);
    return table_columns(scratch);
  }();
  return columns;
}

std::int64_t user_version(Database& db) {
  Statement stmt(db, "PRAGMA user_version");
  return stmt.step() ? stmt.int64(0) : 0;
}

// Only reads: a library this program must not write into stays as it is.
// A later version marks its libraries with a higher number; one that did
// not still shows itself by columns our tables do not have, which our
// statements would write around (an INSERT OR IGNORE skips a row whose
// NOT NULL column it cannot fill). Tables and columns we have that the
// file lacks are left to fail the statements that name them.
std::int64_t check_not_newer(Database& db) {
  const std::int64_t version = user_version(db);
  if (version > kLibraryVersion) throw DbError(kNewerLibraryText);
  const auto& known = known_columns();
  std::set<std::string> known_tables;
  for (const auto& column : known) known_tables.insert(column.first);
  for (const auto& column : table_columns(db)) {
    if (known_tables.contains(column.first) && !known.contains(column)) {
      throw DbError(kNewerLibraryText);
    }
  }
  return version;
}

}  // namespace

Database open_library(const std::filesystem::path& file) {
  Database db = Database::open(file);
  const std::int64_t version = check_not_newer(db);
  db.exec_batch(kPragmaBatch);
  db.exec_batch(kSchemaBatch);
  db.exec_batch(kLookupIndexBatch);
  // Libraries from before the number was kept read 0; their schema is this
  // one, which the check above has just confirmed.
  if (version < kLibraryVersion) db.exec_batch(kMarkVersionBatch);
  db.exec_batch(kCacheBatch);
  return db;
}

}  // namespace ql::db
