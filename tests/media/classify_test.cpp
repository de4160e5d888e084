/*
 * Checks how media bytes are sorted into a kind, type and extension, and how a picture's size is
 * read from its headers. Samples are built in memory by the testimg helpers or by hand, then go to
 * classify_media, or through a MemorySource to probe_dimensions. The kind tests turn on animation
 * marks and clear corners, including pictures too large or too broken to decode. The size tests
 * end with damaged AVIF boxes, which may give no size but must not break the reader.
 */
#include "media/classify.hpp"

#include <gtest/gtest.h>

#include <random>

#include "media/dimensions.hpp"
#include "media/images.hpp"

namespace ql::media {
namespace {

using testimg::Rgba;

// Gives unclassified bytes a word of their own, so one comparison covers both outcomes.
std::string kind_of(const std::string& bytes) {
  const auto info = classify_media(bytes);
  return info ? info->kind : "refused";
}

TEST(Kind, AnimatedPngIsFoundInTheFirst4096Bytes) {
  const std::string opaque = testimg::png(Rgba(4, 4));
  const std::string clear = testimg::png(Rgba(4, 4, 0));
  EXPECT_EQ(kind_of(testimg::png_with_actl_at(opaque, 100)), "gif");
  // Offset 4095 is the last that counts. From 4096 on the mark goes unseen and the corners decide,
  // which is why the clear picture below becomes a sticker and the opaque one an image.
  EXPECT_EQ(kind_of(testimg::png_with_actl_at(opaque, 4095)), "gif");
  EXPECT_EQ(kind_of(testimg::png_with_actl_at(opaque, 4096)), "image");
  EXPECT_EQ(kind_of(testimg::png_with_actl_at(clear, 4096)), "sticker");
  // Animated PNGs keep the PNG type.
  const auto info = classify_media(testimg::png_with_actl_at(opaque, 200));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->mime, "image/png");
  EXPECT_EQ(info->ext, "png");
}

// Builds just enough of an extended WebP: RIFF, a zero size, WEBP, VP8X and its length of 10 take
// 20 bytes, so the flags land at offset 20. The length is passed to the string because the literal
// holds NUL bytes. A total below 21 would cut the flags off again.
std::string webp_vp8x(std::uint8_t flags, std::size_t total) {
  std::string s = std::string("RIFF\0\0\0\0WEBPVP8X\x0A\0\0\0", 20);
  s.push_back(static_cast<char>(flags));
  s.resize(total, '\0');
  return s;
}

TEST(Kind, AnimatedWebpNeedsTheExtendedHeaderFlag) {
  EXPECT_EQ(kind_of(webp_vp8x(0x02, 30)), "gif");
  EXPECT_EQ(kind_of(webp_vp8x(0x02, 22)), "gif");
  // 21 bytes are too short to hold the flag byte's header.
  EXPECT_EQ(kind_of(webp_vp8x(0x02, 21)), "image");
  // 0x10 is the alpha flag, not the animation flag 0x02. There is no picture data to take corners
  // from, so the kind falls back to "image".
  EXPECT_EQ(kind_of(webp_vp8x(0x10, 30)), "image");
  EXPECT_EQ(classify_media(webp_vp8x(0x02, 30))->mime, "image/webp");
}

// One picture size with the alpha of its top left, top right, bottom left and bottom right pixels.
// The cases pin the rule: at least three corners must be clear, an alpha of 15 is clear and 16 is
// not, and both sides must be at least 2 pixels.
struct CornerCase {
  const char* label;
  int w, h;
  std::uint8_t tl, tr, bl, br;
  const char* kind;
};

class StickerCorners : public ::testing::TestWithParam<CornerCase> {};

TEST_P(StickerCorners, PngAndWebpAgree) {
  const CornerCase& c = GetParam();
  Rgba img(c.w, c.h);
  if (c.w >= 1 && c.h >= 1) {
    // Where a side is 1 pixel, two or more corners are the same pixel and the last call wins, so
    // such cases need equal alphas.
    img.set_alpha(0, 0, c.tl);
    img.set_alpha(c.w - 1, 0, c.tr);
    img.set_alpha(0, c.h - 1, c.bl);
    img.set_alpha(c.w - 1, c.h - 1, c.br);
  }
  EXPECT_EQ(kind_of(testimg::png(img)), c.kind) << c.label << " png";
  // Every encoding of the same picture must give the same kind, so the alpha limit has to hold for
  // 16-bit samples and the corners have to be found in interlaced rows too.
  EXPECT_EQ(kind_of(testimg::png(img, PNG_COLOR_TYPE_RGBA, 16)), c.kind) << c.label << " png16";
  EXPECT_EQ(kind_of(testimg::png(img, PNG_COLOR_TYPE_RGBA, 8, true)), c.kind)
      << c.label << " interlaced";
  EXPECT_EQ(kind_of(testimg::png(img, PNG_COLOR_TYPE_GRAY_ALPHA)), c.kind) << c.label << " ga";
  EXPECT_EQ(kind_of(testimg::webp_lossless(img)), c.kind) << c.label << " webp";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StickerCorners,
    ::testing::Values(CornerCase{"four clear", 9, 7, 0, 0, 0, 0, "sticker"},
                      CornerCase{"three clear", 9, 7, 0, 0, 0, 255, "sticker"},
                      CornerCase{"three clear other", 8, 5, 255, 10, 3, 15, "sticker"},
                      CornerCase{"two clear", 9, 7, 0, 0, 255, 255, "image"},
                      CornerCase{"alpha 16 is not clear", 9, 7, 16, 16, 16, 0, "image"},
                      CornerCase{"opaque", 9, 7, 255, 255, 255, 255, "image"},
                      CornerCase{"1 x 1 clear", 1, 1, 0, 0, 0, 0, "image"},
                      CornerCase{"1 x 5 clear", 1, 5, 0, 0, 0, 0, "image"},
                      CornerCase{"2 x 2 clear", 2, 2, 0, 0, 0, 0, "sticker"},
                      CornerCase{"tall odd", 3, 101, 0, 0, 0, 200, "sticker"}),
    [](const auto& param_info) {
      // Test names may hold only letters, digits and underscores, so "1 x 5 clear" becomes
      // "1_x_5_clear". Labels must still differ after this, since names must be unique.
      std::string name = param_info.param.label;
      for (char& ch : name) {
        // The cast matters because isalnum is undefined for a negative char.
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

// A lossless WebP is decoded whole, four bytes a pixel: past its bound the
// corners are not looked at, so a clear one of 16384 x 4096 (a few dozen
// bytes) is an "image" and costs no 256 MiB.
TEST(Kind, LargeLosslessWebpIsNotDecoded) {
  struct Case {
    std::uint32_t w, h;
    std::uint8_t alpha;
    const char* kind;
  };
  // The bound lies between 1448 x 1448, which is 2096704 pixels, and 1448 x 1449, which is
  // 2098152. All the clear pictures beyond it would be stickers if their corners were read.
  const Case cases[] = {
      {64, 64, 0, "sticker"},     {64, 64, 255, "image"},   {1448, 1448, 0, "sticker"},
      {1448, 1449, 0, "image"},   {2048, 2048, 0, "image"}, {16384, 4096, 0, "image"},
      {16384, 16384, 0, "image"},
  };
  for (const Case& c : cases) {
    const std::string webp = testimg::webp_lossless_flat(c.w, c.h, c.alpha);
    EXPECT_LT(webp.size(), 64u);
    EXPECT_EQ(kind_of(webp), c.kind) << c.w << " x " << c.h;
    MemorySource source(webp);
    // The kind alone can't show whether the corners were read, since an opaque picture is an
    // "image" either way, so the corner reader is asked directly.
    EXPECT_EQ(webp_corners(source).has_value(),
              std::uint64_t{c.w} * c.h <= kMaxWholeDecodeCornerPixels)
        << c.w << " x " << c.h;
    EXPECT_EQ(classify_media(webp)->mime, "image/webp");
  }
}

TEST(Kind, OpaqueFormatsAndLossyWebp) {
  // The pixels are clear, but RGB has no alpha channel to store that in, so the result is the same
  // as for an opaque picture.
  EXPECT_EQ(kind_of(testimg::png(Rgba(5, 5, 0), PNG_COLOR_TYPE_RGB)), "image");
  EXPECT_EQ(kind_of(testimg::webp_lossy(Rgba(16, 16))), "image");
  EXPECT_EQ(kind_of(testimg::webp_lossy(Rgba(16, 16, 0))), "sticker");
  EXPECT_EQ(kind_of(testimg::gif_bytes()), "gif");
  EXPECT_EQ(kind_of(testimg::jpeg_header(10, 10)), "image");
  EXPECT_EQ(kind_of(testimg::mp4_bytes()), "video");
  EXPECT_EQ(kind_of(""), "refused");
}

TEST(Kind, PalettePngWithTransparency) {
  EXPECT_EQ(kind_of(testimg::palette_png(3)), "sticker");
  EXPECT_EQ(kind_of(testimg::palette_png(2)), "image");
}

TEST(Kind, BrokenPngIsAnImage) {
  // Uncut, this picture would be a sticker. Once the decoder fails the corners are unknown, and
  // the file is kept as an "image" rather than refused. The 40-byte cut ends just after the header
  // chunk, which closes at byte 33.
  std::string png = testimg::png(Rgba(6, 6, 0));
  EXPECT_EQ(kind_of(png.substr(0, png.size() / 2)), "image");
  EXPECT_EQ(kind_of(png.substr(0, 40)), "image");
}

// A 30000 × 30000 RGBA PNG of a few bytes: only its header and the first
// bytes of its data. It must be classified without decoding it.
std::string huge_png_header() {
  std::string ihdr;
  // PNG numbers are big-endian: 30000 is 0x7530 and is written as 00 00 75 30.
  auto be = [&](std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) ihdr.push_back(static_cast<char>((v >> s) & 0xFF));
  };
  be(30000);
  be(30000);
  // Eight bits a sample and colour type 6, RGBA, so the picture could have clear corners and only
  // its size keeps it from being decoded. Decoded whole it would take 3.6 GB.
  ihdr += std::string("\x08\x06\x00\x00\x00", 5);
  return std::string("\x89PNG\r\n\x1a\n", 8) + testimg::png_chunk("IHDR", ihdr) +
         testimg::png_chunk("IDAT", std::string("\x78\x01", 2));
}

TEST(Kind, HugePngIsAnImageWithoutDecoding) {
  const std::string png = huge_png_header();
  const auto info = classify_media(png);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->kind, "image");
  MemorySource src(png);
  const auto size = probe_dimensions(src, "image/png");
  ASSERT_TRUE(size);
  EXPECT_EQ(size->width, 30000);
  EXPECT_EQ(size->height, 30000);
}

TEST(Dimensions, ReadFromHeaders) {
  struct Case {
    std::string bytes;
    const char* mime;
    std::int64_t w, h;
  };
  const Case cases[] = {
      {testimg::png(Rgba(7, 3)), "image/png", 7, 3},
      {testimg::gif_bytes(), "image/gif", 1, 1},
      {testimg::jpeg_header(640, 480), "image/jpeg", 640, 480},
      {testimg::webp_lossless(Rgba(11, 5)), "image/webp", 11, 5},
      {testimg::webp_lossy(Rgba(12, 6)), "image/webp", 12, 6},
  };
  for (const Case& c : cases) {
    MemorySource src(c.bytes);
    const auto size = probe_dimensions(src, c.mime);
    ASSERT_TRUE(size) << c.mime;
    EXPECT_EQ(size->width, c.w) << c.mime;
    EXPECT_EQ(size->height, c.h) << c.mime;
  }
  // A video, and a PNG that ends after its signature, give no size at all rather than a size of
  // zero.
  const std::string mp4 = testimg::mp4_bytes();
  MemorySource video(mp4);
  EXPECT_FALSE(probe_dimensions(video, "video/mp4"));
  MemorySource short_png(std::string_view("\x89PNG\r\n\x1a\n", 8));
  EXPECT_FALSE(probe_dimensions(short_png, "image/png"));
}

// An AVIF's size is its primary item's ispe, turned by its irot and cut by
// its clap in the order the item lists them.
TEST(Dimensions, AnAvifsFromItsPrimaryItem) {
  using testimg::AvifOptions;
  struct Case {
    const char* label;
    AvifOptions options;
    std::int64_t w, h;
  };
  // The order matters. Cropping 120 x 80 to 100 x 50 and then turning gives 50 x 100. Turning
  // first gives 80 x 120, which a 60 x 100 crop fits; before the turn, its height of 100 would be
  // more than the 80 there is. A crop that doesn't fit is ignored and the full size stays. The
  // thumbnail case gives 16 x 9 because the size follows the primary item, not the largest one.
  const Case cases[] = {
      {"plain", {}, 120, 80},
      {"a quarter turn", {.quarter_turns = 1}, 80, 120},
      {"a half turn", {.quarter_turns = 2}, 120, 80},
      {"three quarter turns", {.quarter_turns = 3}, 80, 120},
      {"cropped", {.clap_width = 100, .clap_height = 50}, 100, 50},
      {"cropped, then turned", {.quarter_turns = 1, .clap_width = 100, .clap_height = 50}, 50, 100},
      {"turned, then cropped",
       {.quarter_turns = 1, .clap_width = 60, .clap_height = 100, .clap_first = false},
       60,
       100},
      {"a crop larger than the picture is not taken",
       {.clap_width = 200, .clap_height = 50},
       120,
       80},
      {"the thumbnail as the primary item", {.primary = 2}, 16, 9},
  };
  for (const Case& c : cases) {
    const std::string bytes = testimg::avif(120, 80, c.options);
    ASSERT_EQ(classify_media(bytes)->mime, "image/avif") << c.label;
    MemorySource src(bytes);
    const auto size = probe_dimensions(src, "image/avif");
    ASSERT_TRUE(size) << c.label;
    EXPECT_EQ(size->width, c.w) << c.label;
    EXPECT_EQ(size->height, c.h) << c.label;
  }
  // A primary item that has no properties has no size.
  const std::string orphan = testimg::avif(120, 80, {.primary = 3});
  MemorySource src(orphan);
  EXPECT_FALSE(probe_dimensions(src, "image/avif"));
}

// Hostile boxes: every cut, boxes that overrun their parents or the file,
// and bytes changed at random give no size or a size, never a read past
// the end (the sanitizer build runs this too).
TEST(Dimensions, AnAvifsBrokenBoxesGiveNoSize) {
  const std::string avif =
      testimg::avif(120, 80, {.quarter_turns = 1, .clap_width = 100, .clap_height = 50});
  auto probe = [](const std::string& bytes) {
    MemorySource src(bytes);
    return probe_dimensions(src, "image/avif");
  };
  // A size once the whole meta box is there, however much of the data is.
  const std::size_t meta = avif.find("meta") - 4;
  const std::size_t meta_end = meta + be32_at(avif, meta);
  // The loop includes the full length, so the uncut file is checked as well as the empty one.
  for (std::size_t n = 0; n <= avif.size(); ++n) {
    const auto size = probe(avif.substr(0, n));
    EXPECT_EQ(size.has_value(), n >= meta_end) << n;
  }
  // Overwrites bytes of the first box with that name, counting from the box's start: offset 0 is
  // the size, 4 the type, 8 the content. As many bytes go in as come out, so the other boxes keep
  // their places.
  auto with = [&](const std::string& box, std::size_t at_in_box, const std::string& bytes) {
    std::string out = avif;
    const std::size_t at = out.find(box);
    return out.replace(at - 4 + at_in_box, bytes.size(), bytes);
  };
  // So close to 2^32 that adding an offset of 16 or more wraps round in 32 bits, which would make
  // an overrunning box look as if it fitted.
  const std::string huge = testimg::be32_text(0xFFFFFFF0);
  // A size of 1 means that a 64-bit size follows the type. In ipma, offset 12 is the entry count,
  // after 8 header bytes and 4 of version and flags. At 16 come the item's number and its
  // association count, here 1 and 255, and at 19 the first association, here property 127. An ispe
  // of 12 bytes ends before its width, and a pitm of 10 ends before its item number.
  const std::pair<const char*, std::string> broken[] = {
      {"the meta box overruns the file", with("meta", 0, huge)},
      {"a 64-bit size past the end", with("meta", 0, testimg::be32_text(1) + "meta" + huge + huge)},
      {"a box overruns its parent", with("iprp", 0, huge)},
      {"a box shorter than its header", with("ipco", 0, testimg::be32_text(3))},
      {"countless entries", with("ipma", 12, huge)},
      {"more associations than bytes", with("ipma", 16, std::string("\x00\x01\xFF", 3))},
      {"a property that isn't there", with("ipma", 19, std::string("\x7F", 1))},
      {"an ispe without its size", with("ispe", 0, testimg::be32_text(12))},
      {"a pitm without its item", with("pitm", 0, testimg::be32_text(10))},
  };
  for (const auto& [label, bytes] : broken) {
    EXPECT_FALSE(probe(bytes)) << label;
  }
  // The fixed seed makes every run try the same 2000 files, so a failure can be repeated.
  std::mt19937 rng(11);
  for (int round = 0; round < 2000; ++round) {
    std::string bytes = avif;
    for (int k = 0; k < 3; ++k) bytes[rng() % bytes.size()] = static_cast<char>(rng());
    // The added 1 lets the cut keep the whole file as well as nothing of it.
    const auto size = probe(bytes.substr(0, rng() % (bytes.size() + 1)));
    // Changed bytes may hit the stored size itself, so another size is acceptable, but a zero or
    // negative side is not.
    EXPECT_TRUE(!size || (size->width > 0 && size->height > 0));
  }
}

}  // namespace
}  // namespace ql::media
