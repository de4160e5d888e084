/*
 * Stores each setting as JSON text under its key and turns stored rows back into values. Reads by
 * key or of the whole table return raw text; parsing is a separate step that needs no database.
 */
#include "db/settings.hpp"

namespace ql::db {

void put_setting(Database& db, std::string_view key, const util::Json& value) {
  // nlohmann objects keep their keys sorted, so the text is canonical.
  const std::string text = util::json_text(value);
  Statement stmt(db,
                 "INSERT INTO settings (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE "
                 "SET value = excluded.value");
  stmt.bind(1, key).bind(2, text).run();
}

std::optional<std::string> get_setting(Database& db, std::string_view key) {
  Statement stmt(db, "SELECT value FROM settings WHERE key = ?1");
  stmt.bind(1, key);
  if (!stmt.step()) return std::nullopt;
  // This is still JSON text: a stored string comes back with its quotes until parse_setting_text
  // is applied.
  return stmt.text(0);
}

std::vector<std::pair<std::string, std::string>> load_settings(Database& db) {
  Statement stmt(db, "SELECT key, value FROM settings");
  return query_string_pairs(stmt);
}

util::Json parse_setting_text(const std::string& text) {
  util::Json value = util::parse_json_or_discarded(text);
  // Text that fails to parse becomes a string instead of an error: 12 gives a number, while a bare
  // dark gives "dark".
  if (value.is_discarded()) return util::Json(text);
  return value;
}

util::Json settings_object(const std::vector<std::pair<std::string, std::string>>& rows) {
  util::Json out = util::Json::object();
  for (const auto& [key, text] : rows) out[key] = parse_setting_text(text);
  return out;
}

}  // namespace ql::db
