/*
 * Wraps ICU for character classes and lower-casing, and splits text on white space. Text goes in
 * and out as UTF-8, and lower-casing falls back to the unchanged input when ICU fails.
 */
#include "db/unicode.hpp"

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>

#include <memory>

#include "util/text.hpp"
#include "util/utf8.hpp"

namespace ql::db::unicode {

bool is_alphanumeric(char32_t c) {
  const auto cp = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)) return true;
  // Numbers outside the Alphabetic property are caught by category: '²' is U_OTHER_NUMBER and so
  // counts.
  const int8_t type = u_charType(cp);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::string to_lower(std::string_view text) {
  bool ascii = true;
  for (unsigned char c : text) ascii = ascii && c < 0x80;
  // Pure ASCII needs no ICU case map; an empty string also takes this path.
  if (ascii) {
    return util::ascii_lower(text);
  }
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", 0, &status),
                                                           &ucasemap_close);
  if (U_FAILURE(status)) return std::string(text);
  // Lower-casing can change the byte length, so 16 spare bytes are a first guess. On overflow n is
  // the length needed, and the second attempt uses exactly that.
  std::string out(text.size() + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    // ICU calls do nothing when status already holds a failure, so the overflow must be cleared
    // before retrying.
    status = U_ZERO_ERROR;
    const int32_t n = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()),
                                           text.data(), static_cast<int32_t>(text.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(n), '\0');
      continue;
    }
    if (U_FAILURE(status)) return std::string(text);
    out.resize(static_cast<std::size_t>(n));
    return out;
  }
  return std::string(text);
}

// The pieces are views into text, which must outlive them. A piece_start of npos means no piece is
// open: " a  b" opens at 1, closes at 2 and reopens at 4, leaving the last piece to be added after
// the loop.
std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t piece_start = std::string_view::npos;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    if (util::is_white_space(util::next_code_point(text, i).value)) {
      if (piece_start != std::string_view::npos) {
        pieces.push_back(text.substr(piece_start, at - piece_start));
        piece_start = std::string_view::npos;
      }
    } else if (piece_start == std::string_view::npos) {
      piece_start = at;
    }
  }
  if (piece_start != std::string_view::npos) pieces.push_back(text.substr(piece_start));
  return pieces;
}

}  // namespace ql::db::unicode
