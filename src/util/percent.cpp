/*
 * Decodes %XX escapes in one pass, which in strict mode gives up at the first bad one, and encodes
 * paths one byte at a time, so each byte of a UTF-8 character gets its own escape.
 */
#include "util/percent.hpp"

#include <cstring>

namespace ql::util {

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> percent_decode(std::string_view text, PercentDecoding how) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+' && how.plus_is_space) {
      c = ' ';
    } else if (c == '%') {
      // The last digit's index must lie inside the text before either is read, so "%4" at the end
      // yields -1 twice. For "%2F" hi is 2 and lo is 15, giving byte 47, a slash.
      const int hi = i + 2 < text.size() ? hex_digit(text[i + 1]) : -1;
      const int lo = i + 2 < text.size() ? hex_digit(text[i + 2]) : -1;
      if (hi >= 0 && lo >= 0) {
        c = static_cast<char>(hi * 16 + lo);
        i += 2;
      } else if (how.strict) {
        return std::nullopt;
      }
    }
    // Catches a raw NUL and one decoded from %00 alike, since c already holds the result.
    if (c == '\0' && how.strict) return std::nullopt;
    out.push_back(c);
  }
  return out;
}

std::string percent_encode_path(std::string_view path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    // strchr also matches the NUL that ends its string, so without c != 0 a zero byte would count
    // as plain.
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       (c != 0 && std::strchr("/-_.~!$&'()*+,;=:@", c) != nullptr);
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

}  // namespace ql::util
