// Standard Base64 (with "=" padding), through OpenSSL's block coder.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ql::util {

std::string base64_encode(std::string_view bytes);

// What the decoder takes around the Base64 text: a length that is a
// multiple of 4, with one or two "=" only at the very end.
enum class Base64Text {
  // The text as it is; the empty text decodes to nothing.
  exact,
  // Spaces, tabs and line breaks around it ignored (key and signature
  // files); empty text refused.
  trimmed,
};

// Nothing when the text is not Base64.
std::optional<std::string> base64_decode(std::string_view text, Base64Text how = Base64Text::exact);

}  // namespace ql::util
