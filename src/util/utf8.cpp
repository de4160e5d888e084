/*
 * Measures UTF-8 sequences and builds code points and repaired text from them. utf8_sequence is
 * the shared judge of validity for next_code_point and the maximal-prefix repair, while the
 * whole-cut repair has its own scan because it counts the bytes of a broken sequence differently.
 * Every loop moves on by at least one byte, so bad input cannot stall it.
 */
#include "util/utf8.hpp"

#include <algorithm>
#include <cstdint>

namespace ql::util {

namespace {

constexpr std::string_view kMark = "\xEF\xBF\xBD";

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
  // Bounds for the second byte only. Narrowing them rejects overlong forms (after E0, F0),
  // surrogates (after ED) and values past U+10FFFF (after F4) before any code point is computed.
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
  // Ends as the count of bytes that fit. For E2 82 at the end of the text, need is 3 and k stops
  // at 2, so the result is {2, false}.
  std::size_t k = 1;
  for (; k < need && i + k < s.size(); ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if (k == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) break;
  }
  return {k, k == need};
}

std::string lossy_by_maximal_prefix(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const Sequence seq = utf8_sequence(bytes, i);
    if (seq.valid) {
      out.append(bytes.substr(i, seq.length));
    } else {
      out.append(kMark);
    }
    i += seq.length;
  }
  return out;
}

std::string lossy_by_whole_cut_sequence(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    const auto c = static_cast<unsigned char>(in[i]);
    std::size_t len = 0;
    uint32_t min = 0;
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      len = 2, min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3, min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4, min = 0x10000;
    }
    // Even when the text is too short the loop below still runs, because used must count the
    // continuation bytes that belong to the cut sequence.
    bool ok = len != 0 && i + len <= in.size();
    uint32_t cp = len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
    std::size_t used = 1;
    if (len != 0) {
      for (std::size_t k = 1; k < len; ++k) {
        if (i + k >= in.size() || (static_cast<unsigned char>(in[i + k]) & 0xC0) != 0x80) {
          ok = false;
          break;
        }
        cp = (cp << 6) | (static_cast<unsigned char>(in[i + k]) & 0x3F);
        used = k + 1;
      }
    }
    // All bytes were present but the value is not allowed. Resetting used to 1 makes the
    // continuation bytes be read again on their own: ED A0 80 decodes to D800 and becomes three
    // marks.
    if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) {
      ok = false;
      used = 1;
    }
    if (ok) {
      out.append(in.substr(i, len));
      i += len;
    } else {
      out += kMark;
      i += std::max<std::size_t>(used, 1);
    }
  }
  return out;
}

}  // namespace

// Relies on utf8_sequence having checked every byte, so the valid cases only mask and shift. E2 82
// AC gives 2 << 12 | 2 << 6 | 0x2C, which is U+20AC.
CodePoint next_code_point(std::string_view text, std::size_t& i) {
  const Sequence seq = utf8_sequence(text, i);
  // The start is kept because i moves on before the bytes are read.
  const std::size_t at = i;
  i += seq.length;
  if (!seq.valid) return {U'\uFFFD', false};
  const auto byte = [&](std::size_t k) {
    return static_cast<char32_t>(static_cast<unsigned char>(text[at + k]));
  };
  switch (seq.length) {
    case 1:
      return {byte(0), true};
    case 2:
      return {(byte(0) & 0x1F) << 6 | (byte(1) & 0x3F), true};
    case 3:
      return {(byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F), true};
    default:
      return {(byte(0) & 0x07) << 18 | (byte(1) & 0x3F) << 12 | (byte(2) & 0x3F) << 6 |
                  (byte(3) & 0x3F),
              true};
  }
}

std::string utf8_lossy(std::string_view bytes, Utf8Repair how) {
  return how == Utf8Repair::maximal_prefix ? lossy_by_maximal_prefix(bytes)
                                           : lossy_by_whole_cut_sequence(bytes);
}

}  // namespace ql::util
