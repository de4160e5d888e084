/*
 * Derives display titles and slugs from free text. Both functions work on UTF-8 and count their
 * length limits in code points, not bytes; a title may come back empty when the name says nothing
 * useful.
 */
#include "db/titles.hpp"

#include "db/unicode.hpp"
#include "util/text.hpp"
#include "util/utf8.hpp"

namespace ql::db {

namespace {

// Camera counters and other names that are mostly digits carry no meaning.
bool meaningless(std::string_view words) {
  const std::size_t len = words.size();
  if (len == 0) return true;
  if (len == 5 && (util::ascii_iequals(words, "image") || util::ascii_iequals(words, "giphy"))) {
    return true;
  }
  if (len >= 10 && words.find(' ') == std::string_view::npos) {
    std::size_t digits = 0;
    for (char c : words) digits += c >= '0' && c <= '9';
    // True when at least a third of the bytes are digits: "IMG20240101" has 8 of 11, and 24 >= 11.
    // A space anywhere skips this test.
    if (3 * digits >= len) return true;
  }
  return false;
}

}  // namespace

std::string title_from_name(std::string_view name) {
  std::string_view base = name;
  if (const auto slash = base.find_last_of("/\\"); slash != std::string_view::npos) {
    base = base.substr(slash + 1);
  }
  base = base.substr(0, base.find_first_of("?#"));
  // A leading dot is not taken as an extension, so ".hidden" stays whole. The limit of 5 includes
  // the dot: ".jpeg" is cut, but "v1.final" keeps its ending.
  if (const auto dot = base.rfind('.'); dot != std::string_view::npos && dot > 0) {
    if (base.size() - dot <= 5) base = base.substr(0, dot);
  }
  if (base.empty()) return {};

  std::string spaced(base);
  for (char& c : spaced) {
    if (c == '_' || c == '-') c = ' ';
  }
  std::string words;
  for (std::string_view piece : unicode::split_white_space(spaced)) {
    if (!words.empty()) words.push_back(' ');
    words.append(piece);
  }
  if (meaningless(words)) return {};

  std::string title;
  std::size_t i = 0;
  for (int count = 0; count < 80 && i < words.size(); ++count) {
    const std::size_t at = i;
    util::next_code_point(words, i);
    title.append(words, at, i - at);
  }
  return title;
}

std::string slugify(std::string_view text) {
  const std::string lower = unicode::to_lower(util::trim_white_space(text));
  std::string slug;
  for (std::size_t i = 0; i < lower.size();) {
    const std::size_t at = i;
    const char32_t c = util::next_code_point(lower, i).value;
    // Other characters collapse into one dash, and none is added at the start: "Hello, World!"
    // becomes "hello-world-" here, and the loop below drops the last dash.
    if (unicode::is_alphanumeric(c)) {
      slug.append(lower, at, i - at);
    } else if (!slug.empty() && slug.back() != '-') {
      slug.push_back('-');
    }
  }
  while (!slug.empty() && slug.back() == '-') slug.pop_back();

  // Here i ends as the byte offset after at most 48 code points, so the resize never splits a
  // multi-byte character.
  std::size_t i = 0;
  for (int count = 0; count < 48 && i < slug.size(); ++count) util::next_code_point(slug, i);
  slug.resize(i);
  return slug;
}

}  // namespace ql::db
