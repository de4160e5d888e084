// Trimming text.
#pragma once

#include <string_view>

namespace ql::util {

// Takes every byte found in `chars` off the front, the back, or both ends.
std::string_view trim_front(std::string_view text, std::string_view chars);
std::string_view trim_back(std::string_view text, std::string_view chars);
std::string_view trim(std::string_view text, std::string_view chars);

// The Unicode White_Space property (25 code points, stable since 6.3).
bool is_white_space(char32_t c);
// Trims White_Space characters from both ends of UTF-8 text; invalid bytes
// are not White_Space and stay.
std::string_view trim_white_space(std::string_view text);

}  // namespace ql::util
