// The few Unicode rules the library store needs (White_Space, full lower
// case, alphanumeric), on UTF-8 text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ql::db::unicode {

bool is_white_space(char32_t c);
// Unicode Alphabetic, or a numeric general category (Nd, Nl, No).
bool is_alphanumeric(char32_t c);
// Full lower-case mapping, context-sensitive (final sigma).
std::string to_lower(std::string_view text);
// The pieces between runs of White_Space; no empty pieces.
std::vector<std::string_view> split_white_space(std::string_view text);
// Decodes one code point at `i` (advancing it); invalid bytes give U+FFFD.
char32_t next(std::string_view text, std::size_t& i);
void append_utf8(std::string& out, char32_t c);

}  // namespace ql::db::unicode
