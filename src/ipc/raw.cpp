#include "ipc/raw.hpp"

#include <strings.h>

#include "ipc/percent.hpp"

namespace ql::ipc {

namespace {

// The UTF-8 sequence at s[i]: its length and whether it is valid. An invalid
// one is the maximal prefix of a sequence, which becomes one U+FFFD (WHATWG).
struct Sequence {
  std::size_t length;
  bool valid;
};

Sequence utf8_sequence(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {1, true};
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {1, false};
  }
  std::size_t k = 1;
  for (; k < need && i + k < s.size(); ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if (k == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) break;
  }
  return {k, k == need};
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const Sequence seq = utf8_sequence(bytes, i);
    if (seq.valid) {
      out.append(bytes.substr(i, seq.length));
    } else {
      out.append("\xEF\xBF\xBD");
    }
    i += seq.length;
  }
  return out;
}

std::string form_decode(std::string_view text) {
  return utf8_lossy(*percent_decode(text, {.plus_is_space = true}));
}

std::string_view raw_body(const Call& call) {
  const RawBody* raw = call.raw();
  if (raw == nullptr) throw CommandError("Expected raw bytes");
  return raw->bytes;
}

std::optional<std::string> header_value(const Call& call, std::string_view name) {
  const RawBody* raw = call.raw();
  if (raw == nullptr) return std::nullopt;
  const std::string* found = nullptr;
  for (const auto& [key, value] : raw->headers) {
    if (key.size() == name.size() && strncasecmp(key.data(), name.data(), key.size()) == 0) {
      found = &value;
      break;
    }
  }
  if (found == nullptr) return std::nullopt;
  for (unsigned char c : *found) {
    if ((c < 32 || c > 126) && c != '\t') return std::nullopt;
  }
  std::string_view value = *found;
  value = value.substr(0, value.find('&'));
  std::string decoded = form_decode(value);
  if (decoded.empty()) return std::nullopt;
  return decoded;
}

}  // namespace ql::ipc
