// Settings rows (key and compact JSON text).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/database.hpp"
#include "util/json.hpp"

namespace ql::db {

void put_setting(Database& db, std::string_view key, const util::Json& value);
std::optional<std::string> get_setting(Database& db, std::string_view key);
std::vector<std::pair<std::string, std::string>> load_settings(Database& db);
// One stored text as a value: parsed, or the text itself as a string.
util::Json parse_setting_text(const std::string& text);
// The Settings object: each text parsed (a text that is not JSON stays a
// string), keys in ascending byte order.
util::Json settings_object(const std::vector<std::pair<std::string, std::string>>& rows);

}  // namespace ql::db
