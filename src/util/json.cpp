/*
 * Reads JSON under a nesting limit and writes it as text that is valid UTF-8 whatever the strings
 * hold. Both readers go through parse_bounded and differ only in how they report failure. The
 * append functions add to the caller's string, so a large answer can be put together without a
 * tree.
 */
#include "util/json.hpp"

#include <charconv>
#include <string>

#include "util/utf8.hpp"

namespace ql::util {

namespace {

bool plain_ascii(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') return false;
  }
  return true;
}

void append_escaped(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Unsigned matters: as signed chars, UTF-8 bytes from 0x80 up would be negative and pass the
  // control character test below.
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 15]);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
}

// Parses with a callback that drops every container opened deeper than the
// bound, so that nothing below it is ever built, and notes that it did.
Json parse_bounded(std::string_view text, bool allow_exceptions, bool& too_deep) {
  too_deep = false;
  const Json::parser_callback_t bound = [&too_deep](int depth, Json::parse_event_t event, Json&) {
    // The outermost container has depth 0, so 256 levels pass and the 257th is dropped.
    if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
        depth >= kMaxJsonDepth) {
      too_deep = true;
      return false;
    }
    return true;
  };
  return Json::parse(text.begin(), text.end(), bound, allow_exceptions);
}

}  // namespace

JsonTooDeep::JsonTooDeep()
    : std::runtime_error("nested more than " + std::to_string(kMaxJsonDepth) + " levels deep") {}

Json parse_json(std::string_view text) {
  bool too_deep = false;
  Json value = parse_bounded(text, true, too_deep);
  // Parsing went on past the dropped container, so the value lacks a piece and must not be
  // returned. Broken syntax has already thrown its own error.
  if (too_deep) throw JsonTooDeep();
  return value;
}

Json parse_json_or_discarded(std::string_view text) {
  bool too_deep = false;
  Json value = parse_bounded(text, false, too_deep);
  if (too_deep) return Json(Json::value_t::discarded);
  return value;
}

std::string json_text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void append_json_string(std::string& out, std::string_view text) {
  out.push_back('"');
  // Text with nothing to escape or repair is copied whole.
  if (plain_ascii(text)) {
    out.append(text);
  } else {
    const std::string valid = utf8_lossy(text);
    append_escaped(out, valid);
  }
  out.push_back('"');
}

void append_json_int(std::string& out, std::int64_t value) {
  // The longest value, the lowest int64, takes 20 characters, so to_chars can't run out of room.
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, res.ptr);
}

}  // namespace ql::util
