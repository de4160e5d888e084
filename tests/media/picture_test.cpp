#include "media/picture.hpp"

#include <gtest/gtest.h>

namespace ql::media {
namespace {

Rgba image(std::uint32_t w, std::uint32_t h, std::initializer_list<unsigned char> px) {
  Rgba img{w, h, std::string(px.begin(), px.end())};
  return img;
}

std::uint32_t u32(const std::string& b, std::size_t at) {
  auto u = [&](std::size_t i) { return std::uint32_t(static_cast<unsigned char>(b[at + i])); };
  return u(0) | u(1) << 8 | u(2) << 16 | u(3) << 24;
}

TEST(Bitmap, DibHeaderAndBottomUpRows) {
  // Top row red, bottom row blue.
  Rgba img = image(1, 2, {255, 0, 0, 255, 0, 0, 255, 255});
  std::string dib = dib_from_rgba(img);
  ASSERT_EQ(dib.size(), 40u + 8u);
  EXPECT_EQ(u32(dib, 0), 40u);
  EXPECT_EQ(u32(dib, 4), 1u);
  EXPECT_EQ(u32(dib, 8), 2u);
  EXPECT_EQ(dib[12], 1);
  EXPECT_EQ(dib[14], 32);
  EXPECT_EQ(u32(dib, 16), 0u);
  EXPECT_EQ(u32(dib, 20), 8u);
  // First stored row is the bottom one (blue): B G R 255.
  EXPECT_EQ(dib.substr(40, 4), std::string("\xff\x00\x00\xff", 4));
  EXPECT_EQ(dib.substr(44, 4), std::string("\x00\x00\xff\xff", 4));
}

TEST(Bitmap, CompositesOverWhite) {
  struct Case {
    unsigned char r, g, b, a;
    unsigned char out_b, out_g, out_r;
  } cases[] = {
      {10, 20, 30, 255, 30, 20, 10},   // opaque keeps its colour
      {10, 20, 30, 0, 255, 255, 255},  // transparent becomes white
      {0, 0, 0, 128, 127, 127, 127},   // floor((0 + 255 * 127) / 255)
      {200, 100, 0, 1, 254, 254, 254},
  };
  for (const auto& c : cases) {
    std::string dib = dib_from_rgba(image(1, 1, {c.r, c.g, c.b, c.a}));
    EXPECT_EQ(static_cast<unsigned char>(dib[40]), c.out_b);
    EXPECT_EQ(static_cast<unsigned char>(dib[41]), c.out_g);
    EXPECT_EQ(static_cast<unsigned char>(dib[42]), c.out_r);
    EXPECT_EQ(static_cast<unsigned char>(dib[43]), 255);
  }
}

TEST(Bitmap, PngRoundTripKeepsAlpha) {
  Rgba img = image(2, 1, {1, 2, 3, 0, 250, 251, 252, 128});
  std::string png = encode_png(img);
  auto back = decode_png(png);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width, 2u);
  EXPECT_EQ(back->height, 1u);
  EXPECT_EQ(back->pixels, img.pixels);
  EXPECT_EQ(decode_picture(png)->pixels, img.pixels);
}

TEST(Bitmap, BmpFileRoundTripOfOpaquePixels) {
  Rgba img = image(3, 2, {1,  2,  3,  255, 4,  5,  6,  255, 7,  8,  9,  255,  //
                          10, 11, 12, 255, 13, 14, 15, 255, 16, 17, 18, 255});
  std::string bmp = bmp_from_rgba(img);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  EXPECT_EQ(u32(bmp, 2), bmp.size());
  auto back = decode_bmp(bmp);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->pixels, img.pixels);
  // The bare bitmap (no file header) reads the same.
  EXPECT_EQ(decode_bmp(dib_from_rgba(img))->pixels, img.pixels);
}

// A version-5 header: 32 bits, no compression, alpha mask 0xFF000000 and
// colour masks all 0, as some screenshot tools write it.
TEST(Bitmap, V5UncompressedWithAlphaMaskKeepsAlpha) {
  std::string b(124, '\0');
  auto put = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
  };
  put(0, 124);
  put(4, 1);
  put(8, static_cast<std::uint32_t>(-1));  // top-down
  b[12] = 1;
  b[14] = 32;
  put(52, 0xff000000u);
  b += std::string("\x30\x20\x10\x80", 4);  // B G R A
  auto img = decode_bmp(b);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->pixels, std::string("\x10\x20\x30\x80", 4));
}

TEST(Bitmap, RefusesShortOrUnknownData) {
  EXPECT_FALSE(decode_bmp("BM"));
  EXPECT_FALSE(decode_bmp(std::string(39, '\0')));
  EXPECT_FALSE(decode_picture("GIF89a...."));
  EXPECT_FALSE(decode_png("\x89PNG\r\n\x1a\n broken"));
  // A header that promises more rows than there are bytes.
  std::string dib = dib_from_rgba(image(1, 1, {0, 0, 0, 255}));
  dib[8] = 9;
  EXPECT_FALSE(decode_bmp(dib));
}

}  // namespace
}  // namespace ql::media
