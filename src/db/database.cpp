/*
 * Wraps SQLite's C calls so that failures surface as DbError and handles are released by
 * destructors. Database owns the connection, while Statement and Transaction only borrow it and
 * must not outlive it. A Statement is prepared on construction, then bound, then stepped; its
 * column reads look at the row the last step() left current. A Transaction is plain BEGIN and
 * COMMIT text sent through exec_batch, so whatever runs on the same connection in between belongs
 * to it.
 */
#include "db/database.hpp"

#include <sqlite3.h>

#include <chrono>

namespace ql::db {

namespace {

// The message belongs to the connection's latest failed call, so this has to run before another
// SQLite call on it replaces the text.
[[noreturn]] void fail(sqlite3* db) {
  throw DbError(sqlite3_errmsg(db));
}

const char* type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "integer";
    case SQLITE_FLOAT:
      return "real";
    case SQLITE_TEXT:
      return "text";
    case SQLITE_BLOB:
      return "blob";
    default:
      return "null";
  }
}

}  // namespace

Database Database::open(const std::filesystem::path& file) {
  const std::string name = file.string();
  // SQLite takes a NUL-terminated name; an embedded NUL would cut it short and open a different
  // file.
  if (name.find('\0') != std::string::npos) throw DbError("path contains a NUL character");
  sqlite3* db = nullptr;
  // NOMUTEX drops SQLite's own lock on the connection, so two threads must not use it at the same
  // time.
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI |
                    SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
  const int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open can still hand back a handle; its message is copied out before the close frees
    // it.
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    throw DbError(message);
  }
  sqlite3_busy_timeout(db, 5000);
  return Database(db);
}

Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    if (db_) sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

Database::~Database() {
  if (db_) sqlite3_close_v2(db_);
}

void Database::exec_batch(std::string_view sql) {
  const char* rest = sql.data();
  const char* end = sql.data() + sql.size();
  while (rest < end) {
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    // One call compiles one statement and sets tail just past it: for "A; B" the first round runs
    // A and the second starts at " B".
    if (sqlite3_prepare_v2(db_, rest, static_cast<int>(end - rest), &stmt, &tail) != SQLITE_OK) {
      fail(db_);
    }
    if (stmt == nullptr) break;  // only whitespace and comments were left
    const int rc = sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) fail(db_);
    rest = tail;
  }
}

std::int64_t Database::changes() const {
  return sqlite3_changes64(db_);
}

Statement::Statement(const Database& db, std::string_view sql) : db_(db.handle()) {
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) !=
      SQLITE_OK) {
    fail(db_);
  }
}

Statement::~Statement() {
  sqlite3_finalize(stmt_);
}

Statement& Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so a temporary may be bound and destroyed before
  // step().
  if (sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) !=
      SQLITE_OK) {
    fail(db_);
  }
  return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) fail(db_);
  return *this;
}

Statement& Statement::bind_null(int index) {
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) fail(db_);
  return *this;
}

bool Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  fail(db_);
}

std::int64_t Statement::run() {
  while (step()) {
  }
  // SQLite keeps this count from the last INSERT, UPDATE or DELETE, so after another kind of
  // statement it is an older one.
  return sqlite3_changes64(db_);
}

bool Statement::is_null(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

std::string Statement::text(int column) const {
  return std::string(text_view(column));
}

std::string_view Statement::text_view(int column) const {
  // The type is checked first because sqlite3_column_text would quietly convert an integer such as
  // 7 to "7".
  const int type = sqlite3_column_type(stmt_, column);
  if (type != SQLITE_TEXT) {
    throw DbError(std::string("column ") + sqlite3_column_name(stmt_, column) + " holds " +
                  type_name(type) + ", expected text");
  }
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  return std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

std::optional<std::string_view> Statement::optional_text_view(int column) const {
  if (is_null(column)) return std::nullopt;
  return text_view(column);
}

std::int64_t Statement::int64(int column) const {
  const int type = sqlite3_column_type(stmt_, column);
  if (type != SQLITE_INTEGER) {
    throw DbError(std::string("column ") + sqlite3_column_name(stmt_, column) + " holds " +
                  type_name(type) + ", expected integer");
  }
  return sqlite3_column_int64(stmt_, column);
}

std::optional<std::string> Statement::optional_text(int column) const {
  if (is_null(column)) return std::nullopt;
  return text(column);
}

std::optional<std::int64_t> Statement::optional_int64(int column) const {
  if (is_null(column)) return std::nullopt;
  return int64(column);
}

Transaction::Transaction(Database& db) : db_(db) {
  db_.exec_batch("BEGIN IMMEDIATE");
}

Transaction::~Transaction() {
  // Some failures end the transaction inside SQLite already.
  if (open_ && sqlite3_get_autocommit(db_.handle()) == 0) {
    // Errors are ignored here, since a destructor must not throw.
    sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
}

void Transaction::commit() {
  db_.exec_batch("COMMIT");
  // Reached only when COMMIT succeeded; otherwise open_ stays true and the destructor rolls back.
  open_ = false;
}

std::vector<std::string> query_strings(Statement& stmt) {
  std::vector<std::string> out;
  while (stmt.step()) out.push_back(stmt.text(0));
  return out;
}

std::vector<std::pair<std::string, std::string>> query_string_pairs(Statement& stmt) {
  std::vector<std::pair<std::string, std::string>> out;
  while (stmt.step()) out.emplace_back(stmt.text(0), stmt.text(1));
  return out;
}

std::int64_t now_ms() {
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  return ms < 0 ? 0 : ms;
}

}  // namespace ql::db
