// Percent-encoding, the one implementation for URL paths, file URIs and
// form-encoded header values.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ql::util {

struct PercentDecoding {
  // "+" stands for a space (application/x-www-form-urlencoded).
  bool plus_is_space = false;
  // A "%" without two hex digits after it, or a NUL byte, fails the
  // decoding; otherwise such a "%" is kept as it is.
  bool strict = false;
};

// %XX escapes to bytes; nothing only when `strict` refuses the text.
std::optional<std::string> percent_decode(std::string_view text, PercentDecoding how = {});

// A path for a "file://" URI: letters, digits and "/-_.~!$&'()*+,;=:@" as
// they are, every other byte as %XX with upper-case digits.
std::string percent_encode_path(std::string_view path);

}  // namespace ql::util
