// Small pictures made in memory for the media tests.
#pragma once

#include <png.h>
#include <webp/encode.h>
#include <zlib.h>

// After png.h, whose stdio.h jpeglib.h needs.
#include <jpeglib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace ql::testimg {

// RGBA pixels, row by row.
struct Rgba {
  int width = 0, height = 0;
  std::vector<std::uint8_t> px;
  Rgba(int w, int h, std::uint8_t alpha = 255) : width(w), height(h), px(std::size_t(w) * h * 4) {
    for (std::size_t i = 0; i < px.size(); i += 4) {
      px[i] = 200;
      px[i + 1] = 100;
      px[i + 2] = 50;
      px[i + 3] = alpha;
    }
  }
  void set_alpha(int x, int y, std::uint8_t a) { px[(std::size_t(y) * width + x) * 4 + 3] = a; }
  // Alphas of the corners: top-left, top-right, bottom-left, bottom-right.
  Rgba& corners(std::uint8_t tl, std::uint8_t tr, std::uint8_t bl, std::uint8_t br) {
    set_alpha(0, 0, tl);
    set_alpha(width - 1, 0, tr);
    set_alpha(0, height - 1, bl);
    set_alpha(width - 1, height - 1, br);
    return *this;
  }
};

// A picture whose pixels vary, so that its files are as large as a photo's
// of the size and a cut through them falls inside the picture data.
inline Rgba noise(int w, int h) {
  Rgba img(w, h);
  std::uint32_t state = 12345;
  for (std::size_t i = 0; i < img.px.size(); i += 4) {
    state = state * 1664525u + 1013904223u;
    img.px[i] = static_cast<std::uint8_t>(state >> 24);
    img.px[i + 1] = static_cast<std::uint8_t>(state >> 16);
    img.px[i + 2] = static_cast<std::uint8_t>((i / 4) % 251);
  }
  return img;
}

inline void png_append(png_structp png, png_bytep data, png_size_t n) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), n);
}

// The 3-3-2 colour of a pixel: its index in a palette of 256 colours.
inline std::uint8_t rgb332(const std::uint8_t* px) {
  return static_cast<std::uint8_t>((px[0] & 0xE0) | ((px[1] >> 3) & 0x1C) | (px[2] >> 6));
}
// Red, green and blue of the palette's colour `i`.
inline std::array<std::uint8_t, 3> colour332(int i) {
  return {static_cast<std::uint8_t>((i >> 5) * 255 / 7),
          static_cast<std::uint8_t>(((i >> 2) & 7) * 255 / 7),
          static_cast<std::uint8_t>((i & 3) * 255 / 3)};
}

// A PNG of `img`; `color` one of PNG_COLOR_TYPE_RGBA / _RGB / _GRAY_ALPHA /
// _GRAY / _PALETTE (3-3-2 colours, alpha dropped), `depth` 8 or 16 (8 for
// a palette), optionally interlaced.
inline std::string png(const Rgba& img, int color = PNG_COLOR_TYPE_RGBA, int depth = 8,
                       bool interlaced = false) {
  std::string out;
  png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(p);
  png_set_write_fn(p, &out, png_append, nullptr);
  png_set_IHDR(p, info, img.width, img.height, depth, color,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (color == PNG_COLOR_TYPE_PALETTE) {
    std::vector<png_color> palette(256);
    for (int i = 0; i < 256; ++i) {
      const auto [r, g, b] = colour332(i);
      palette[i] = {r, g, b};
    }
    png_set_PLTE(p, info, palette.data(), 256);
  }
  png_write_info(p, info);
  const int channels = color == PNG_COLOR_TYPE_RGBA         ? 4
                       : color == PNG_COLOR_TYPE_RGB        ? 3
                       : color == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                            : 1;
  const int bytes = depth / 8;
  std::vector<std::vector<png_byte>> rows(img.height);
  for (int y = 0; y < img.height; ++y) {
    auto& row = rows[y];
    row.resize(std::size_t(img.width) * channels * bytes);
    for (int x = 0; x < img.width; ++x) {
      const std::uint8_t* s = &img.px[(std::size_t(y) * img.width + x) * 4];
      std::uint8_t vals[4];
      int n = 0;
      if (color == PNG_COLOR_TYPE_PALETTE) {
        vals[n++] = rgb332(s);
      } else if (color == PNG_COLOR_TYPE_GRAY) {
        vals[n++] = s[0];
      } else if (color == PNG_COLOR_TYPE_GRAY_ALPHA) {
        vals[n++] = s[0];
        vals[n++] = s[3];
      } else {
        vals[n++] = s[0];
        vals[n++] = s[1];
        vals[n++] = s[2];
        if (color == PNG_COLOR_TYPE_RGBA) vals[n++] = s[3];
      }
      for (int c = 0; c < n; ++c) {
        for (int b = 0; b < bytes; ++b) {
          row[(std::size_t(x) * channels + c) * bytes + b] = vals[c];
        }
      }
    }
  }
  std::vector<png_bytep> ptrs;
  for (auto& r : rows) ptrs.push_back(r.data());
  png_write_image(p, ptrs.data());
  png_write_end(p, nullptr);
  png_destroy_write_struct(&p, &info);
  return out;
}

// A 4 × 4 palette PNG: index 0 is transparent (through tRNS), index 1
// opaque; `clear` corners use index 0.
inline std::string palette_png(int clear_corners) {
  std::string out;
  png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(p);
  png_set_write_fn(p, &out, png_append, nullptr);
  png_set_IHDR(p, info, 4, 4, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color palette[2] = {{0, 0, 0}, {255, 0, 0}};
  png_set_PLTE(p, info, palette, 2);
  png_byte alpha[1] = {0};
  png_set_tRNS(p, info, alpha, 1, nullptr);
  png_write_info(p, info);
  png_byte rows[4][4];
  for (auto& r : rows) {
    for (auto& px : r) px = 1;
  }
  const int corner[4][2] = {{0, 0}, {0, 3}, {3, 0}, {3, 3}};
  for (int i = 0; i < clear_corners; ++i) rows[corner[i][0]][corner[i][1]] = 0;
  for (auto& r : rows) png_write_row(p, r);
  png_write_end(p, nullptr);
  png_destroy_write_struct(&p, &info);
  return out;
}

// A PNG chunk with its length and CRC.
inline std::string png_chunk(const std::string& type, const std::string& data) {
  std::string out;
  const auto len = static_cast<std::uint32_t>(data.size());
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>((len >> s) & 0xFF));
  out += type + data;
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>((crc >> s) & 0xFF));
  return out;
}

// `png_bytes` with a private chunk after IHDR that puts "acTL" at `offset`.
inline std::string png_with_actl_at(const std::string& png_bytes, std::size_t offset) {
  const std::size_t after_ihdr = 8 + 25;
  const std::size_t data_start = after_ihdr + 8;
  std::string data(offset - data_start, 'x');
  data += "acTL";
  return png_bytes.substr(0, after_ihdr) + png_chunk("prVt", data) + png_bytes.substr(after_ihdr);
}

inline std::string webp_lossless(const Rgba& img) {
  std::uint8_t* out = nullptr;
  const std::size_t n =
      WebPEncodeLosslessRGBA(img.px.data(), img.width, img.height, img.width * 4, &out);
  std::string s(reinterpret_cast<char*>(out), n);
  WebPFree(out);
  return s;
}

// A lossless WebP of any declared size, every pixel black with `alpha`: each
// colour is a prefix code of one symbol, so a pixel takes no bits and the
// file is a few dozen bytes however large the picture.
inline std::string webp_lossless_flat(std::uint32_t width, std::uint32_t height,
                                      std::uint8_t alpha) {
  std::string bits;
  std::uint64_t pending = 0;
  int count = 0;
  auto put = [&](std::uint32_t value, int n) {
    pending |= std::uint64_t{value} << count;
    count += n;
    for (; count >= 8; count -= 8, pending >>= 8) bits.push_back(static_cast<char>(pending & 0xFF));
  };
  bits.push_back('\x2f');
  put(width - 1, 14);
  put(height - 1, 14);
  put(alpha != 255 ? 1 : 0, 1);
  put(0, 3);  // version
  put(0, 1);  // no transform
  put(0, 1);  // no colour cache
  put(0, 1);  // one group of prefix codes
  // Green, red, blue, alpha, distance: simple codes of one 8-bit symbol.
  for (const std::uint32_t symbol : {0u, 0u, 0u, std::uint32_t{alpha}, 0u}) {
    put(1, 1);
    put(0, 1);
    put(1, 1);
    put(symbol, 8);
  }
  if (count > 0) put(0, 8 - count);
  if (bits.size() % 2 != 0) bits.push_back('\0');
  auto le32 = [](std::uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return s;
  };
  const std::string chunk = "VP8L" + le32(static_cast<std::uint32_t>(bits.size())) + bits;
  return "RIFF" + le32(static_cast<std::uint32_t>(4 + chunk.size())) + "WEBP" + chunk;
}

inline std::string webp_lossy(const Rgba& img) {
  std::uint8_t* out = nullptr;
  const std::size_t n =
      WebPEncodeRGBA(img.px.data(), img.width, img.height, img.width * 4, 80.0f, &out);
  std::string s(reinterpret_cast<char*>(out), n);
  WebPFree(out);
  return s;
}

inline std::string gif_bytes() {
  // A 1 × 1 GIF89a.
  return std::string(
      "GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!"
      "\xf9\x04\x01\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02"
      "D\x01\x00;",
      43);
}

// A GIF89a of `frames` copies of `img` in a 3-3-2 palette, without
// transparency. The codes are written without compression (a clear code
// before the code width would grow), which every decoder reads.
inline std::string gif(const Rgba& img, int frames = 1) {
  auto le16 = [](std::string& s, int v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>((v >> 8) & 0xFF));
  };
  std::string out = "GIF89a";
  le16(out, img.width);
  le16(out, img.height);
  out += std::string("\xF7\x00\x00", 3);  // global table of 256 colours
  for (int i = 0; i < 256; ++i) {
    for (const std::uint8_t c : colour332(i)) out.push_back(static_cast<char>(c));
  }
  if (frames > 1) {
    out += std::string("!\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
  }
  for (int f = 0; f < frames; ++f) {
    out += std::string("!\xF9\x04\x04\x0A\x00\x00\x00", 8);  // 0.1 s a frame
    out.push_back(',');
    le16(out, 0);
    le16(out, 0);
    le16(out, img.width);
    le16(out, img.height);
    out.push_back('\0');
    out.push_back('\x08');  // minimum code size
    std::string codes;
    std::uint32_t pending = 0;
    int count = 0;
    auto put = [&](std::uint32_t code) {
      pending |= code << count;
      for (count += 9; count >= 8; count -= 8, pending >>= 8) {
        codes.push_back(static_cast<char>(pending & 0xFF));
      }
    };
    const std::size_t pixels = std::size_t(img.width) * img.height;
    for (std::size_t i = 0; i < pixels; ++i) {
      if (i % 254 == 0) put(256);
      const std::uint8_t* p = &img.px[i * 4];
      put(rgb332(p));
    }
    put(257);
    if (count > 0) codes.push_back(static_cast<char>(pending & 0xFF));
    for (std::size_t i = 0; i < codes.size(); i += 255) {
      const std::size_t n = std::min<std::size_t>(255, codes.size() - i);
      out.push_back(static_cast<char>(n));
      out += codes.substr(i, n);
    }
    out.push_back('\0');
  }
  out.push_back(';');
  return out;
}

// How a test JPEG is written: progressive, with a restart marker every
// `restart_rows` rows of MCUs, grey (one component) or in colour at 4:2:0,
// with arithmetic coding instead of Huffman codes, or sequential with a
// scan for each component.
struct JpegOptions {
  bool progressive = false;
  int restart_rows = 0;
  bool grey = false;
  bool arithmetic = false;
  bool scan_per_component = false;
};

// A JPEG of `img` (its alpha dropped).
inline std::string jpeg(const Rgba& img, JpegOptions options = {}) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = static_cast<JDIMENSION>(img.width);
  c.image_height = static_cast<JDIMENSION>(img.height);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 85, TRUE);
  if (options.grey) jpeg_set_colorspace(&c, JCS_GRAYSCALE);
  if (options.progressive) jpeg_simple_progression(&c);
  jpeg_scan_info scans[3] = {};
  if (options.scan_per_component) {
    for (int k = 0; k < 3; ++k) {
      scans[k].comps_in_scan = 1;
      scans[k].component_index[0] = k;
      scans[k].Se = 63;
    }
    c.scan_info = scans;
    c.num_scans = 3;
  }
  c.restart_in_rows = options.restart_rows;
  c.arith_code = options.arithmetic ? TRUE : FALSE;
  jpeg_start_compress(&c, TRUE);
  std::vector<JSAMPLE> row(std::size_t(img.width) * 3);
  while (c.next_scanline < c.image_height) {
    for (int x = 0; x < img.width; ++x) {
      for (int k = 0; k < 3; ++k) {
        row[std::size_t(x) * 3 + k] =
            img.px[(std::size_t(c.next_scanline) * img.width + x) * 4 + k];
      }
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  std::string out(reinterpret_cast<char*>(buffer), size);
  jpeg_destroy_compress(&c);
  std::free(buffer);
  return out;
}

inline std::string jpeg_header(int w, int h) {
  std::string s("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 20);
  s += std::string("\xFF\xC0\x00\x11\x08", 5);
  s.push_back(static_cast<char>(h >> 8));
  s.push_back(static_cast<char>(h & 0xFF));
  s.push_back(static_cast<char>(w >> 8));
  s.push_back(static_cast<char>(w & 0xFF));
  s += std::string("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01\xFF\xD9", 12);
  return s;
}

// An ISO base media box: its size, its type and its body; a full box's
// body starts with its version and flags.
inline std::string iso_box(const std::string& type, const std::string& body) {
  std::string out;
  const auto size = static_cast<std::uint32_t>(8 + body.size());
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>((size >> s) & 0xFF));
  return out + type + body;
}

inline std::string be32_text(std::uint32_t v) {
  std::string out;
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>((v >> s) & 0xFF));
  return out;
}

// What a hand-made AVIF container says about its primary item, besides the
// size of its image: a rotation (in quarter turns) and a clean aperture.
struct AvifOptions {
  int quarter_turns = -1;                         // no irot box when negative
  std::uint32_t clap_width = 0, clap_height = 0;  // no clap box when 0
  bool clap_first = true;  // clap listed before irot in the item's properties
  std::uint16_t primary = 1;
};

// An AVIF container (ftyp, meta with hdlr, pitm, iinf, iloc and iprp, and
// an mdat) of two items: item 1 of `width` x `height`, item 2 (a thumbnail)
// of 16 x 9. Its data is no real AV1; only the boxes are read.
inline std::string avif(std::uint32_t width, std::uint32_t height, AvifOptions o = {}) {
  const std::string v0 = std::string(4, '\0');  // version 0, no flags
  auto u16 = [](std::uint16_t v) {
    return std::string{static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)};
  };
  const std::string ftyp = iso_box("ftyp", "avif" + be32_text(0) + "avifmif1miaf");
  const std::string hdlr =
      iso_box("hdlr", v0 + be32_text(0) + "pict" + std::string(12, '\0') + '\0');
  const std::string pitm = iso_box("pitm", v0 + u16(o.primary));
  const std::string iinf = iso_box(
      "iinf", v0 + u16(2) +
                  iso_box("infe", std::string("\x02\0\0\0", 4) + u16(1) + u16(0) + "av01" + '\0') +
                  iso_box("infe", std::string("\x02\0\0\0", 4) + u16(2) + u16(0) + "av01" + '\0'));
  std::string props = iso_box("ispe", v0 + be32_text(width) + be32_text(height)) +
                      iso_box("ispe", v0 + be32_text(16) + be32_text(9)) +
                      iso_box("av1C", std::string("\x81\x00\x0c\x00", 4));
  // The primary item's associations: its ispe (1) and av1C (3), then the
  // transforms in the order asked.
  std::string assoc = std::string{'\x01', '\x83'};
  std::string transforms;
  std::uint8_t next = 4;
  auto add_clap = [&] {
    if (o.clap_width == 0) return;
    props += iso_box("clap", be32_text(o.clap_width) + be32_text(1) + be32_text(o.clap_height) +
                                 be32_text(1) + be32_text(0) + be32_text(1) + be32_text(0) +
                                 be32_text(1));
    transforms.push_back(static_cast<char>(0x80 | next++));
  };
  auto add_irot = [&] {
    if (o.quarter_turns < 0) return;
    props += iso_box("irot", std::string(1, static_cast<char>(o.quarter_turns & 3)));
    transforms.push_back(static_cast<char>(0x80 | next++));
  };
  if (o.clap_first) {
    add_clap();
    add_irot();
  } else {
    add_irot();
    add_clap();
  }
  assoc += transforms;
  const std::string ipma =
      iso_box("ipma", v0 + be32_text(2) + u16(1) + static_cast<char>(assoc.size()) + assoc +
                          u16(2) + '\x02' + std::string{'\x02', '\x83'});
  const std::string iprp = iso_box("iprp", iso_box("ipco", props) + ipma);
  const std::string data(64, '\x5A');
  // iloc version 0: offset and length of 4 bytes, no base offset.
  auto iloc_for = [&](std::uint32_t data_at) {
    return iso_box("iloc", v0 + std::string{'\x44', '\x00'} + u16(2) + u16(1) + u16(0) + u16(1) +
                               be32_text(data_at) + be32_text(48) + u16(2) + u16(0) + u16(1) +
                               be32_text(data_at + 48) + be32_text(16));
  };
  const std::size_t meta_size =
      12 + hdlr.size() + pitm.size() + iinf.size() + iloc_for(0).size() + iprp.size();
  const std::string meta =
      iso_box("meta", v0 + hdlr + pitm + iinf +
                          iloc_for(static_cast<std::uint32_t>(ftyp.size() + meta_size + 8)) + iprp);
  return ftyp + meta + iso_box("mdat", data);
}

inline std::string mp4_bytes() {
  return std::string(
             "\x00\x00\x00\x18"
             "ftypisom\x00\x00\x02\x00isommp41",
             24) +
         std::string(64, '\0');
}

}  // namespace ql::testimg
