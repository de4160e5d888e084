#include "media/whole.hpp"

#include <algorithm>
#include <cstdint>
#include <string>

namespace ql::media {

namespace {

using namespace std::string_view_literals;

// The chunks from the signature on, up to a whole IEND (its CRC included);
// bytes after it do not matter.
bool png_whole(ByteSource& source) {
  constexpr std::string_view kIend = "\0\0\0\0IEND\xAE\x42\x60\x82"sv;
  const std::uint64_t size = source.size();
  if (size >= 8 + kIend.size() && source.read_string(size - kIend.size(), kIend.size()) == kIend) {
    return true;
  }
  for (std::uint64_t at = 8; at + 12 <= size;) {
    const std::string head = source.read_string(at, 8);
    const std::uint64_t end = at + 12 + be32_at(head, 0);
    if (end > size) return false;
    if (head.compare(4, 4, "IEND") == 0) return true;
    at = end;
  }
  return false;
}

// Skips a chain of data sub-blocks from `at`; false when the bytes end first.
bool skip_sub_blocks(std::string_view b, std::uint64_t& at) {
  for (;;) {
    if (at >= b.size()) return false;
    const auto n = static_cast<std::uint8_t>(b[at]);
    at += 1 + n;
    if (n == 0) return true;
  }
}

// Some image whose data ends with its block terminator. The walk visits
// one byte in each 256 of the first image's data, so the file is mapped
// rather than read.
bool gif_whole(ByteSource& source) {
  const std::string_view b = source.view();
  auto table_bytes = [](std::uint8_t flags) -> std::uint64_t {
    return (flags & 0x80) != 0 ? 3u << ((flags & 7) + 1) : 0;
  };
  if (b.size() < 13) return false;
  std::uint64_t at = 13 + table_bytes(static_cast<std::uint8_t>(b[10]));
  while (at < b.size()) {
    const auto block = static_cast<std::uint8_t>(b[at]);
    if (block == 0x21) {  // extension: label, then sub-blocks
      at += 2;
      if (!skip_sub_blocks(b, at)) return false;
    } else if (block == 0x2C) {  // image: descriptor, table, code size, data
      if (at + 10 > b.size()) return false;
      at += 10 + table_bytes(static_cast<std::uint8_t>(b[at + 9])) + 1;
      return skip_sub_blocks(b, at);
    } else {
      return false;  // the trailer before any image, or no GIF block at all
    }
  }
  return false;
}

// An end marker after the start of the first scan. The segments before it
// are walked by their lengths, so an end marker inside them (an embedded
// thumbnail's) is not taken for the picture's; the scan data itself is not
// read: the last end marker of the file is looked for from the end.
bool jpeg_whole(ByteSource& source) {
  const std::uint64_t size = source.size();
  std::uint64_t at = 2, scan = 0;
  while (scan == 0) {
    const std::string head = source.read_string(at, 4);
    if (head.size() < 2) return false;
    const auto marker = static_cast<std::uint8_t>(head[1]);
    if (static_cast<std::uint8_t>(head[0]) != 0xFF) return true;  // not a structure to judge
    if (marker == 0xFF) {                                         // fill byte
      at += 1;
      continue;
    }
    if (marker == 0xD9) return false;  // ends before any scan
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      at += 2;
      continue;
    }
    if (head.size() < 4) return false;
    const std::uint64_t length = (std::uint64_t{static_cast<std::uint8_t>(head[2])} << 8) |
                                 static_cast<std::uint8_t>(head[3]);
    at += 2 + length;
    if (at > size) return false;
    if (marker == 0xDA) scan = at;
  }
  constexpr std::size_t kStep = 64 * 1024;
  std::uint64_t end = size;
  while (end > scan) {
    const std::uint64_t start = end - std::min<std::uint64_t>(kStep, end - scan);
    // One byte more, so that a marker across two windows is seen.
    const std::string window = source.read_string(start, end - start + (end < size ? 1 : 0));
    for (std::size_t i = window.size(); i >= 2; --i) {
      if (window[i - 1] == '\xD9' && window[i - 2] == '\xFF') return true;
    }
    end = start;
  }
  return false;
}

// As long as its RIFF header says, with chunks that fit inside it; bytes
// after the RIFF size do not matter. The last chunk may lack its pad byte.
bool webp_whole(ByteSource& source) {
  const std::string head = source.read_string(0, 12);
  if (head.size() < 12) return false;
  const std::uint64_t end = 8 + std::uint64_t{le32_at(head, 4)};
  if (end > source.size()) return false;
  std::uint64_t at = 12;
  for (; at + 8 <= end;) {
    const std::uint32_t length = le32_at(source.read_string(at, 8), 4);
    at += 8 + std::uint64_t{length};
    if (at > end) return false;
    at += length & 1;
  }
  return at > 12;
}

}  // namespace

bool picture_is_whole(ByteSource& source, std::string_view mime) {
  if (mime == "image/png") return png_whole(source);
  if (mime == "image/gif") return gif_whole(source);
  if (mime == "image/jpeg") return jpeg_whole(source);
  if (mime == "image/webp") return webp_whole(source);
  return true;
}

}  // namespace ql::media
