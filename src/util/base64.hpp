// Standard Base64 (with "=" padding), through OpenSSL's block coder.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ql::util {

std::string base64_encode(std::string_view bytes);

// What the decoder takes around the Base64 text. The two differ only on
// text no encoder writes (blanks, empty text, more than two "=").
enum class Base64Text {
  // The text as it is: a length that is a multiple of 4, the empty text
  // decoding to nothing, and every trailing "=" taking one byte off.
  exact,
  // Spaces, tabs and line breaks around it ignored (key and signature
  // files); empty text refused; at most two "=" take a byte off.
  trimmed,
};

// Nothing when the text is not Base64.
std::optional<std::string> base64_decode(std::string_view text, Base64Text how = Base64Text::exact);

}  // namespace ql::util
