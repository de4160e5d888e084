#include "media/whole.hpp"

#include <gtest/gtest.h>

#include <csetjmp>
#include <random>
#include <string>
#include <vector>

#include "media/fixture.hpp"
#include "media/images.hpp"

namespace ql::media {
namespace {

namespace fs = std::filesystem;
using testimg::Rgba;

bool whole(std::string_view bytes, std::string_view mime) {
  MemorySource source(bytes);
  return picture_is_whole(source, mime);
}

// The engine paints a picture cut short as far as its decoders get: rows
// as libpng's progressive reader and libjpeg with a source that runs dry
// hand them out. These count the rows they give for the bytes, the way the
// engine feeds them.
int png_rows(std::string_view bytes) {
  png_structp png = png_create_read_struct(
      PNG_LIBPNG_VER_STRING, nullptr, [](png_structp p, png_const_charp) { png_longjmp(p, 1); },
      [](png_structp, png_const_charp) {});
  png_infop info = png_create_info_struct(png);
  int rows = 0;
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_set_progressive_read_fn(
        png, &rows,
        [](png_structp p, png_infop i) {
          png_set_interlace_handling(p);
          png_read_update_info(p, i);
        },
        [](png_structp p, png_bytep row, png_uint_32, int) {
          if (row != nullptr) ++*static_cast<int*>(png_get_progressive_ptr(p));
        },
        nullptr);
    png_process_data(png, info, reinterpret_cast<png_bytep>(const_cast<char*>(bytes.data())),
                     bytes.size());
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return rows;
}

struct JpegFailure {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

int jpeg_rows(std::string_view bytes) {
  jpeg_decompress_struct c{};
  JpegFailure err{};
  c.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = [](j_common_ptr p) {
    std::longjmp(reinterpret_cast<JpegFailure*>(p->err)->jump, 1);
  };
  err.mgr.output_message = [](j_common_ptr) {};
  jpeg_source_mgr src{};
  src.init_source = [](j_decompress_ptr) {};
  src.fill_input_buffer = [](j_decompress_ptr) -> boolean { return FALSE; };  // nothing more
  src.skip_input_data = [](j_decompress_ptr p, long n) {
    const std::size_t skip = std::min<std::size_t>(n > 0 ? n : 0, p->src->bytes_in_buffer);
    p->src->next_input_byte += skip;
    p->src->bytes_in_buffer -= skip;
  };
  src.resync_to_restart = jpeg_resync_to_restart;
  src.term_source = [](j_decompress_ptr) {};
  src.next_input_byte = reinterpret_cast<const JOCTET*>(bytes.data());
  src.bytes_in_buffer = bytes.size();
  std::vector<JSAMPLE> row;
  int rows = 0;
  if (setjmp(err.jump) == 0) {
    jpeg_create_decompress(&c);
    c.src = &src;
    if (jpeg_read_header(&c, TRUE) == JPEG_HEADER_OK) {
      // Pictures of more than one scan are shown scan by scan.
      c.buffered_image = jpeg_has_multiple_scans(&c);
      if (jpeg_start_decompress(&c)) {
        bool ready = true;
        if (c.buffered_image) {
          int status = 0;
          do {
            status = jpeg_consume_input(&c);
          } while (status != JPEG_SUSPENDED && status != JPEG_REACHED_EOI);
          int scan = c.input_scan_number;
          if (scan > 1 && status != JPEG_REACHED_EOI) --scan;  // the last whole one
          ready = jpeg_start_output(&c, scan);
        }
        row.resize(std::size_t{c.output_width} * c.output_components);
        JSAMPROW out = row.data();
        if (ready) rows = static_cast<int>(jpeg_read_scanlines(&c, &out, 1));
      }
    }
  }
  jpeg_destroy_decompress(&c);
  return rows;
}

struct Picture {
  const char* label;
  std::string bytes;
};

std::string jpeg_with_thumbnail(const Rgba& img) {
  // A first segment holding a whole small JPEG, end marker and all.
  const std::string thumb = testimg::jpeg(testimg::noise(8, 8));
  const std::string base = testimg::jpeg(img);
  const std::size_t length = 2 + 6 + thumb.size();
  const std::string exif = std::string("\xFF\xE1", 2) + static_cast<char>(length >> 8) +
                           static_cast<char>(length & 0xFF) + std::string("Exif\0\0", 6) + thumb;
  return base.substr(0, 2) + exif + base.substr(2);
}

// Each cut of the picture, checked against `paints`: every cut up to a
// little past the first one that paints, then every 97th.
template <class Check>
void for_each_cut(const std::string& bytes, Check check) {
  bool painted = false;
  std::size_t first = bytes.size();
  for (std::size_t n = 0; n <= bytes.size(); n += painted && n > first + 64 ? 97 : 1) {
    if (check(n) && !painted) {
      painted = true;
      first = n;
    }
  }
  check(bytes.size());
}

TEST(PictureIsWhole, APngCutShortIsKeptExactlyWhenItsFirstRowDecodes) {
  const Rgba img = testimg::noise(120, 20);
  const std::vector<Picture> pictures = {
      {"rgba", testimg::png(img)},
      {"interlaced", testimg::png(img, PNG_COLOR_TYPE_RGBA, 8, true)},
      {"16-bit rgb", testimg::png(img, PNG_COLOR_TYPE_RGB, 16)},
      {"grey and alpha", testimg::png(img, PNG_COLOR_TYPE_GRAY_ALPHA)},
      {"palette", testimg::palette_png(2)},
  };
  for (const Picture& p : pictures) {
    SCOPED_TRACE(p.label);
    ASSERT_GT(png_rows(p.bytes), 0);
    for_each_cut(p.bytes, [&](std::size_t n) {
      const std::string_view cut = std::string_view(p.bytes).substr(0, n);
      const bool paints = png_rows(cut) > 0;
      EXPECT_EQ(whole(cut, "image/png"), paints) << n << " of " << p.bytes.size() << " bytes";
      return paints;
    });
    // Bytes after the end are not looked at, as the engine ignores them.
    EXPECT_TRUE(whole(p.bytes + std::string(100, 'x'), "image/png"));
  }
}

// libjpeg reads a few bytes ahead of the bits it decodes, so it hands out
// the first row up to this many bytes later than the walk counts it whole.
constexpr std::size_t kJpegReadAhead = 8;

TEST(PictureIsWhole, AJpegCutShortIsKeptWhenItsFirstRowOfBlocksDecodes) {
  const Rgba img = testimg::noise(200, 40);
  const std::vector<Picture> pictures = {
      {"baseline", testimg::jpeg(img)},
      {"progressive", testimg::jpeg(img, {.progressive = true})},
      {"restart markers", testimg::jpeg(img, {.restart_rows = 1})},
      {"progressive with restart markers",
       testimg::jpeg(img, {.progressive = true, .restart_rows = 1})},
      {"grey", testimg::jpeg(img, {.grey = true})},
      {"grey, progressive", testimg::jpeg(img, {.progressive = true, .grey = true})},
      {"with a thumbnail", jpeg_with_thumbnail(img)},
  };
  for (const Picture& p : pictures) {
    SCOPED_TRACE(p.label);
    ASSERT_GT(jpeg_rows(p.bytes), 0);
    for_each_cut(p.bytes, [&](std::size_t n) {
      const std::string_view cut = std::string_view(p.bytes).substr(0, n);
      const bool paints = jpeg_rows(cut) > 0;
      const bool kept = whole(cut, "image/jpeg");
      // Never refused when it paints; kept only when a few bytes more paint.
      if (paints) {
        EXPECT_TRUE(kept) << n << " of " << p.bytes.size() << " bytes";
      }
      if (kept) {
        const std::size_t more = std::min(p.bytes.size(), n + kJpegReadAhead);
        EXPECT_GT(jpeg_rows(std::string_view(p.bytes).substr(0, more)), 0)
            << n << " of " << p.bytes.size() << " bytes";
      }
      return paints;
    });
    EXPECT_TRUE(whole(p.bytes + std::string(100, 'x'), "image/jpeg"));
    EXPECT_TRUE(whole(p.bytes + std::string("\xFF\xD8\xFF\xE0", 4), "image/jpeg"));
  }
}

// The decoder shows a GIF's rows as their codes come, so one is kept once
// its first image's data starts, and refused before.
TEST(PictureIsWhole, AGifIsKeptOnceItsFirstImagesDataStarts) {
  const Rgba img = testimg::noise(40, 30);
  const std::string one = testimg::gif(img), two = testimg::gif(img, 2);
  // The data of the first image starts after the header, the 768-byte
  // table, the control extension (and the loop extension for two frames),
  // the image descriptor and the code size.
  const Picture pictures[] = {{"gif", one}, {"animated gif", two}};
  for (const Picture& p : pictures) {
    SCOPED_TRACE(p.label);
    const std::size_t data = 13 + 768 + (p.bytes == two ? 19 : 0) + 8 + 10 + 1;
    ASSERT_EQ(p.bytes[data - 11], ',');
    for (std::size_t n = 0; n <= p.bytes.size(); ++n) {
      // The length of the first sub-block, then its first byte.
      ASSERT_EQ(whole(std::string_view(p.bytes).substr(0, n), "image/gif"), n >= data + 2) << n;
    }
    EXPECT_TRUE(whole(p.bytes + std::string(100, 'x'), "image/gif"));
  }
}

TEST(PictureIsWhole, AWebpCutShortIsRefusedAtEveryCut) {
  Rgba clear = testimg::noise(40, 30);
  clear.corners(0, 0, 0, 0);
  const Picture pictures[] = {
      {"lossy", testimg::webp_lossy(testimg::noise(40, 30))},
      {"lossy with alpha", testimg::webp_lossy(clear)},
      {"lossless", testimg::webp_lossless(testimg::noise(40, 30))},
  };
  for (const Picture& p : pictures) {
    SCOPED_TRACE(p.label);
    for (std::size_t n = 0; n < p.bytes.size(); ++n) {
      ASSERT_FALSE(whole(std::string_view(p.bytes).substr(0, n), "image/webp")) << n;
    }
    EXPECT_TRUE(whole(p.bytes, "image/webp"));
    EXPECT_TRUE(whole(p.bytes + std::string(100, 'x'), "image/webp"));
  }
  std::string overrun = testimg::webp_lossy(testimg::noise(40, 30));
  overrun.replace(4, 4, std::string("\x10\x00\x00\x00", 4));
  EXPECT_FALSE(whole(overrun, "image/webp"));
}

// Pictures whose structure says at once whether anything paints.
TEST(PictureIsWhole, WhatHasNoImageDataIsRefusedAndWhatEndsEarlyIsKept) {
  const std::string png = testimg::png(testimg::noise(40, 30));
  const std::string ihdr = png.substr(0, 33), iend = png.substr(png.size() - 12);
  const std::string idat = png.substr(33, png.size() - 33 - 12);
  const std::string text = testimg::png_chunk("tEXt", std::string("Comment\0hi", 10));
  const std::string jpeg = testimg::jpeg(testimg::noise(40, 30));
  const std::size_t sos = jpeg.find("\xFF\xDA");
  const std::size_t scan =
      sos + 2 + ((std::uint8_t(jpeg[sos + 2]) << 8) | std::uint8_t(jpeg[sos + 3]));
  const std::string gif = testimg::gif(testimg::noise(40, 30));
  const std::size_t gif_data = 13 + 768 + 8 + 10 + 1;
  struct Case {
    const char* label;
    const char* mime;
    std::string bytes;
    bool kept;
  };
  const Case cases[] = {
      {"png without image data", "image/png", ihdr + iend, false},
      {"png whose only image data is empty", "image/png",
       ihdr + testimg::png_chunk("IDAT", "") + iend, false},
      {"png cut before its image data", "image/png", ihdr + text, false},
      {"png without IEND, text after its image data", "image/png", ihdr + idat + text, true},
      {"png without IEND", "image/png", ihdr + idat, true},
      {"png with text before its image data", "image/png", ihdr + text + idat + iend, true},
      {"png whose first chunk is not IHDR", "image/png", png.substr(0, 8) + text + idat + iend,
       false},
      {"jpeg without scan data", "image/jpeg", jpeg.substr(0, scan) + "\xFF\xD9", false},
      {"jpeg cut at its scan", "image/jpeg", jpeg.substr(0, scan), false},
      {"jpeg cut in its scan header", "image/jpeg", jpeg.substr(0, scan - 1), false},
      {"jpeg ending at a marker within its first row", "image/jpeg",
       jpeg.substr(0, scan + 4) + "\xFF\xD9", true},
      {"gif whose first image has no data", "image/gif",
       gif.substr(0, gif_data) + std::string("\0;", 2), false},
      {"gif with its trailer before any image", "image/gif", gif.substr(0, 13 + 768) + ";", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(whole(c.bytes, c.mime), c.kept) << c.label;
  }
}

// A GIF cut inside its first image is kept from memory and from a file
// alike, one cut before the data starts is not.
TEST(PictureIsWhole, AGifFromMemoryOrFromAFile) {
  const std::string gif = testimg::gif(testimg::noise(300, 300), 2);
  const std::size_t data = 13 + 768 + 19 + 8 + 10 + 1;
  const fs::path root = testlib::make_temp_root();
  for (std::size_t n : {data, data + 2, data + 70000, gif.size() - 1, gif.size()}) {
    const std::string part = gif.substr(0, n);
    EXPECT_EQ(whole(part, "image/gif"), n >= data + 2) << n;
    testlib::write_file(root / "cut.gif", part);
    FileSource file(root / "cut.gif");
    EXPECT_EQ(picture_is_whole(file, "image/gif"), n >= data + 2) << n;
  }
  fs::remove_all(root);
}

// Hostile bytes: every cut of pictures with bytes of their headers and
// first data changed at random is judged without a read past the end (the
// sanitizer build runs this too).
TEST(PictureIsWhole, ChangedBytesAreJudgedWithoutAFault) {
  const Rgba img = testimg::noise(64, 16);
  struct Typed {
    const char* mime;
    std::string bytes;
  };
  const Typed pictures[] = {
      {"image/png", testimg::png(img)},
      {"image/jpeg", testimg::jpeg(img, {.restart_rows = 1})},
      {"image/jpeg", testimg::jpeg(img, {.progressive = true})},
      {"image/gif", testimg::gif(img)},
  };
  std::mt19937 rng(7);
  for (const Typed& p : pictures) {
    for (int round = 0; round < 200; ++round) {
      std::string bytes = p.bytes;
      const std::size_t span = std::min<std::size_t>(bytes.size(), 1200);
      for (int k = 0; k < 4; ++k) bytes[3 + rng() % (span - 3)] = static_cast<char>(rng());
      for (std::size_t n = 0; n <= bytes.size(); n += 1 + rng() % 61) {
        // Copied, so that the sanitizer sees a read past the cut.
        const std::string cut = bytes.substr(0, n);
        whole(cut, p.mime);
      }
    }
  }
}

TEST(PictureIsWhole, OtherTypesAreNotJudged) {
  EXPECT_TRUE(whole(testimg::mp4_bytes().substr(0, 30), "video/mp4"));
  EXPECT_TRUE(whole("BM", "image/bmp"));
}

}  // namespace
}  // namespace ql::media
