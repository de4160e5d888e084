#include "media/whole.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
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

std::uint32_t be16(std::string_view b, std::size_t i) {
  return (std::uint32_t{static_cast<std::uint8_t>(b[i])} << 8) |
         static_cast<std::uint8_t>(b[i + 1]);
}
std::uint32_t be32(std::string_view b, std::size_t i) {
  return (be16(b, i) << 16) | be16(b, i + 2);
}

// Where the first IDAT chunk of a whole PNG starts (its length field).
std::size_t png_first_idat(std::string_view png) {
  std::size_t at = 8;
  while (png.substr(at + 4, 4) != "IDAT") at += 12 + be32(png, at);
  return at;
}

// Where the entropy data of a whole JPEG's first scan starts: the segments
// are walked by their lengths, past an embedded thumbnail's.
std::size_t jpeg_first_scan(std::string_view jpeg) {
  for (std::size_t at = 2;;) {
    const bool sos = jpeg[at + 1] == '\xDA';
    at += 2 + be16(jpeg, at + 2);
    if (sos) return at;
  }
}

// An account of a PNG cut short that owes nothing to libpng: zlib inflates
// the image data there is, and the first row of the first pass (its filter
// byte included) comes out whole or not.
bool png_first_row_inflates(std::string_view cut) {
  static constexpr int kChannels[] = {1, 0, 3, 1, 2, 0, 4};
  const std::size_t width = be32(cut, 16), depth = static_cast<std::uint8_t>(cut[24]);
  const std::size_t pixels = cut[28] == 1 ? (width + 7) / 8 : width;
  std::string row(1 + (pixels * kChannels[static_cast<int>(cut[25])] * depth + 7) / 8, '\0');
  std::string data;
  for (std::size_t at = 33; at + 8 <= cut.size(); at += 12 + be32(cut, at)) {
    if (cut.substr(at + 4, 4) == "IDAT") data += cut.substr(at + 8, be32(cut, at));
  }
  z_stream z{};
  inflateInit(&z);
  z.next_in = reinterpret_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(row.data());
  z.avail_out = static_cast<uInt>(row.size());
  inflate(&z, Z_SYNC_FLUSH);
  const bool out = z.avail_out == 0;
  inflateEnd(&z);
  return out;
}

// What surely paints of a JPEG cut short, seen in its bytes alone: its
// first scan whole (a marker after its data, which the decoder reads up to;
// in a picture of three rows of blocks or more, enough for the smoothing of
// a progressive one), or, in a sequential one with a restart marker after
// each row of blocks, its first such marker.
bool jpeg_surely_paints(std::string_view cut, std::size_t scan, bool restart_per_row) {
  for (std::size_t at = scan; at + 1 < cut.size(); ++at) {
    if (cut[at] != '\xFF' || cut[at + 1] == '\0' || cut[at + 1] == '\xFF') continue;
    const bool rst = cut[at + 1] >= '\xD0' && cut[at + 1] <= '\xD7';
    if (!rst || restart_per_row) return true;
  }
  return false;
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

std::vector<Picture> pngs(const Rgba& img) {
  return {
      {"rgba", testimg::png(img)},
      {"interlaced", testimg::png(img, PNG_COLOR_TYPE_RGBA, 8, true)},
      {"16-bit rgb", testimg::png(img, PNG_COLOR_TYPE_RGB, 16)},
      {"grey and alpha", testimg::png(img, PNG_COLOR_TYPE_GRAY_ALPHA)},
      {"grey", testimg::png(img, PNG_COLOR_TYPE_GRAY)},
      {"palette", testimg::png(img, PNG_COLOR_TYPE_PALETTE)},
  };
}

std::vector<Picture> jpegs(const Rgba& img) {
  return {
      {"baseline", testimg::jpeg(img)},
      {"progressive", testimg::jpeg(img, {.progressive = true})},
      {"restart markers", testimg::jpeg(img, {.restart_rows = 1})},
      {"progressive with restart markers",
       testimg::jpeg(img, {.progressive = true, .restart_rows = 1})},
      {"grey", testimg::jpeg(img, {.grey = true})},
      {"grey, progressive", testimg::jpeg(img, {.progressive = true, .grey = true})},
      {"with a thumbnail", jpeg_with_thumbnail(img)},
      {"arithmetic coding", testimg::jpeg(img, {.arithmetic = true})},
      {"a scan per component", testimg::jpeg(img, {.scan_per_component = true})},
  };
}

// What the engine paints of a picture cut short, by the rule measured there:
// the top rows of one that reaches past its first row, nothing of one cut
// inside it or before its image data. The pictures are 4000 pixels wide, so
// that their first 3 KB end inside the first row, but for an interlaced PNG,
// whose first row is an eighth of the width, and a progressive JPEG, whose
// first scan (of the blocks' mean colours alone) is whole by then. A JPEG
// of a scan per component is shown, as a progressive one, from its first
// whole scan: the luma's, which ends two thirds in.
TEST(PictureIsWhole, APictureCutShortIsKeptExactlyWhenItPaints) {
  const Rgba img = testimg::noise(4000, 48);
  struct Kind {
    const char* mime;
    Picture picture;
    std::size_t data;  // where its image data starts
    std::string without_data;
  };
  std::vector<Kind> kinds;
  for (Picture& p : pngs(img)) {
    const std::size_t idat = png_first_idat(p.bytes);
    const std::string without = p.bytes.substr(0, idat) + p.bytes.substr(p.bytes.size() - 12);
    kinds.push_back({"image/png", std::move(p), idat + 8, without});
  }
  for (Picture& p : jpegs(img)) {
    const std::size_t scan = jpeg_first_scan(p.bytes);
    const std::string without = p.bytes.substr(0, scan) + "\xFF\xD9";
    kinds.push_back({"image/jpeg", std::move(p), scan, without});
  }
  const fs::path root = testlib::make_temp_root();
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.picture.label);
    const std::string& b = k.picture.bytes;
    const std::string_view label = k.picture.label;
    const bool early = label == "interlaced" || label.find("progressive") != label.npos;
    if (early && k.mime == std::string_view("image/jpeg")) {
      ASSERT_TRUE(jpeg_surely_paints(b.substr(0, 3072), k.data, false));
    }
    const struct {
      const char* label;
      std::string bytes;
      bool paints;
    } cuts[] = {
        {"whole", b, true},
        {"with bytes after its end", b + std::string(100, 'x'), true},
        {"missing its last byte", b.substr(0, b.size() - 1), true},
        {"at 99 %", b.substr(0, b.size() * 99 / 100), true},
        {"at 50 %", b.substr(0, b.size() / 2), label != "a scan per component"},
        {"its first 3 KB", b.substr(0, 3072), early},
        {"64 bytes into its image data", b.substr(0, k.data + 64), false},
        {"cut where its image data starts", b.substr(0, k.data), false},
        {"without image data", k.without_data, false},
    };
    for (const auto& c : cuts) {
      EXPECT_EQ(whole(c.bytes, k.mime), c.paints) << c.label;
      testlib::write_file(root / "cut", c.bytes);
      FileSource file(root / "cut");
      EXPECT_EQ(picture_is_whole(file, k.mime), c.paints) << c.label << ", from a file";
    }
  }
  fs::remove_all(root);
}

// Every cut of a picture, from none of its bytes to all: once one is kept,
// every longer one is, and each verdict `agrees` with an account of the
// cut's bytes that owes nothing to the product.
template <class Agrees>
void check_every_cut(const Picture& p, std::string_view mime, Agrees agrees) {
  SCOPED_TRACE(p.label);
  std::size_t first_kept = p.bytes.size() + 1;
  for (std::size_t n = 0; n <= p.bytes.size(); ++n) {
    const std::string_view cut = std::string_view(p.bytes).substr(0, n);
    const bool kept = whole(cut, mime);
    if (kept && first_kept > n) first_kept = n;
    ASSERT_EQ(kept, n >= first_kept) << n << " of " << p.bytes.size() << " bytes";
    ASSERT_TRUE(agrees(cut, kept)) << n << " of " << p.bytes.size() << " bytes";
  }
  EXPECT_LT(first_kept, p.bytes.size());
}

// libpng hands out a row as soon as zlib gives it, so for a PNG the account
// of the bytes is exact both ways.
TEST(PictureIsWhole, EveryCutOfAPngIsKeptOnceItsFirstRowInflates) {
  std::vector<Picture> pictures = pngs(testimg::noise(120, 20));
  pictures.push_back({"palette with transparency", testimg::palette_png(2)});
  for (const Picture& p : pictures) {
    check_every_cut(p, "image/png", [](std::string_view cut, bool kept) {
      return cut.size() < 33 ? !kept : kept == png_first_row_inflates(cut);
    });
  }
}

// For a JPEG the account is one way: a refused cut surely paints nothing.
TEST(PictureIsWhole, EveryCutOfAJpegIsKeptOnceItPaints) {
  const std::vector<Picture> pictures = jpegs(testimg::noise(200, 40));
  for (const Picture& p : pictures) {
    const std::size_t scan = jpeg_first_scan(p.bytes);
    const bool restart_per_row = std::string_view(p.label) == "restart markers";
    check_every_cut(p, "image/jpeg", [&](std::string_view cut, bool kept) {
      return kept || !jpeg_surely_paints(cut, scan, restart_per_row);
    });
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
  // A progressive JPEG's segments up to its first scan's data, then the
  // same without its quantization tables, which the decoder refuses; and
  // one of two rows of MCUs, whose first scan the decoder's smoothing shows
  // once the next scan's header is in.
  const std::string whole_progressive =
      testimg::jpeg(testimg::noise(40, 48), {.progressive = true});
  const std::string two_rows = testimg::jpeg(testimg::noise(40, 30), {.progressive = true});
  const std::size_t two_rows_end = two_rows.find("\xFF\xC4", jpeg_first_scan(two_rows));
  const std::size_t two_rows_next = two_rows.find("\xFF\xDA", two_rows_end);
  const std::string progressive = whole_progressive.substr(0, jpeg_first_scan(whole_progressive));
  std::string without_dqt = progressive;
  for (std::size_t dqt; (dqt = without_dqt.find("\xFF\xDB")) != std::string::npos;) {
    without_dqt.erase(dqt, 2 + be16(without_dqt, dqt + 2));
  }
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
      {"progressive jpeg cut at a stuffed byte in its first scan", "image/jpeg",
       progressive + std::string("\x12\xFF\x00", 3), false},
      {"progressive jpeg cut after a restart marker in its first scan", "image/jpeg",
       progressive + "\x12\xFF\xD0\x34", false},
      {"progressive jpeg cut at a fill byte after its first scan", "image/jpeg",
       progressive + "\x12\xFF\xFF", false},
      {"progressive jpeg cut at the marker after its first scan", "image/jpeg",
       progressive + std::string("\x12\xFF\x00\xFF\xD3\x34\xFF\xFF\xC4", 9), true},
      {"progressive jpeg with its first scan whole and no quantization table", "image/jpeg",
       without_dqt + "\x12\xFF\xC4", false},
      {"progressive jpeg of two rows of MCUs, cut at the marker after its first scan", "image/jpeg",
       two_rows.substr(0, two_rows_end + 2), false},
      {"progressive jpeg of two rows of MCUs, cut in its next scan's header", "image/jpeg",
       two_rows.substr(0, two_rows_next + 9), false},
      {"progressive jpeg of two rows of MCUs, cut after its next scan's header", "image/jpeg",
       two_rows.substr(0, two_rows_next + 2 + be16(two_rows, two_rows_next + 2)), true},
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
// first data changed at random, or of any part of them, is judged without
// a read past the end or a leak, the decoders' errors included (the
// sanitizer build runs this too).
TEST(PictureIsWhole, ChangedBytesAreJudgedWithoutAFault) {
  const Rgba img = testimg::noise(64, 16);
  struct Typed {
    const char* mime;
    std::string bytes;
  };
  const Typed pictures[] = {
      {"image/png", testimg::png(img)},
      {"image/png", testimg::png(img, PNG_COLOR_TYPE_RGBA, 8, true)},
      {"image/png", testimg::png(img, PNG_COLOR_TYPE_PALETTE)},
      {"image/jpeg", testimg::jpeg(img, {.restart_rows = 1})},
      {"image/jpeg", testimg::jpeg(img, {.progressive = true})},
      {"image/jpeg", testimg::jpeg(img, {.progressive = true, .restart_rows = 1, .grey = true})},
      {"image/jpeg", jpeg_with_thumbnail(img)},
      {"image/jpeg", testimg::jpeg(img, {.scan_per_component = true})},
      {"image/gif", testimg::gif(img)},
  };
  std::mt19937 rng(7);
  for (const Typed& p : pictures) {
    for (int round = 0; round < 300; ++round) {
      std::string bytes = p.bytes;
      const std::size_t span =
          round < 200 ? std::min<std::size_t>(bytes.size(), 1200) : bytes.size();
      for (int k = 0; k < 4; ++k) bytes[3 + rng() % (span - 3)] = static_cast<char>(rng());
      for (std::size_t n = 0; n <= bytes.size(); n += 1 + rng() % 61) {
        // Copied, so that the sanitizer sees a read past the cut.
        const std::string cut = bytes.substr(0, n);
        whole(cut, p.mime);
      }
    }
  }
}

// `jpeg` with its frame header claiming `width` x `height`.
std::string claiming(std::string jpeg, int width, int height) {
  const std::size_t sof = jpeg.find("\xFF\xC2");
  jpeg[sof + 5] = static_cast<char>(height >> 8);
  jpeg[sof + 6] = static_cast<char>(height & 0xFF);
  jpeg[sof + 7] = static_cast<char>(width >> 8);
  jpeg[sof + 8] = static_cast<char>(width & 0xFF);
  return jpeg;
}

// A progressive JPEG whose header claims `width` x `height`, with the
// first scan of a small picture (which the decoder makes up to the claimed
// size with zeros, as the engine paints it), then `empty` scans without
// data, cut inside the next one's header.
std::string jpeg_claiming(int width, int height, int empty) {
  const std::string small =
      claiming(testimg::jpeg(testimg::noise(64, 16), {.progressive = true}), width, height);
  const std::size_t first = jpeg_first_scan(small);
  const std::size_t second = small.find("\xFF\xDA", first);
  const std::string scan = small.substr(second, 2 + be16(small, second + 2));
  std::string out = small.substr(0, second);
  for (int i = 0; i < empty; ++i) out += scan;
  return out + scan.substr(0, 5);
}

long peak_kib() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

// The decoder holds a progressive picture's coefficients for all of it:
// one too large for that is refused without the memory taken, and scans
// without data are read only so far.
TEST(PictureIsWhole, AProgressiveJpegClaimingAHugeSizeIsJudgedInBoundedMemory) {
  const long before = peak_kib();
  // 1.2 GB of coefficients.
  EXPECT_FALSE(whole(jpeg_claiming(20000, 20000, 1), "image/jpeg"));
  EXPECT_LT(peak_kib() - before, 256 * 1024);
  // 12 MB of them.
  EXPECT_TRUE(whole(jpeg_claiming(2000, 2000, 1), "image/jpeg"));
  EXPECT_TRUE(whole(jpeg_claiming(2000, 2000, 1000), "image/jpeg"));
}

// A grey progressive JPEG claiming 9501 x 26503, whose 500 MB of
// coefficients the decoder would take (and does take once its first scan
// is whole), cut a byte into its first scan, just after the marker that
// ends that scan, and after the next scan's header (some 200 bytes): each
// is checked from its file in a process of its own, whose peak resident
// size is the whole check's. What paints of it is kept, at that size.
TEST(PictureIsWhole, ACutProgressiveJpegIsJudgedByItsStructureInLittleMemory) {
  const std::string jpeg = claiming(
      testimg::jpeg(testimg::noise(64, 16), {.progressive = true, .grey = true}), 9501, 26503);
  const std::size_t scan = jpeg_first_scan(jpeg);
  const std::size_t next = jpeg.find("\xFF\xC4", scan), second = jpeg.find("\xFF\xDA", scan);
  ASSERT_LT(next, second);
  const struct {
    const char* label;
    std::string bytes;
    bool kept;
  } cuts[] = {
      {"a byte into its first scan", jpeg.substr(0, scan + 1), false},
      {"its first scan whole", jpeg.substr(0, next + 2), true},
      {"after the next scan's header", jpeg.substr(0, second + 2 + be16(jpeg, second + 2)), true},
  };
  const fs::path root = testlib::make_temp_root();
  for (const auto& c : cuts) {
    SCOPED_TRACE(c.label);
    const fs::path file = root / "cut.jpg";
    testlib::write_file(file, c.bytes);
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      FileSource source(file);
      std::_Exit(picture_is_whole(source, "image/jpeg") ? 10 : 20);
    }
    int status = 0;
    rusage ru{};
    ASSERT_EQ(::wait4(pid, &status, 0, &ru), pid);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), c.kept ? 10 : 20);
    EXPECT_LT(ru.ru_maxrss, 64 * 1024) << "KiB at its peak";
  }
  fs::remove_all(root);
}

TEST(PictureIsWhole, OtherTypesAreNotJudged) {
  EXPECT_TRUE(whole(testimg::mp4_bytes().substr(0, 30), "video/mp4"));
  EXPECT_TRUE(whole("BM", "image/bmp"));
}

}  // namespace
}  // namespace ql::media
