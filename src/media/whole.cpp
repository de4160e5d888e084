#include "media/whole.hpp"

#include <png.h>

// After png.h, whose stdio.h jpeglib.h needs.
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <string>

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

// Whether the decoder takes the IHDR's 13 bytes.
bool png_header_ok(std::string_view ihdr) {
  const std::uint64_t width = be32_at(ihdr, 0), height = be32_at(ihdr, 4);
  const std::uint32_t depth = u8_at(ihdr, 8), color = u8_at(ihdr, 9), interlace = u8_at(ihdr, 12);
  bool depth_ok = depth == 8 || depth == 16;
  switch (color) {
    case 0:
      depth_ok = depth_ok || depth == 1 || depth == 2 || depth == 4;
      break;
    case 3:
      depth_ok = depth == 1 || depth == 2 || depth == 4 || depth == 8;
      break;
    case 2:
    case 4:
    case 6:
      break;
    default:
      return false;
  }
  return depth_ok && width > 0 && height > 0 && width <= 0x7FFFFFFF && height <= 0x7FFFFFFF &&
         interlace <= 1;
}

// libpng's errors end the decoding at its setjmp; its warnings are not printed.
[[noreturn]] void png_stop(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}
void png_silent(png_structp, png_const_charp) {}

void png_info_ready(png_structp png, png_infop info) {
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
}

// The first row out ends the decoding: whether more follow does not matter.
void png_row_ready(png_structp png, png_bytep row, png_uint_32, int) {
  if (row == nullptr) return;
  *static_cast<bool*>(png_get_progressive_ptr(png)) = true;
  png_longjmp(png, 1);
}

// Gives the bytes to the progressive reader in pieces, as they would
// arrive, so that it checks and inflates at most a piece past the first row.
void png_feed(png_structp png, png_infop info, std::string_view bytes) {
  if (setjmp(png_jmpbuf(png)) != 0) return;
  constexpr std::size_t kPiece = 64 * 1024;
  for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
    png_process_data(png, info, reinterpret_cast<png_bytep>(const_cast<char*>(bytes.data() + at)),
                     std::min(kPiece, bytes.size() - at));
  }
}

// Whether libpng's progressive reader, as the engine runs it, hands out a
// row of the bytes there are.
bool png_row_comes_out(std::string_view bytes) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_stop, png_silent);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  bool row = false;
  if (info != nullptr) {
    png_set_progressive_read_fn(png, &row, png_info_ready, png_row_ready, nullptr);
    png_feed(png, info, bytes);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return row;
}

// A whole IHDR first, then image data whose first row comes out. A file
// that ends with IEND is taken as whole once an IDAT with data is found;
// bytes after IEND do not matter.
bool png_whole(ByteSource& source) {
  Cursor c(source);
  std::string_view head = c.bytes(0, 33);
  if (head.size() < 33 || be32_at(head, 8) != 13 || head.substr(12, 4) != "IHDR"sv) return false;
  if (!png_header_ok(head.substr(16, 13))) return false;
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
  return png_row_comes_out(source.view());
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

// The decoder refuses a table whose codes overflow their lengths, and a DC
// table with a value over 15.
bool huffman_tables_ok(std::string_view seg) {
  while (seg.size() >= 17) {
    const std::uint32_t klass = u8_at(seg, 0) >> 4, id = u8_at(seg, 0) & 15;
    if (klass > 1 || id > 3) return false;
    std::uint32_t total = 0, code = 0;
    for (int l = 1; l <= 16; ++l) {
      total += u8_at(seg, l);
      code += u8_at(seg, l);
      if (code > (1u << l)) return false;
      code <<= 1;
    }
    if (total > 256 || seg.size() < 17 + total) return false;
    for (std::uint32_t i = 0; klass == 0 && i < total; ++i) {
      if (u8_at(seg, 17 + i) > 15) return false;
    }
    seg.remove_prefix(17 + total);
  }
  return seg.empty();
}

// The frame header: a size and components the decoder takes.
bool frame_ok(std::string_view seg) {
  if (seg.size() < 6 || be16_at(seg, 1) == 0 || be16_at(seg, 3) == 0) return false;
  const std::uint32_t n = u8_at(seg, 5);
  if (n == 0 || seg.size() < 6 + 3 * std::size_t{n}) return false;
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t h = u8_at(seg, 7 + 3 * i) >> 4, v = u8_at(seg, 7 + 3 * i) & 15;
    if (h < 1 || h > 4 || v < 1 || v > 4) return false;
  }
  return true;
}

// A picture of several scans is held as coefficients (2 bytes each) while
// it is shown scan by scan: one that needs more, some 90 million pixels in
// colour at 4:2:0, is refused, as the decoder given this bound refuses it.
constexpr long kJpegMemory = 512L << 20;

// libjpeg's errors end the decoding at the setjmp; its warnings are not printed.
struct JpegInput {
  jpeg_error_mgr errors;  // first, so that the decoder's err leads back here
  std::jmp_buf failed;
  jpeg_source_mgr source;
};

[[noreturn]] void jpeg_stop(j_common_ptr c) {
  std::longjmp(reinterpret_cast<JpegInput*>(c->err)->failed, 1);
}
void jpeg_silent(j_common_ptr) {}
void jpeg_nothing(j_decompress_ptr) {}
// The bytes are all there: asking for more suspends the decoder.
boolean jpeg_no_more(j_decompress_ptr) {
  return FALSE;
}
// A skip past the end leaves nothing to read, and the decoder suspends.
void jpeg_skip(j_decompress_ptr c, long n) {
  const std::size_t skip = std::min<std::size_t>(n > 0 ? n : 0, c->src->bytes_in_buffer);
  c->src->next_input_byte += skip;
  c->src->bytes_in_buffer -= skip;
}

// As the engine does: a picture of one scan decoded as it comes, one of
// several shown from its last whole scan. True when a row comes out.
bool jpeg_first_row(jpeg_decompress_struct& c, JpegInput& in) {
  if (setjmp(in.failed) != 0) return false;
  jpeg_create_decompress(&c);
  c.mem->max_memory_to_use = kJpegMemory;
  c.src = &in.source;
  if (jpeg_read_header(&c, TRUE) != JPEG_HEADER_OK) return false;
  c.buffered_image = jpeg_has_multiple_scans(&c);
  if (!jpeg_start_decompress(&c)) return false;
  if (c.buffered_image) {
    // Once a second scan begins the first is whole and paints: the later
    // ones, each a pass over every block, change nothing of the verdict.
    int status = 0;
    do {
      status = jpeg_consume_input(&c);
    } while (status != JPEG_SUSPENDED && status != JPEG_REACHED_EOI && c.input_scan_number < 2);
    int scan = c.input_scan_number;
    if (scan > 1 && status != JPEG_REACHED_EOI) --scan;
    if (!jpeg_start_output(&c, scan)) return false;
  }
  JSAMPARRAY row = (*c.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&c), JPOOL_IMAGE,
                                          c.output_width * c.output_components, 1);
  return jpeg_read_scanlines(&c, row, 1) == 1;
}

bool jpeg_row_comes_out(std::string_view bytes) {
  jpeg_decompress_struct c{};
  JpegInput in{};
  c.err = jpeg_std_error(&in.errors);
  in.errors.error_exit = jpeg_stop;
  in.errors.output_message = jpeg_silent;
  in.source.init_source = jpeg_nothing;
  in.source.fill_input_buffer = jpeg_no_more;
  in.source.skip_input_data = jpeg_skip;
  in.source.resync_to_restart = jpeg_resync_to_restart;
  in.source.term_source = jpeg_nothing;
  in.source.next_input_byte = reinterpret_cast<const JOCTET*>(bytes.data());
  in.source.bytes_in_buffer = bytes.size();
  const bool row = jpeg_first_row(c, in);
  jpeg_destroy_decompress(&c);
  return row;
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

// Where the marker that ends the entropy data from `at` starts; 0 when the
// bytes end first. Stuffed zeros and restart markers belong to the data; a
// fill byte may come before the marker.
std::uint64_t scan_end(Cursor& c, std::uint64_t at) {
  constexpr std::size_t kWindow = 64 * 1024;
  for (;;) {
    const std::string_view w = c.bytes(at, kWindow);
    if (w.size() < 2) return 0;
    const void* ff = std::memchr(w.data(), 0xFF, w.size() - 1);
    if (ff == nullptr) {
      at += w.size() - 1;
      continue;
    }
    const std::size_t i = static_cast<std::size_t>(static_cast<const char*>(ff) - w.data());
    const std::uint32_t next = u8_at(w, i + 1);
    if (next != 0x00 && next != 0xFF && (next < 0xD0 || next > 0xD7)) return at + i;
    at += i + (next == 0xFF ? 1 : 2);
  }
}

// The bytes of the coefficients the decoder holds for a picture of several
// scans, from its frame header: every component's blocks, padded to whole
// MCUs, 64 coefficients of 2 bytes each.
std::uint64_t coefficient_bytes(std::string_view frame) {
  const std::uint64_t height = be16_at(frame, 1), width = be16_at(frame, 3);
  const std::uint32_t n = u8_at(frame, 5);
  std::uint64_t hmax = 1, vmax = 1;
  for (std::uint32_t i = 0; i < n; ++i) {
    hmax = std::max<std::uint64_t>(hmax, u8_at(frame, 7 + 3 * i) >> 4);
    vmax = std::max<std::uint64_t>(vmax, u8_at(frame, 7 + 3 * i) & 15);
  }
  auto round_up = [](std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b * b; };
  std::uint64_t blocks = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint64_t h = u8_at(frame, 7 + 3 * i) >> 4, v = u8_at(frame, 7 + 3 * i) & 15;
    blocks += round_up((width * h + 8 * hmax - 1) / (8 * hmax), h) *
              round_up((height * v + 8 * vmax - 1) / (8 * vmax), v);
  }
  return blocks * 64 * 2;
}

// The rows of MCUs of a frame.
std::uint64_t mcu_rows(std::string_view frame) {
  std::uint64_t vmax = 1;
  for (std::uint32_t i = 0; i < u8_at(frame, 5); ++i) {
    vmax = std::max<std::uint64_t>(vmax, u8_at(frame, 7 + 3 * i) & 15);
  }
  return (be16_at(frame, 1) + 8 * vmax - 1) / (8 * vmax);
}

// Whether the segments from the marker at `at` reach the end marker or the
// whole header of a further scan.
bool next_scan_begins(Cursor& c, std::uint64_t at) {
  for (;;) {
    const std::string_view head = c.bytes(at, 4);
    if (head.size() < 2 || head[0] != '\xFF') return false;
    const std::uint32_t marker = u8_at(head, 1);
    if (marker == 0xD9) return true;
    if (marker == 0xFF || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      at += marker == 0xFF ? 1 : 2;
      continue;
    }
    if (head.size() < 4) return false;
    const std::uint64_t length = be16_at(head, 2);
    if (length < 2 || at + 2 + length > c.size()) return false;
    if (marker == 0xC4 && !huffman_tables_ok(c.bytes(at + 4, length - 2))) return false;
    if (marker == 0xDA) return true;
    at += 2 + length;
  }
}

// What the walk up to the first scan's data found.
struct JpegHead {
  std::uint32_t frame_marker = 0;
  std::uint64_t frame_at = 0;  // where the frame header's segment starts
  std::uint32_t frame_components = 0;
  std::uint64_t scan = 0;  // where the first scan's data starts
  std::uint32_t scan_components = 0;
};

// The segments before the first scan's data that the decoder reads (all
// but application data and comments, which change nothing of what paints),
// after a start marker, with the frame made one pixel in size.
std::string tables_of_one_pixel(Cursor& c, const JpegHead& head) {
  std::string out = "\xFF\xD8";
  for (std::uint64_t at = 2; at < head.scan;) {
    const std::string_view m = c.bytes(at, 4);
    const std::uint32_t marker = u8_at(m, 1);
    if (marker == 0xFF || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      at += marker == 0xFF ? 1 : 2;
      continue;
    }
    const std::uint64_t length = be16_at(m, 2);
    if ((marker < 0xE0 || marker > 0xEF) && marker != 0xFE) {
      const std::size_t start = out.size();
      out += c.bytes(at, 2 + length);
      if (at == head.frame_at) out.replace(start + 5, 4, std::string("\0\x01\0\x01", 4));
    }
    at += 2 + length;
  }
  return out;
}

// Whether a picture is shown scan by scan, as the decoder tells: a
// progressive one, or a sequential one whose first scan holds only some of
// its components. The other kinds of frame the decoder refuses at once.
bool several_scans(const JpegHead& head) {
  const std::uint32_t m = head.frame_marker;
  if (m == 0xC2 || m == 0xCA) return true;
  return (m == 0xC0 || m == 0xC1 || m == 0xC9) && head.scan_components < head.frame_components;
}

// A picture of several scans cut short, judged by its structure, which
// needs none of the coefficients the decoder would hold for all of it: the
// engine paints its first scan once that is whole, that is once a marker
// follows its data. Its tables and first scan's header are checked by the
// decoder with the frame made one pixel in size; one whose coefficients
// need more memory than the decoder is given is refused, as it refuses it.
bool jpeg_first_scan_whole(Cursor& c, const JpegHead& head) {
  const std::string frame(c.bytes(head.frame_at + 4, be16_at(c.bytes(head.frame_at, 4), 2) - 2));
  constexpr std::uint32_t kMaxDimension = 65500;  // the decoder's bound
  if (be16_at(frame, 1) > kMaxDimension || be16_at(frame, 3) > kMaxDimension) return false;
  if (coefficient_bytes(frame) > static_cast<std::uint64_t>(kJpegMemory)) return false;
  const std::uint64_t end = scan_end(c, head.scan);
  if (end == 0) return false;
  // The decoder smooths a progressive picture's blocks with the DC values
  // of two rows of MCUs below, so in one of fewer rows its first scan shows
  // only once the next one begins.
  const bool progressive = head.frame_marker == 0xC2 || head.frame_marker == 0xCA;
  if (progressive && mcu_rows(frame) < 3 && !next_scan_begins(c, end)) return false;
  return jpeg_row_comes_out(tables_of_one_pixel(c, head) + "\xFF\xD9");
}

// The segments up to the first scan are walked by their lengths, so an end
// marker inside them (an embedded thumbnail's) is not taken for the
// picture's. A file whose end marker comes after data of its first scan is
// taken as whole; one of a single scan cut short is decoded as far as its
// first row needs, which holds one row of blocks.
bool jpeg_whole(ByteSource& source) {
  Cursor c(source);
  JpegHead jpeg;
  std::uint64_t at = 2;
  while (jpeg.scan == 0) {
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
                     marker != 0xCC && jpeg.frame_marker == 0;
    if (marker == 0xC4 && !huffman_tables_ok(c.bytes(at + 4, length - 2))) return false;
    if (sof) {
      const std::string_view frame = c.bytes(at + 4, length - 2);
      if (!frame_ok(frame)) return false;
      jpeg.frame_marker = marker;
      jpeg.frame_at = at;
      jpeg.frame_components = u8_at(frame, 5);
    }
    if (marker == 0xDA) {
      jpeg.scan = at + 2 + length;
      jpeg.scan_components = length > 2 ? static_cast<std::uint32_t>(c.byte(at + 4)) : 0;
    }
    at += 2 + length;
  }
  if (jpeg.frame_marker == 0 || scan_is_empty(c, jpeg.scan)) return false;
  if (jpeg_has_end(c, jpeg.scan)) return true;
  if (several_scans(jpeg)) return jpeg_first_scan_whole(c, jpeg);
  return jpeg_row_comes_out(source.view());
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
