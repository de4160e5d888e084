/*
 * Converts still pictures between file formats and one shared form, Rgba. decode_picture chooses a
 * decoder by the leading bytes, and a decoder answers with nothing when it cannot read its input,
 * while encode_png throws. libpng and libjpeg report errors by jumping back to a setjmp point in
 * the calling function, which frees the library's structs there. The BMP writer only puts a file
 * header before what the DIB writer makes.
 */
#include "media/picture.hpp"

#include <jpeglib.h>
#include <png.h>
#include <webp/decode.h>

#include <csetjmp>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace ql::media {

namespace {

// Low byte first, as BMP fields are stored. put_u32 builds on it with the low half first, so
// 0x01020304 comes out as 04 03 02 01.
void put_u16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xff));
  out.push_back(static_cast<char>((v >> 8) & 0xff));
}
void put_u32(std::string& out, std::uint32_t v) {
  put_u16(out, v & 0xffff);
  put_u16(out, v >> 16);
}
// Does no bounds check: the caller must know that at + 4 bytes exist. The cast through unsigned
// char keeps bytes above 0x7f from being sign-extended into the higher ones.
std::uint32_t get_u32(std::string_view b, std::size_t at) {
  auto u = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + i]));
  };
  return u(0) | (u(1) << 8) | (u(2) << 16) | (u(3) << 24);
}
std::uint16_t get_u16(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                    (static_cast<unsigned char>(b[at + 1]) << 8));
}

bool starts_with(std::string_view bytes, std::string_view magic) {
  // substr clamps to the length, so input shorter than the magic compares unequal instead of being
  // read past its end.
  return bytes.substr(0, magic.size()) == magic;
}

// Pixel count guard: the clipboard never needs more than this.
constexpr std::uint64_t kMaxPixels = 1ull << 28;

struct PngReader {
  std::string_view bytes;
  std::size_t at = 0;
};

void png_read_fn(png_structp png, png_bytep out, png_size_t len) {
  auto* r = static_cast<PngReader*>(png_get_io_ptr(png));
  // `at` never passes the size, so the subtraction cannot wrap, whereas at + len might. png_error
  // does not return.
  if (r->bytes.size() - r->at < len) png_error(png, "truncated");
  std::memcpy(out, r->bytes.data() + r->at, len);
  r->at += len;
}

// libpng would print its messages; a bad picture is reported by our answer.
void png_quiet_error(png_structp png, png_const_charp) {
  // Lands at the setjmp in decode_png or encode_png, whichever made this png struct.
  png_longjmp(png, 1);
}
void png_quiet_warning(png_structp, png_const_charp) {}

void png_write_fn(png_structp png, png_bytep data, png_size_t len) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), len);
}

struct JpegError {
  // Must stay the first member: libjpeg hands back only a pointer to mgr, and jpeg_fail casts that
  // to the whole JpegError to reach jump.
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

void jpeg_fail(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

std::optional<Rgba> decode_jpeg(std::string_view bytes) {
  jpeg_decompress_struct cinfo{};
  JpegError err{};
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpeg_fail;
  err.mgr.output_message = [](j_common_ptr) {};
  Rgba img;
  // Set before the first libjpeg call that can fail. It gives 0 now and 1 when jpeg_fail jumps
  // back, which is the path that frees the decoder.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return std::nullopt;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()),
               static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  // Has to come after jpeg_read_header, which sets a default, and before the start of
  // decompression, which fixes the format. This libjpeg-turbo colour space writes four bytes per
  // pixel with alpha at 255.
  cinfo.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&cinfo);
  // Checked before the buffer is allocated: 20000 x 20000 is 400 million pixels, above the limit
  // of 268435456, and is refused.
  if (static_cast<std::uint64_t>(cinfo.output_width) * cinfo.output_height > kMaxPixels) {
    jpeg_destroy_decompress(&cinfo);
    return std::nullopt;
  }
  img.width = cinfo.output_width;
  img.height = cinfo.output_height;
  img.pixels.resize(std::size_t{img.width} * img.height * 4);
  // jpeg_read_scanlines advances output_scanline itself, which both ends the loop and places the
  // next row.
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = reinterpret_cast<JSAMPROW>(img.pixels.data() +
                                              std::size_t{cinfo.output_scanline} * img.width * 4);
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return img;
}

std::optional<Rgba> decode_webp(std::string_view bytes) {
  int w = 0, h = 0;
  auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  // Reads only the header, to size the buffer that the decoder then fills directly with rows of w
  // * 4 bytes.
  if (!WebPGetInfo(data, bytes.size(), &w, &h) || w <= 0 || h <= 0) return std::nullopt;
  Rgba img;
  img.width = static_cast<std::uint32_t>(w);
  img.height = static_cast<std::uint32_t>(h);
  img.pixels.resize(std::size_t{img.width} * img.height * 4);
  if (!WebPDecodeRGBAInto(data, bytes.size(), reinterpret_cast<uint8_t*>(img.pixels.data()),
                          img.pixels.size(), w * 4))
    return std::nullopt;
  return img;
}

// The lowest set bit and width of a channel mask.
struct Channel {
  std::uint32_t mask = 0;
  int shift = 0, bits = 0;
  explicit Channel(std::uint32_t m) : mask(m) {
    // A zero mask has no set bit, so the search below would never find one; shift and bits stay 0
    // and read() gives 0.
    if (!m) return;
    while (!((m >> shift) & 1)) ++shift;
    while (bits + shift < 32 && ((m >> (shift + bits)) & 1)) ++bits;
  }
  // Scales a channel of any width to 0..255. Ten bits drop the lowest two, so 1023 becomes 255;
  // five bits are stretched, so 31 becomes 255 and 16 becomes 16 * 255 / 31 = 131.
  unsigned char read(std::uint32_t px) const {
    if (!mask) return 0;
    std::uint32_t v = (px & mask) >> shift;
    if (bits >= 8) return static_cast<unsigned char>(v >> (bits - 8));
    std::uint32_t max = (1u << bits) - 1;
    return static_cast<unsigned char>(v * 255 / max);
  }
};

}  // namespace

std::optional<Rgba> decode_png(std::string_view bytes) {
  if (!starts_with(bytes, "\x89PNG\r\n\x1a\n")) return std::nullopt;
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_quiet_error, png_quiet_warning);
  if (!png) return std::nullopt;
  png_infop info = png_create_info_struct(png);
  Rgba img;
  std::vector<png_bytep> rows;
  PngReader reader{bytes, 0};
  // A png_error in any later call returns here with a nonzero result, so truncated data and the
  // size check below share this one clean-up.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    return std::nullopt;
  }
  png_set_read_fn(png, &reader, png_read_fn);
  png_read_info(png, info);
  png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  if (std::uint64_t{w} * h > kMaxPixels) png_error(png, "too large");
  int color = png_get_color_type(png, info);
  int depth = png_get_bit_depth(png, info);
  // From here to the filler, each setting brings one kind of PNG closer to 8-bit RGBA: 16-bit
  // samples are cut to 8, palette and grey become RGB, and a tRNS chunk becomes real alpha. The
  // row size below relies on four bytes per pixel.
  if (depth == 16) png_set_strip_16(png);
  if (color == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (color == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (color == PNG_COLOR_TYPE_GRAY || color == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  // Adds an opaque fourth byte only to pixels that have no alpha by then.
  png_set_filler(png, 0xff, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  // Puts the transformations above into effect, so they must all be set before this call.
  png_read_update_info(png, info);
  img.width = w;
  img.height = h;
  img.pixels.resize(std::size_t{w} * h * 4);
  // libpng wants a pointer for every row at once, since an interlaced picture is filled in several
  // passes over the rows.
  rows.resize(h);
  for (png_uint_32 y = 0; y < h; ++y)
    rows[y] = reinterpret_cast<png_bytep>(img.pixels.data() + std::size_t{y} * w * 4);
  png_read_image(png, rows.data());
  // Reads on to the end chunk, so a file cut off after its pixels is refused as well.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return img;
}

std::optional<Rgba> decode_bmp(std::string_view b) {
  std::size_t base = 0;
  std::optional<std::size_t> pixel_offset;
  if (starts_with(b, "BM")) {
    if (b.size() < 14) return std::nullopt;
    // The file header says where the pixels start. A bare bitmap has no such header, so base stays
    // 0 and the offset is worked out from the header and masks instead.
    pixel_offset = get_u32(b, 10);
    base = 14;
  }
  if (b.size() < base + 40) return std::nullopt;
  std::uint32_t header = get_u32(b, base);
  // header comes from the input, and the mask reads further down rely on it lying wholly within
  // the data.
  if (header < 40 || b.size() < base + header) return std::nullopt;
  auto width = static_cast<std::int32_t>(get_u32(b, base + 4));
  auto height = static_cast<std::int32_t>(get_u32(b, base + 8));
  std::uint16_t bpp = get_u16(b, base + 14);
  std::uint32_t compression = get_u32(b, base + 16);
  // INT32_MIN has no positive counterpart, so negating it below would overflow. A negative height
  // is otherwise valid and means rows stored top to bottom.
  if (width <= 0 || height == 0 || height == INT32_MIN) return std::nullopt;
  bool bottom_up = height > 0;
  std::uint32_t w = static_cast<std::uint32_t>(width);
  std::uint32_t h = static_cast<std::uint32_t>(bottom_up ? height : -height);
  if (std::uint64_t{w} * h > kMaxPixels) return std::nullopt;
  if (bpp != 24 && bpp != 32) return std::nullopt;
  constexpr std::uint32_t kRgb = 0, kBitfields = 3;
  std::uint32_t rmask = 0xff0000, gmask = 0xff00, bmask = 0xff, amask = 0;
  std::size_t after_header = base + header;
  if (bpp == 32) {
    if (compression == kBitfields) {
      // The colour masks are part of a header of 52 bytes or more; after a shorter one they follow
      // as 12 extra bytes, which push the pixels back.
      if (header >= 52) {
        rmask = get_u32(b, base + 40);
        gmask = get_u32(b, base + 44);
        bmask = get_u32(b, base + 48);
      } else {
        if (b.size() < after_header + 12) return std::nullopt;
        rmask = get_u32(b, after_header);
        gmask = get_u32(b, after_header + 4);
        bmask = get_u32(b, after_header + 8);
        after_header += 12;
      }
      if (header >= 56) amask = get_u32(b, base + 52);
    } else if (compression == kRgb) {
      // An uncompressed bitmap that still names an alpha mask carries alpha.
      if (header >= 56 && get_u32(b, base + 52) == 0xff000000u) {
        amask = 0xff000000u;
        std::uint32_t r = get_u32(b, base + 40), g = get_u32(b, base + 44),
                      bl = get_u32(b, base + 48);
        // Masks that are all zero are taken as not given, and the usual blue, green, red, alpha
        // byte order stays.
        if (r || g || bl) {
          rmask = r;
          gmask = g;
          bmask = bl;
        }
      }
    } else {
      return std::nullopt;
    }
    // Bitfields with three empty masks would decode to black, so the default order is used.
    if (!rmask && !gmask && !bmask) {
      rmask = 0xff0000;
      gmask = 0xff00;
      bmask = 0xff;
    }
  } else if (compression != kRgb) {
    return std::nullopt;
  }
  std::size_t start = pixel_offset.value_or(after_header);
  // Rows are padded to a multiple of 4 bytes: 3 pixels at 24 bits are 72 bits, (72 + 31) / 32 = 3
  // words, so 12 bytes for 9 of colour.
  std::size_t stride = ((std::size_t{w} * bpp + 31) / 32) * 4;
  // Dividing the remaining bytes avoids an overflow in stride * h, and testing start first keeps
  // the subtraction from wrapping. With w at least 1 the stride is never zero. The pixel loops do
  // no checks of their own and depend on this one.
  if (start > b.size() || (b.size() - start) / stride < h) return std::nullopt;
  Channel cr(rmask), cg(gmask), cb(bmask), ca(amask);
  Rgba img;
  img.width = w;
  img.height = h;
  img.pixels.resize(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    // Output rows run top to bottom, so with h = 3 stored bottom-up, y = 0 reads stored row 2.
    std::size_t src_row = start + std::size_t{bottom_up ? h - 1 - y : y} * stride;
    char* dst = img.pixels.data() + std::size_t{y} * w * 4;
    for (std::uint32_t x = 0; x < w; ++x) {
      if (bpp == 24) {
        std::size_t p = src_row + std::size_t{x} * 3;
        dst[x * 4 + 0] = b[p + 2];
        dst[x * 4 + 1] = b[p + 1];
        dst[x * 4 + 2] = b[p];
        dst[x * 4 + 3] = static_cast<char>(0xff);
      } else {
        std::uint32_t px = get_u32(b, src_row + std::size_t{x} * 4);
        dst[x * 4 + 0] = static_cast<char>(cr.read(px));
        dst[x * 4 + 1] = static_cast<char>(cg.read(px));
        dst[x * 4 + 2] = static_cast<char>(cb.read(px));
        // Without an alpha mask the fourth byte means nothing, so the pixel is made opaque.
        dst[x * 4 + 3] = static_cast<char>(amask ? ca.read(px) : 0xff);
      }
    }
  }
  return img;
}

// A bare bitmap has no magic to recognise and gets nothing here; callers holding one must use
// decode_bmp.
std::optional<Rgba> decode_picture(std::string_view bytes) {
  if (starts_with(bytes, "\x89PNG")) return decode_png(bytes);
  if (starts_with(bytes, "\xff\xd8\xff")) return decode_jpeg(bytes);
  if (bytes.size() >= 12 && starts_with(bytes, "RIFF") && bytes.substr(8, 4) == "WEBP")
    return decode_webp(bytes);
  if (starts_with(bytes, "BM")) return decode_bmp(bytes);
  return std::nullopt;
}

std::string encode_png(const Rgba& image) {
  // png_write_row trusts the row pointers it is given, so a pixel buffer shorter than the stated
  // size has to be caught here.
  if (image.width == 0 || image.height == 0 ||
      image.pixels.size() < std::size_t{image.width} * image.height * 4)
    throw std::runtime_error("no pixels to encode");
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_quiet_error, png_quiet_warning);
  if (!png) throw std::runtime_error("PNG encoder unavailable");
  png_infop info = png_create_info_struct(png);
  std::string out;
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    // Thrown only after the jump has left libpng, so no C++ exception passes through its C code.
    throw std::runtime_error("PNG encoding failed");
  }
  png_set_write_fn(png, &out, png_write_fn, nullptr);
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Fast over small: the file only lives on the clipboard.
  png_set_compression_level(png, 3);
  png_write_info(png, info);
  for (std::uint32_t y = 0; y < image.height; ++y)
    png_write_row(png, reinterpret_cast<png_const_bytep>(image.pixels.data() +
                                                         std::size_t{y} * image.width * 4));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::string dib_from_rgba(const Rgba& image) {
  std::string out;
  std::size_t row_bytes = std::size_t{image.width} * 4;
  out.reserve(40 + row_bytes * image.height);
  // The fields up to the four zeros add up to exactly 40 bytes: size, width, height, one plane, 32
  // bits, no compression, image size, then 16 bytes for resolution and palette counts. The
  // positive height marks the rows as bottom-up.
  put_u32(out, 40);
  put_u32(out, image.width);
  put_u32(out, image.height);
  put_u16(out, 1);
  put_u16(out, 32);
  put_u32(out, 0);
  put_u32(out, static_cast<std::uint32_t>(row_bytes * image.height));
  for (int i = 0; i < 4; ++i) put_u32(out, 0);
  // The test happens before the decrement, so the unsigned counter visits height - 1 down to 0 and
  // an empty picture skips the loop.
  for (std::uint32_t row = image.height; row-- > 0;) {
    const auto* src = reinterpret_cast<const unsigned char*>(image.pixels.data() + row * row_bytes);
    for (std::uint32_t x = 0; x < image.width; ++x) {
      unsigned a = src[x * 4 + 3];
      auto over_white = [a](unsigned c) {
        // Alpha 255 keeps the colour and alpha 0 gives white; black at alpha 128 becomes 255 * 127
        // / 255 = 127.
        return static_cast<char>((c * a + 255 * (255 - a)) / 255);
      };
      out.push_back(over_white(src[x * 4 + 2]));
      out.push_back(over_white(src[x * 4 + 1]));
      out.push_back(over_white(src[x * 4 + 0]));
      out.push_back(static_cast<char>(0xff));
    }
  }
  return out;
}

std::string bmp_from_rgba(const Rgba& image) {
  std::string dib = dib_from_rgba(image);
  std::string out = "BM";
  // The whole file's size: a 1 x 1 picture has a DIB of 44 bytes and gives 58.
  put_u32(out, static_cast<std::uint32_t>(14 + dib.size()));
  put_u32(out, 0);
  // Pixels start after both headers, at byte 54, which is the offset decode_bmp reads back.
  put_u32(out, 14 + 40);
  return out + dib;
}

}  // namespace ql::media
