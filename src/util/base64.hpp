// Standard Base64 (with "=" padding), through OpenSSL's block coder.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ql::util {

std::string base64_encode(std::string_view bytes);

// What the decoder takes around the Base64 text. Either way what it reads
// must be a multiple of 4 long, with one or two "=" only at its very end.
enum class Base64Text {
  // The text as given, though OpenSSL's decoder still skips spaces at either
  // end when the whole length is a multiple of 4; the empty text decodes to
  // the empty string.
  exact,
  // Spaces, tabs and line breaks at either end trimmed first (key and
  // signature files); the empty text is refused.
  trimmed,
};

// Nothing when the text is not Base64.
std::optional<std::string> base64_decode(std::string_view text, Base64Text how = Base64Text::exact);

}  // namespace ql::util
