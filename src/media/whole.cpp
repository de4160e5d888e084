#include "media/whole.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ql::media {

namespace {

using namespace std::string_view_literals;

std::uint32_t be16_at(std::string_view b, std::size_t i) {
  return (u8_at(b, i) << 8) | u8_at(b, i + 1);
}

// The source read a window at a time, for walks over headers and small
// blocks: most checks end within a file's first few KiB and its tail, where
// mapping the whole file would cost more than the reads. Only a file cut
// short has its first row decoded, from the mapped file.
class Cursor {
 public:
  explicit Cursor(ByteSource& source) : source_(source) {}
  std::uint64_t size() const { return source_.size(); }
  // Up to `n` bytes from `at`, fewer at the end; valid until the next call.
  std::string_view bytes(std::uint64_t at, std::size_t n) {
    if (at >= size()) return {};
    if (at < start_ || at - start_ + n > window_.size()) {
      start_ = at;
      window_ = source_.read_string(at, std::max<std::size_t>(n, 4096));
    }
    return std::string_view(window_).substr(at - start_, n);
  }
  // The byte at `at`; -1 past the end.
  int byte(std::uint64_t at) {
    const std::string_view b = bytes(at, 1);
    return b.empty() ? -1 : static_cast<int>(u8_at(b, 0));
  }

 private:
  ByteSource& source_;
  std::uint64_t start_ = 0;
  std::string window_;
};

// --- PNG ---------------------------------------------------------------

// Rows longer than any surface the engine paints (32767 pixels of 8 bytes)
// count as decoded once this much of them is.
constexpr std::uint64_t kMaxPngRow = 1 + 32767 * 8;

// The bytes of the first row of the first pass (its filter byte included)
// by the IHDR's 13 bytes; nothing for a header the decoder refuses.
std::optional<std::uint64_t> png_first_row(std::string_view ihdr) {
  const std::uint64_t width = be32_at(ihdr, 0), height = be32_at(ihdr, 4);
  const std::uint32_t depth = u8_at(ihdr, 8), color = u8_at(ihdr, 9), interlace = u8_at(ihdr, 12);
  std::uint32_t channels = 0;
  bool depth_ok = depth == 8 || depth == 16;
  switch (color) {
    case 0:
      channels = 1;
      depth_ok = depth_ok || depth == 1 || depth == 2 || depth == 4;
      break;
    case 2:
      channels = 3;
      break;
    case 3:
      channels = 1;
      depth_ok = depth == 1 || depth == 2 || depth == 4 || depth == 8;
      break;
    case 4:
      channels = 2;
      break;
    case 6:
      channels = 4;
      break;
    default:
      return std::nullopt;
  }
  if (!depth_ok || width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF ||
      interlace > 1) {
    return std::nullopt;
  }
  // Adam7's first pass takes every eighth pixel of every eighth row.
  const std::uint64_t pixels = interlace == 1 ? (width + 7) / 8 : width;
  return std::min(kMaxPngRow, 1 + (pixels * channels * depth + 7) / 8);
}

// Inflates the image data of the IDAT run at `at` until `row` bytes come
// out; the engine's reader takes a chunk's bytes as they come, so a chunk
// cut short counts as far as it goes.
bool png_row_decodes(std::string_view b, std::uint64_t at, std::uint64_t row) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  std::array<Bytef, 16384> out;
  std::uint64_t produced = 0;
  int status = Z_OK;
  while (at + 8 <= b.size() && b.substr(at + 4, 4) == "IDAT"sv && status == Z_OK) {
    const std::uint64_t length = be32_at(b, at);
    const std::uint64_t start = at + 8;
    const std::uint64_t avail = std::min<std::uint64_t>(length, b.size() - start);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(b.data() + start));
    z.avail_in = static_cast<uInt>(avail);
    while (status == Z_OK && produced < row && (z.avail_in > 0 || z.avail_out == 0)) {
      z.next_out = out.data();
      z.avail_out = out.size();
      status = inflate(&z, Z_SYNC_FLUSH);
      produced += out.size() - z.avail_out;
      if (status == Z_BUF_ERROR && z.avail_in == 0) status = Z_OK;  // wants more input
    }
    if (produced >= row || avail < length) break;
    at = start + length + 4;
  }
  inflateEnd(&z);
  return produced >= row;
}

// A whole IHDR first, then image data that decodes to the end of the first
// row. A file that ends with IEND is taken as whole once an IDAT with data
// is found, as before; bytes after IEND do not matter.
bool png_whole(ByteSource& source) {
  Cursor c(source);
  std::string_view head = c.bytes(0, 33);
  if (head.size() < 33 || be32_at(head, 8) != 13 || head.substr(12, 4) != "IHDR"sv) return false;
  const std::optional<std::uint64_t> row = png_first_row(head.substr(16, 13));
  if (!row) return false;
  std::uint64_t at = 33;
  for (;;) {
    head = c.bytes(at, 8);
    if (head.size() < 8) return false;  // cut before the image data
    if (head.substr(4) == "IDAT"sv) break;
    if (head.substr(4) == "IEND"sv) return false;
    at += 12 + std::uint64_t{be32_at(head, 0)};
  }
  constexpr std::string_view kIend = "\0\0\0\0IEND\xAE\x42\x60\x82"sv;
  std::uint32_t length = be32_at(head, 0);
  if (c.size() >= at + 8 + kIend.size() &&
      c.bytes(c.size() - kIend.size(), kIend.size()) == kIend) {
    for (std::uint64_t idat = at; length == 0;) {
      idat += 12;
      head = c.bytes(idat, 8);
      if (head.size() < 8 || head.substr(4) != "IDAT"sv) return false;
      length = be32_at(head, 0);
    }
    return true;
  }
  return png_row_decodes(source.view(), at, *row);
}

// --- GIF ---------------------------------------------------------------

// Skips a chain of data sub-blocks from `at`; false when the bytes end first.
bool skip_sub_blocks(Cursor& c, std::uint64_t& at) {
  for (;;) {
    const int n = c.byte(at);
    if (n < 0) return false;
    at += 1 + static_cast<std::uint64_t>(n);
    if (n == 0) return true;
  }
}

// An image whose first data sub-block holds a byte: the decoder paints a
// GIF's rows as their codes arrive.
bool gif_whole(ByteSource& source) {
  Cursor c(source);
  auto table_bytes = [](int flags) -> std::uint64_t {
    return (flags & 0x80) != 0 ? 3u << ((flags & 7) + 1) : 0;
  };
  if (c.size() < 13) return false;
  std::uint64_t at = 13 + table_bytes(c.byte(10));
  for (;;) {
    const int block = c.byte(at);
    if (block == 0x21) {  // extension: label, then sub-blocks
      at += 2;
      if (!skip_sub_blocks(c, at)) return false;
    } else if (block == 0x2C) {  // image: descriptor, table, code size, data
      if (at + 10 > c.size()) return false;
      at += 10 + table_bytes(c.byte(at + 9)) + 1;
      return c.byte(at) > 0 && at + 1 < c.size();
    } else {
      return false;  // the trailer before any image, no GIF block, or the end
    }
  }
}

// --- JPEG --------------------------------------------------------------

struct HuffmanTable {
  bool defined = false;
  std::array<std::int32_t, 18> maxcode{};
  std::array<std::int32_t, 17> valptr{}, mincode{};
  std::array<std::uint8_t, 256> values{};
};

struct Component {
  std::uint32_t id = 0, h = 1, v = 1;
};

// What the segments before the first scan say, as far as the first scan's
// first row of blocks needs it.
struct JpegFrame {
  std::uint32_t marker = 0;  // the SOF's, 0 when none came
  std::uint32_t width = 0, height = 0;
  std::vector<Component> components;
  std::array<HuffmanTable, 8> tables;  // DC 0-3, AC 4-7
  std::uint32_t restart_interval = 0;
};

// The decoder refuses a table whose codes overflow their lengths, and a DC
// table with a value over 15.
bool read_huffman_tables(std::string_view seg, JpegFrame& frame) {
  while (seg.size() >= 17) {
    const std::uint32_t klass = u8_at(seg, 0) >> 4, id = u8_at(seg, 0) & 15;
    if (klass > 1 || id > 3) return false;
    HuffmanTable t;
    std::uint32_t total = 0;
    for (int l = 1; l <= 16; ++l) total += u8_at(seg, l);
    if (total > 256 || seg.size() < 17 + total) return false;
    std::int32_t code = 0, k = 0;
    for (int l = 1; l <= 16; ++l) {
      const auto n = static_cast<std::int32_t>(u8_at(seg, l));
      t.valptr[l] = k;
      t.mincode[l] = code;
      code += n;
      k += n;
      if (code > (1 << l)) return false;
      t.maxcode[l] = n > 0 ? code - 1 : -1;
      code <<= 1;
    }
    t.maxcode[17] = INT32_MAX;
    for (std::uint32_t i = 0; i < total; ++i) {
      t.values[i] = static_cast<std::uint8_t>(seg[17 + i]);
      if (klass == 0 && t.values[i] > 15) return false;
    }
    t.defined = true;
    frame.tables[klass * 4 + id] = t;
    seg.remove_prefix(17 + total);
  }
  return seg.empty();
}

// The frame header: size and components; false for one the decoder refuses.
bool read_frame(std::string_view seg, std::uint32_t marker, JpegFrame& frame) {
  if (seg.size() < 6) return false;
  frame.marker = marker;
  frame.height = be16_at(seg, 1);
  frame.width = be16_at(seg, 3);
  const std::uint32_t n = u8_at(seg, 5);
  if (n == 0 || seg.size() < 6 + 3 * std::size_t{n}) return false;
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t h = u8_at(seg, 7 + 3 * i) >> 4, v = u8_at(seg, 7 + 3 * i) & 15;
    if (h < 1 || h > 4 || v < 1 || v > 4) return false;
    frame.components.push_back({u8_at(seg, 6 + 3 * i), h, v});
  }
  return frame.width > 0 && frame.height > 0;
}

// The entropy-coded bytes of a scan, a bit at a time: stuffed bytes taken
// out, and the data ended at a marker, as the decoder does.
class ScanBits {
 public:
  ScanBits(std::string_view b, std::uint64_t at) : b_(b), at_(at) {}

  // The next bit; -1 at the end of the file, -2 at a marker.
  int bit() {
    if (left_ == 0 && !next_byte()) return marker_ ? -2 : -1;
    --left_;
    return (byte_ >> left_) & 1;
  }
  // `n` bits (at most 16); false at the end of the data.
  bool skip(int n, int& end) {
    for (int i = 0; i < n; ++i) {
      if ((end = bit()) < 0) return false;
    }
    return true;
  }
  // Past the restart marker that must come next, the padding bits of the
  // last byte dropped and stray bytes before it skipped, as the decoder
  // does: 0 after an RSTn, -1 when the file ends first, -2 at another marker.
  int restart() {
    left_ = 0;
    while (!marker_) {
      while (at_ < b_.size() && b_[at_] != '\xFF') ++at_;
      if (at_ >= b_.size()) return -1;
      if (!next_byte() && !marker_) return -1;
      left_ = 0;  // a stuffed 0xFF among the stray bytes
    }
    if (marker_code_ < 0xD0 || marker_code_ > 0xD7) return -2;
    marker_ = false;
    return 0;
  }

 private:
  bool next_byte() {
    if (marker_ || at_ >= b_.size()) return false;
    std::uint32_t c = u8_at(b_, at_);
    if (c == 0xFF) {
      std::uint64_t i = at_ + 1;
      while (i < b_.size() && b_[i] == '\xFF') ++i;
      if (i >= b_.size()) return false;  // which it is, the next byte would say
      if (b_[i] != '\0') {
        marker_ = true;
        marker_code_ = u8_at(b_, i);
        at_ = i + 1;
        return false;
      }
      at_ = i + 1;
    } else {
      ++at_;
    }
    byte_ = c;
    left_ = 8;
    return true;
  }

  std::string_view b_;
  std::uint64_t at_;
  std::uint32_t byte_ = 0;
  int left_ = 0;
  bool marker_ = false;
  std::uint32_t marker_code_ = 0;
};

// One Huffman symbol; a code the table lacks reads as 0, as the decoder
// takes it. Negative at the end of the data.
int huffman_symbol(ScanBits& bits, const HuffmanTable& t) {
  std::int32_t code = 0;
  int l = 0;
  do {
    const int b = bits.bit();
    if (b < 0) return b;
    code = (code << 1) | b;
    ++l;
  } while (code > t.maxcode[l]);  // the sentinel after 16 bits ends it
  const std::int32_t index = l > 16 ? -1 : t.valptr[l] + code - t.mincode[l];
  return index < 0 || index > 255 ? 0 : t.values[static_cast<std::size_t>(index)];
}

enum class Verdict { Paints, Nothing, Unsure };

// One block of the first scan: a DC difference, then (in a sequential
// scan) the AC coefficients up to the end of block.
Verdict skip_block(ScanBits& bits, const HuffmanTable& dc, const HuffmanTable* ac) {
  int end = 0;
  const int t = huffman_symbol(bits, dc);
  if (t < 0) return t == -2 ? Verdict::Paints : Verdict::Nothing;
  if (!bits.skip(t, end)) return end == -2 ? Verdict::Paints : Verdict::Nothing;
  for (int k = 1; ac != nullptr && k < 64; ++k) {
    const int rs = huffman_symbol(bits, *ac);
    if (rs < 0) return rs == -2 ? Verdict::Paints : Verdict::Nothing;
    const int run = rs >> 4, size = rs & 15;
    if (size == 0) {
      if (run != 15) break;  // end of block
      k += 15;
      continue;
    }
    k += run;
    if (!bits.skip(size, end)) return end == -2 ? Verdict::Paints : Verdict::Nothing;
  }
  return Verdict::Unsure;  // the block is whole; the row may not be yet
}

// Walks the first scan's entropy data from `at` through its first row of
// MCUs, the least the decoder outputs. Data ended by a marker is read as
// zeros by the decoder, so that row is painted too. Scans this walk does
// not know (arithmetic coding, a progression that starts oddly, tables the
// decoder would supply) are Unsure.
Verdict jpeg_first_row(std::string_view b, std::uint64_t at, const JpegFrame& frame,
                       std::string_view sos) {
  const bool sequential = frame.marker == 0xC0 || frame.marker == 0xC1;
  if (!sequential && frame.marker != 0xC2) return Verdict::Unsure;
  const std::uint32_t count = u8_at(sos, 0);
  if (count == 0 || count > 4 || sos.size() < 4 + 2 * count) return Verdict::Unsure;
  const std::uint32_t ss = u8_at(sos, 1 + 2 * count), ah = u8_at(sos, 3 + 2 * count) >> 4;
  if (!sequential && (ss != 0 || ah != 0)) return Verdict::Unsure;
  std::uint32_t hmax = 1, vmax = 1;
  for (const Component& c : frame.components) {
    hmax = std::max(hmax, c.h);
    vmax = std::max(vmax, c.v);
  }
  // Per block of an MCU: its DC table and, in a sequential scan, its AC table.
  struct Slot {
    const HuffmanTable* dc;
    const HuffmanTable* ac;
  };
  std::vector<Slot> mcu;
  std::uint64_t mcus = 0;
  // The first output row needs the first row of MCUs; a progressive
  // picture's first scan is smoothed with the two rows below, so there the
  // decoder waits for three.
  const std::uint64_t all_rows = (frame.height + vmax * 8 - 1) / (vmax * 8);
  const std::uint64_t rows = std::min<std::uint64_t>(sequential ? 1 : 3, all_rows);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t id = u8_at(sos, 1 + 2 * i), td = u8_at(sos, 2 + 2 * i) >> 4,
                        ta = u8_at(sos, 2 + 2 * i) & 15;
    auto c = std::find_if(frame.components.begin(), frame.components.end(),
                          [&](const Component& x) { return x.id == id; });
    if (c == frame.components.end() || td > 3 || ta > 3) return Verdict::Unsure;
    const HuffmanTable& dc = frame.tables[td];
    const HuffmanTable& ac = frame.tables[4 + ta];
    if (!dc.defined || (sequential && !ac.defined)) return Verdict::Unsure;
    const Slot slot{&dc, sequential ? &ac : nullptr};
    if (count == 1) {
      // One component alone: an MCU is one block, and a row of MCUs is its
      // component's next v rows of blocks.
      const std::uint64_t cols = (std::uint64_t{frame.width} * c->h + hmax * 8 - 1) / (hmax * 8);
      const std::uint64_t block_rows =
          (std::uint64_t{frame.height} * c->v + vmax * 8 - 1) / (vmax * 8);
      mcus = cols * std::min<std::uint64_t>(c->v * rows, block_rows);
      mcu.push_back(slot);
    } else {
      mcus = (frame.width + hmax * 8 - 1) / (hmax * 8) * rows;
      mcu.insert(mcu.end(), std::size_t{c->h} * c->v, slot);
    }
  }
  ScanBits bits(b, at);
  for (std::uint64_t m = 0; m < mcus; ++m) {
    if (frame.restart_interval != 0 && m > 0 && m % frame.restart_interval == 0) {
      const int r = bits.restart();
      if (r != 0) return r == -2 ? Verdict::Paints : Verdict::Nothing;
    }
    for (const Slot& s : mcu) {
      const Verdict v = skip_block(bits, *s.dc, s.ac);
      if (v != Verdict::Unsure) return v;
    }
  }
  return Verdict::Paints;
}

// Whether the entropy data at `at` is empty: a marker (or the end) at once.
bool scan_is_empty(Cursor& c, std::uint64_t at) {
  for (std::uint64_t i = at;; ++i) {
    const int b = c.byte(i);
    if (b != 0xFF) return b < 0 || i != at;  // the end, data, or the code of a marker
    if (c.byte(i + 1) == 0) return false;
  }
}

// An end marker after the start of the first scan, looked for in the last
// 64 KiB from the end.
bool jpeg_has_end(Cursor& c, std::uint64_t scan) {
  constexpr std::uint64_t kTail = 64 * 1024, kStep = 4096;
  const std::uint64_t size = c.size();
  const std::uint64_t low = std::max(scan, size - std::min(size, kTail));
  for (std::uint64_t end = size; end > low;) {
    const std::uint64_t start = end - std::min(kStep, end - low);
    // One byte more, so that a marker across two windows is seen.
    const std::string_view w = c.bytes(start, end - start + (end < size ? 1 : 0));
    for (std::size_t i = w.size(); i >= 2; --i) {
      if (w[i - 1] == '\xD9' && w[i - 2] == '\xFF') return true;
    }
    end = start;
  }
  return false;
}

// The segments up to the first scan are walked by their lengths, so an end
// marker inside them (an embedded thumbnail's) is not taken for the
// picture's. A file whose end marker comes after data of its first scan is
// taken as whole, as before; otherwise the first scan's first row is walked.
bool jpeg_whole(ByteSource& source) {
  Cursor c(source);
  JpegFrame frame;
  std::uint64_t at = 2, scan = 0;
  std::string sos;
  while (scan == 0) {
    std::string_view head = c.bytes(at, 4);
    if (head.size() < 2) return false;
    if (head[0] != '\xFF') return true;  // not a structure to judge
    const std::uint32_t marker = u8_at(head, 1);
    if (marker == 0xFF) {  // fill byte
      at += 1;
      continue;
    }
    if (marker == 0xD9) return false;  // ends before any scan
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      at += 2;
      continue;
    }
    if (head.size() < 4) return false;
    const std::uint64_t length = be16_at(head, 2);
    if (length < 2 || at + 2 + length > c.size()) return false;
    const bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                     marker != 0xCC && frame.marker == 0;
    if (marker == 0xC4 || marker == 0xDD || marker == 0xDA || sof) {
      const std::string_view seg = c.bytes(at + 4, length - 2);
      if (marker == 0xC4 && !read_huffman_tables(seg, frame)) return false;
      if (marker == 0xDD && seg.size() >= 2) frame.restart_interval = be16_at(seg, 0);
      if (sof && !read_frame(seg, marker, frame)) return false;
      if (marker == 0xDA) sos = seg;
    }
    at += 2 + length;
    if (marker == 0xDA) scan = at;
  }
  if (frame.marker == 0 || scan_is_empty(c, scan)) return false;
  if (jpeg_has_end(c, scan)) return true;
  return jpeg_first_row(source.view(), scan, frame, sos) != Verdict::Nothing;
}

// --- WebP --------------------------------------------------------------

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
