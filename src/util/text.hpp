// Trimming text, White_Space and ASCII case, none of it hanging on the locale.
#pragma once

#include <string>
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

// ASCII case folding: only A-Z change, whatever the locale; every other
// byte (UTF-8 included) stays as it is.
constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
std::string ascii_lower(std::string_view text);
// Equal once both are folded to ASCII lower case.
bool ascii_iequals(std::string_view a, std::string_view b);

}  // namespace ql::util
