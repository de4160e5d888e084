/*
 * Pins down the database layout and what open_library accepts. The first tests compare the created
 * schema with a fixed list and with the column tables that the code's statements follow, so a
 * column added in one place alone fails here. The others open files in several states: a current
 * library, one without a version number, one that is not a database, and ones changed by a later
 * version. A refused file must keep its content, so those tests build it, close it, try to open it
 * and then look at the file itself.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "db/binders.hpp"
#include "db_fixture.hpp"

namespace ql::db {
namespace {

using testing::DbTest;

TEST_F(DbTest, SchemaObjectsAndPragmas) {
  // Leaves out SQLite's own objects, such as the automatic indexes behind primary keys. A new
  // table or index has to be added to the list below, in name order.
  Statement s(db_,
              "SELECT type, name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY name");
  std::vector<std::string> names;
  while (s.step()) names.push_back(s.text(0) + " " + s.text(1));
  EXPECT_EQ(names, (std::vector<std::string>{"table binder_memes", "index binder_memes_meme",
                                             "table binders", "table memes", "index memes_created",
                                             "index memes_sha", "table projects", "table removals",
                                             "table settings", "table tags"}));
  Statement jm(db_, "PRAGMA journal_mode");
  jm.step();
  EXPECT_EQ(jm.text(0), "wal");
  // SQLite keeps this setting per connection and not in the file, so it has to be turned on at
  // each open.
  EXPECT_EQ(count("PRAGMA foreign_keys"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM pragma_table_info('memes')"), 22);
}

// The column table every meme statement, reader and writer follows agrees
// with the schema that creates the table.
TEST_F(DbTest, MemeColumnTableMatchesTheSchema) {
  struct Declared {
    std::string name, type;
    bool not_null, fills_itself;
  };
  std::vector<Declared> declared;
  // A primary key is always given a value; a column fills itself when it
  // has a default or may be NULL.
  Statement s(db_,
              "SELECT name, type, \"notnull\" OR pk, dflt_value IS NOT NULL OR NOT \"notnull\" "
              "FROM pragma_table_info('memes') ORDER BY cid");
  while (s.step()) declared.push_back({s.text(0), s.text(1), s.int64(2) != 0, s.int64(3) != 0});
  // Has to be an ASSERT: the callback uses its index to reach into declared.
  ASSERT_EQ(declared.size(), static_cast<std::size_t>(kMemeColumnCount));
  // Rows are in cid order, so the column table must list the columns in the same order as the
  // schema, not just the same set.
  for_each_meme_column([&declared](int index, const auto& column) {
    const Declared& d = declared[static_cast<std::size_t>(index)];
    // Adds the column name to the failures below, which otherwise look alike for all columns.
    SCOPED_TRACE(d.name);
    EXPECT_EQ(d.name, column.name);
    EXPECT_EQ(d.type, column.sql_type);
    EXPECT_EQ(d.not_null, !column.nullable);
    // An insert that leaves it out gets a row all the same.
    EXPECT_TRUE(column.inserted != nullptr || d.fills_itself);
  });
}

// The binder column table agrees with the schema too.
TEST_F(DbTest, BinderColumnTableMatchesTheSchema) {
  struct Declared {
    std::string name, type;
    bool not_null;
  };
  std::vector<Declared> declared;
  // SQLite reports notnull as 0 for a primary key declared without NOT NULL, so pk is joined in.
  // The name is quoted because NOTNULL is also an SQL keyword.
  Statement s(
      db_, "SELECT name, type, \"notnull\" OR pk FROM pragma_table_info('binders') ORDER BY cid");
  while (s.step()) declared.push_back({s.text(0), s.text(1), s.int64(2) != 0});
  ASSERT_EQ(declared.size(), static_cast<std::size_t>(kBinderColumnCount));
  for_each_binder_column([&declared](int index, const auto& column) {
    const Declared& d = declared[static_cast<std::size_t>(index)];
    SCOPED_TRACE(d.name);
    EXPECT_EQ(d.name, column.name);
    EXPECT_EQ(d.type, column.sql_type);
    EXPECT_EQ(d.not_null, !column.nullable);
  });
}

TEST_F(DbTest, ReopeningKeepsRows) {
  insert("m");
  // The right side runs first, so the library is opened a second time while the old connection is
  // still open; the assignment then replaces that one.
  db_ = open_library(dir_ / "quiplocker.db");
  EXPECT_EQ(count("SELECT COUNT(*) FROM memes"), 1);
}

TEST_F(DbTest, DeletingRowsCascadesButKeepsRemovals) {
  insert("m");
  Statement(db_, "INSERT INTO binders (id, name, created_at) VALUES ('b', 'B', 1)").run();
  Statement(db_, "INSERT INTO binder_memes VALUES ('b', 'm', 1, 1)").run();
  Statement(db_, "INSERT INTO removals VALUES ('b', 'm')").run();
  // Deletes with plain SQL, so that just the schema's own cascade acts. The membership goes with
  // the meme, but the removal must outlive it.
  Statement(db_, "DELETE FROM memes WHERE id = 'm'").run();
  EXPECT_EQ(count("SELECT COUNT(*) FROM binder_memes"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM removals"), 1);
}

TEST_F(DbTest, QueryStringsOfNoRowsIsEmpty) {
  Statement s(db_, "SELECT id FROM memes");
  EXPECT_TRUE(query_strings(s).empty());
  // A NULL is not a string: the helper throws instead of skipping it or giving an empty one.
  Statement n(db_, "SELECT NULL");
  EXPECT_THROW(query_strings(n), DbError);
}

TEST(OpenLibrary, FileThatIsNotSqliteFailsAndStaysUnchanged) {
  const auto dir = testing::fresh_dir("ql-db-bad");
  const auto file = dir / "quiplocker.db";
  const std::string junk(4096, 'x');
  {
    std::FILE* f = std::fopen(file.c_str(), "wb");
    std::fwrite(junk.data(), 1, junk.size(), f);
    // Closed before the open below, so that the junk is on disk and not in a buffer.
    std::fclose(f);
  }
  try {
    open_library(file);
    ADD_FAILURE() << "opened a file that is not a database";
  } catch (const DbError& e) {
    EXPECT_STREQ(e.what(), "file is not a database");
  }
  // Neither the file's size nor the folder may change: no header written, no write-ahead log left
  // beside it.
  EXPECT_EQ(std::filesystem::file_size(file), junk.size());
  EXPECT_FALSE(std::filesystem::exists(dir / "quiplocker.db-wal"));
  std::filesystem::remove_all(dir);
}

std::string file_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(DbTest, ALibraryIsMarkedWithOurVersion) {
  EXPECT_EQ(count("PRAGMA user_version"), kLibraryVersion);
  // One from before the number was kept: same layout, version 0.
  insert("m");
  db_.exec_batch("PRAGMA user_version = 0");
  // Opening the version 0 library again writes the current number and keeps its rows.
  db_ = open_library(dir_ / "quiplocker.db");
  EXPECT_EQ(count("PRAGMA user_version"), kLibraryVersion);
  EXPECT_EQ(count("SELECT COUNT(*) FROM memes"), 1);
}

// A library from a later version: nothing of the file changes, and the
// error says why.
TEST(OpenLibrary, ALibraryFromALaterVersionIsRefusedAndLeftAsItWas) {
  // The first case is known by its number, which must stay above kLibraryVersion. The other two
  // keep the number that open_library wrote, so just their columns give them away.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a higher user_version", "PRAGMA user_version = 2"},
      {"a column of memes we do not know",
       "ALTER TABLE memes ADD COLUMN rating INTEGER NOT NULL DEFAULT 3"},
      // An INSERT OR IGNORE of ours would skip every tag: the column has no default.
      {"a tags table with a NOT NULL column we do not know",
       "DROP TABLE tags; CREATE TABLE tags (meme_id TEXT NOT NULL REFERENCES memes(id) ON DELETE "
       "CASCADE, tag TEXT NOT NULL, weight INTEGER NOT NULL, PRIMARY KEY (meme_id, tag));"
       "INSERT INTO tags VALUES ('m', 'cats', 1);"},
  };
  for (const auto& [name, later] : cases) {
    SCOPED_TRACE(name);
    const auto dir = testing::fresh_dir("ql-db-later");
    const auto file = dir / "quiplocker.db";
    {
      Database db = open_library(file);
      // The tags case refers to meme "m", so this row has to exist before the later SQL runs.
      Statement(db,
                "INSERT INTO memes (id, sha256, kind, mime, ext, bytes, created_at, updated_at) "
                "VALUES ('m', 'x', 'image', 'image/png', 'png', 1, 1, 1)")
          .run();
      db.exec_batch(later);
      // As a later version would leave it, in the other journal mode too.
      db.exec_batch("PRAGMA journal_mode = DELETE");
    }
    // Read after the block has closed the database, so that these are the final bytes.
    const std::string before = file_bytes(file);
    try {
      open_library(file);
      ADD_FAILURE() << "opened";
    } catch (const DbError& e) {
      EXPECT_STREQ(e.what(), kNewerLibraryText);
    }
    // The journal mode is kept in the file header, so switching to WAL before refusing would
    // already change these bytes.
    EXPECT_EQ(file_bytes(file), before);
    EXPECT_FALSE(std::filesystem::exists(dir / "quiplocker.db-wal"));
    std::filesystem::remove_all(dir);
  }
}

TEST(NowMs, IsAfter2020) {
  // The bound is in milliseconds; a clock that returned seconds would fall far below it.
  EXPECT_GT(now_ms(), 1577836800000);
}

}  // namespace
}  // namespace ql::db
