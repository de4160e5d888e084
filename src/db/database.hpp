// The one SQLite connection and a thin statement wrapper. Every statement is
// prepared where it is used, values are always bound, nothing is cached.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace ql::db {

// A failed statement; what() is SQLite's own message.
class DbError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Database {
 public:
  // Opens (creating) the file with the library's flags and busy time-out.
  // Throws DbError with SQLite's message.
  static Database open(const std::filesystem::path& file);
  Database() = default;
  Database(Database&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
  Database& operator=(Database&& other) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();

  // Runs every statement of `sql` in turn; a returned row counts as success.
  void exec_batch(std::string_view sql);
  std::int64_t changes() const;
  sqlite3* handle() const { return db_; }
  explicit operator bool() const { return db_ != nullptr; }

 private:
  explicit Database(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

class Statement {
 public:
  Statement(const Database& db, std::string_view sql);
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Parameters are numbered from 1, as ?1, ?2, ... in the SQL.
  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Statement& bind(int index, const std::string& text) {
    return bind(index, std::string_view(text));
  }
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  Statement& bind(int index, bool value) { return bind(index, static_cast<std::int64_t>(value)); }
  Statement& bind_null(int index);
  template <class T>
  Statement& bind(int index, const std::optional<T>& value) {
    return value ? bind(index, *value) : bind_null(index);
  }

  // True when a row is ready, false when done; throws DbError on failure.
  bool step();
  // Steps to completion and returns the number of rows changed.
  std::int64_t run();

  bool is_null(int column) const;
  // Typed reads; a value of another storage class throws DbError.
  std::string text(int column) const;
  std::int64_t int64(int column) const;
  std::optional<std::string> optional_text(int column) const;
  std::optional<std::int64_t> optional_int64(int column) const;
  // The same text in place, valid until the next step; no copy is made.
  std::string_view text_view(int column) const;
  std::optional<std::string_view> optional_text_view(int column) const;

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// BEGIN IMMEDIATE on construction; ROLLBACK on destruction unless commit()
// ran, so that a failure part of the way through leaves nothing behind.
// The write lock is taken at once: no other writer can slip in between the
// reads and the writes of the work inside.
class Transaction {
 public:
  explicit Transaction(Database& db);
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();
  // Throws DbError when the commit fails; everything is rolled back then.
  void commit();

 private:
  Database& db_;
  bool open_ = true;
};

// Column 0 (and 1) of every row as text; a non-text value is an error.
std::vector<std::string> query_strings(Statement& stmt);
std::vector<std::pair<std::string, std::string>> query_string_pairs(Statement& stmt);

// Milliseconds since 1970-01-01 UTC; 0 for a clock set before 1970.
std::int64_t now_ms();

}  // namespace ql::db
