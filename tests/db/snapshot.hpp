// Every row of every table as text, to tell whether a failed operation left
// the library exactly as it was.
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <vector>

#include "db/database.hpp"

namespace ql::testlib {

// Take one snapshot before an operation and one after, then compare the two strings.
inline std::string snapshot(db::Database& db) {
  std::vector<std::string> tables;
  {
    // Sorting by name keeps the sections in the same order whatever order the tables were created
    // in.
    db::Statement s(db,
                    "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                    "'sqlite_%' ORDER BY name");
    tables = db::query_strings(s);
  }
  std::string out;
  for (const std::string& table : tables) {
    out += "== " + table + "\n";
    sqlite3_stmt* stmt = nullptr;
    const std::string sql = "SELECT * FROM \"" + table + "\"";
    if (sqlite3_prepare_v2(db.handle(), sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      throw db::DbError(sqlite3_errmsg(db.handle()));
    }
    std::vector<std::string> rows;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      std::string row;
      for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
        // SQLite owns this buffer and may reuse it at the next step, so the text is copied into
        // row at once. An SQL NULL arrives as a null pointer.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
        row += text != nullptr ? text : "NULL";
        row += '|';
      }
      rows.push_back(std::move(row));
    }
    sqlite3_finalize(stmt);
    // A SELECT without ORDER BY promises no row order, so the rows are sorted to keep equal
    // contents equal as text.
    std::sort(rows.begin(), rows.end());
    for (const std::string& row : rows) out += row + "\n";
  }
  return out;
}

}  // namespace ql::testlib
