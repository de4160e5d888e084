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
  // Padding fills out the last group only, and one or two bytes of it:
  // "x===" would stand for less than a byte.
  const std::size_t body = text.find_last_not_of('=') + 1;  // 0 when all "="
  const std::size_t padding = text.size() - body;
  if (padding > 2 || text.substr(0, body).find('=') != std::string_view::npos) {
    return std::nullopt;
  }
  std::string out(3 * (text.size() / 4) + 1, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock counts the padding as zero bytes.
  out.resize(static_cast<std::size_t>(n) - padding);
  return out;
}

}  // namespace ql::util
