#include "util/text.hpp"

namespace ql::util {

namespace {

// The byte length of the White_Space character that starts at text[i], or
// 0. Every such character starts with a byte that no other sequence can
// swallow (ASCII or a lead byte), so stepping over other bytes one at a
// time finds the same characters as decoding would.
std::size_t space_length_at(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) -> unsigned {
    return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0u;
  };
  const unsigned b0 = byte(0);
  if (b0 < 0x80) return is_white_space(b0) ? 1 : 0;
  char32_t c = 0;
  std::size_t len = 0;
  if (b0 == 0xC2 && (byte(1) & 0xC0) == 0x80) {
    c = (b0 & 0x1F) << 6 | (byte(1) & 0x3F);
    len = 2;
  } else if ((b0 == 0xE1 || b0 == 0xE2 || b0 == 0xE3) && (byte(1) & 0xC0) == 0x80 &&
             (byte(2) & 0xC0) == 0x80) {
    c = (b0 & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
    len = 3;
  }
  return len != 0 && is_white_space(c) ? len : 0;
}

}  // namespace

std::string_view trim_front(std::string_view text, std::string_view chars) {
  while (!text.empty() && chars.find(text.front()) != std::string_view::npos) text.remove_prefix(1);
  return text;
}

std::string_view trim_back(std::string_view text, std::string_view chars) {
  while (!text.empty() && chars.find(text.back()) != std::string_view::npos) text.remove_suffix(1);
  return text;
}

std::string_view trim(std::string_view text, std::string_view chars) {
  return trim_back(trim_front(text, chars), chars);
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f ||
         c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t n = space_length_at(text, start);
    if (n == 0) break;
    start += n;
  }
  std::size_t end = start;  // just past the last byte that is not White_Space
  for (std::size_t i = start; i < text.size();) {
    const std::size_t n = space_length_at(text, i);
    if (n == 0)
      end = ++i;
    else
      i += n;
  }
  return text.substr(start, end - start);
}

}  // namespace ql::util
