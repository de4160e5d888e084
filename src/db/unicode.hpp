// The few Unicode rules the library store needs beyond util's (full lower
// case, alphanumeric), on UTF-8 text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ql::db::unicode {

// Unicode Alphabetic, or a numeric general category (Nd, Nl, No).
bool is_alphanumeric(char32_t c);
// Full lower-case mapping, context-sensitive (final sigma).
std::string to_lower(std::string_view text);
// The pieces between runs of White_Space; no empty pieces.
std::vector<std::string_view> split_white_space(std::string_view text);

}  // namespace ql::db::unicode
