#include "util/text.hpp"

#include "util/utf8.hpp"

namespace ql::util {

namespace {

// The byte length of the White_Space character that starts at text[i], or
// 0. Every such character starts with a byte that no invalid sequence can
// swallow (ASCII or a lead byte), so stepping over invalid bytes by their
// maximal prefix finds the same characters as any other decoding would.
std::size_t space_length_at(std::string_view text, std::size_t i) {
  std::size_t next = i;
  const CodePoint c = next_code_point(text, next);
  return c.valid && is_white_space(c.value) ? next - i : 0;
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
    if (n == 0) {
      next_code_point(text, i);
      end = i;
    } else {
      i += n;
    }
  }
  return text.substr(start, end - start);
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

}  // namespace ql::util
