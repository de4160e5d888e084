// Stepping through UTF-8 and repairing it: every invalid sequence becomes U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace ql::util {

// How many marks an invalid sequence turns into. The two rules agree on
// valid text and on most invalid bytes; they part on a sequence cut short.
enum class Utf8Repair {
  // One U+FFFD for each maximal prefix of a sequence (the WHATWG decoder's
  // rule): "\xE0\x80" is two marks, since 0x80 cannot follow 0xE0.
  maximal_prefix,
  // A lead byte and every continuation byte (0x80..0xBF) after it, up to
  // the sequence's length, are one U+FFFD when the sequence is cut short:
  // "\xE0\x80" is one mark. A complete sequence that is overlong, a
  // surrogate or past U+10FFFF is one mark per byte. Pages are read so.
  whole_cut_sequence,
};

// The code point at text[i], and i moved past it. An invalid sequence is
// taken as its maximal prefix (at least one byte, as the WHATWG decoder
// does) and reads as U+FFFD with `valid` false. `i` must be < text.size().
struct CodePoint {
  char32_t value;
  bool valid;
};
CodePoint next_code_point(std::string_view text, std::size_t& i);

std::string utf8_lossy(std::string_view bytes, Utf8Repair how = Utf8Repair::maximal_prefix);

}  // namespace ql::util
