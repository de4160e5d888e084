#include "util/base64.hpp"

#include <openssl/evp.h>

#include "util/text.hpp"

namespace ql::util {

std::string base64_encode(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::optional<std::string> base64_decode(std::string_view text, Base64Text how) {
  if (how == Base64Text::trimmed) {
    text = trim(text, " \t\r\n");
    if (text.empty()) return std::nullopt;
  }
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out(3 * (text.size() / 4) + 1, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  std::size_t len = static_cast<std::size_t>(n);
  // EVP_DecodeBlock counts the padding as zero bytes.
  if (how == Base64Text::trimmed) {
    if (text.back() == '=') --len;
    if (text.size() > 1 && text[text.size() - 2] == '=') --len;
  } else {
    for (std::size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) --len;
  }
  out.resize(len);
  return out;
}

}  // namespace ql::util
