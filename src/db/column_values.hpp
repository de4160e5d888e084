// Reading a column as the type of the member it fills, and writing that
// value as JSON: what the meme and binder column tables share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

#include "db/database.hpp"
#include "util/json.hpp"

namespace ql::db {

// Reads column `index` of a row as T; every read checks the storage class,
// so a row of the wrong shape is an error.
template <class T>
T column_value(const Statement& row, int index) {
  if constexpr (std::is_same_v<T, std::string>) {
    return row.text(index);
  } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
    return row.optional_text(index);
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return row.int64(index);
  } else if constexpr (std::is_same_v<T, std::optional<std::int64_t>>) {
    return row.optional_int64(index);
  } else {
    static_assert(std::is_same_v<T, bool>, "a column is text, an integer or a bool");
    return row.int64(index) != 0;
  }
}

template <class T>
void append_json_value(std::string& out, const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    util::append_json_bool(out, value);
  } else if constexpr (std::is_same_v<T, std::int64_t> ||
                       std::is_same_v<T, std::optional<std::int64_t>>) {
    util::append_json_int(out, value);
  } else {
    util::append_json_string(out, value);
  }
}

}  // namespace ql::db
