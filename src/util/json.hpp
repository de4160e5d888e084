// The JSON value type every layer uses, and appending JSON text directly
// for answers too large to build as trees.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ql::util {

using Json = nlohmann::json;

// The deepest nesting of arrays and objects read from any text. Copying and
// writing a value recurse once per level, so a value nested tens of
// thousands deep would overflow the stack; nothing real comes near this.
inline constexpr int kMaxJsonDepth = 256;

// What parse_json throws for text nested deeper than kMaxJsonDepth.
class JsonTooDeep : public std::runtime_error {
 public:
  JsonTooDeep();
};

// Every JSON text from outside is read through these two, never through
// Json::parse: the value is refused before anything deeper than
// kMaxJsonDepth is built. Throws Json::parse_error for text that is not JSON
// and JsonTooDeep for text nested too deeply.
Json parse_json(std::string_view text);
// The same without exceptions: a discarded value (is_discarded()) for both.
Json parse_json_or_discarded(std::string_view text);

// The compact JSON text of `value`. Strings from outside (file names,
// addresses, clipboard text, titles) may hold invalid UTF-8, which
// Json::dump refuses by throwing; here each invalid sequence becomes U+FFFD.
// Every JSON text is written through this, never through dump().
std::string json_text(const Json& value);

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
