// The JSON value type every layer uses, and appending JSON text directly
// for answers too large to build as trees.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace ql::util {

using Json = nlohmann::json;

// Appends `text` as a JSON string; invalid UTF-8 becomes U+FFFD.
void append_json_string(std::string& out, std::string_view text);
inline void append_json_string(std::string& out, const std::string& text) {
  append_json_string(out, std::string_view(text));
}
inline void append_json_string(std::string& out, const char* text) {
  append_json_string(out, std::string_view(text));
}
void append_json_int(std::string& out, std::int64_t value);

inline void append_json_string(std::string& out, const std::optional<std::string>& text) {
  if (text) {
    append_json_string(out, *text);
  } else {
    out += "null";
  }
}
inline void append_json_string(std::string& out, const std::optional<std::string_view>& text) {
  if (text) {
    append_json_string(out, *text);
  } else {
    out += "null";
  }
}
inline void append_json_int(std::string& out, const std::optional<std::int64_t>& value) {
  if (value) {
    append_json_int(out, *value);
  } else {
    out += "null";
  }
}
inline void append_json_bool(std::string& out, bool value) {
  out += value ? "true" : "false";
}

}  // namespace ql::util
