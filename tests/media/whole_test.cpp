#include "media/whole.hpp"

#include <gtest/gtest.h>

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

// A picture and the shortest part of it that the engine still shows: the
// whole file for a PNG, JPEG or WebP (one byte less shows nothing), and the
// end of the first image's data for a GIF.
struct Case {
  const char* label;
  const char* mime;
  std::string bytes;
  std::size_t shown_from;
};

std::vector<Case> cases() {
  const Rgba img = testimg::noise(40, 30);
  Rgba clear = testimg::noise(40, 30);
  clear.corners(0, 0, 0, 0);
  const std::string gif1 = testimg::gif(img), gif2 = testimg::gif(img, 2);
  // Two frames add the loop extension (19 bytes) and one frame.
  const std::size_t frame = gif2.size() - gif1.size() - 19;
  // A JPEG whose first segment holds a whole small JPEG, end marker and all.
  const std::string thumb = testimg::jpeg(testimg::noise(8, 8));
  const std::string base = testimg::jpeg(img);
  const std::size_t length = 2 + 6 + thumb.size();
  const std::string exif = std::string("\xFF\xE1", 2) + static_cast<char>(length >> 8) +
                           static_cast<char>(length & 0xFF) + std::string("Exif\0\0", 6) + thumb;
  const std::string with_thumb = base.substr(0, 2) + exif + base.substr(2);
  std::vector<Case> out = {
      {"png", "image/png", testimg::png(img), 0},
      {"interlaced png", "image/png", testimg::png(img, PNG_COLOR_TYPE_RGBA, 8, true), 0},
      {"jpeg", "image/jpeg", base, 0},
      {"progressive jpeg", "image/jpeg", testimg::jpeg(img, true), 0},
      {"jpeg with a thumbnail", "image/jpeg", with_thumb, 0},
      {"lossy webp", "image/webp", testimg::webp_lossy(img), 0},
      {"lossy webp with alpha", "image/webp", testimg::webp_lossy(clear), 0},
      {"lossless webp", "image/webp", testimg::webp_lossless(img), 0},
      {"gif", "image/gif", gif1, gif1.size() - 1},
      {"animated gif", "image/gif", gif2, gif2.size() - 1 - frame},
  };
  for (Case& c : out) {
    if (c.shown_from == 0) c.shown_from = c.bytes.size();
  }
  return out;
}

TEST(PictureIsWhole, EveryCutBeforeWhatTheEngineShowsIsRefused) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.label);
    for (std::size_t n = 0; n <= c.bytes.size(); ++n) {
      ASSERT_EQ(whole(std::string_view(c.bytes).substr(0, n), c.mime), n >= c.shown_from)
          << n << " of " << c.bytes.size() << " bytes";
    }
    // Bytes after the end are not looked at, as the engine ignores them.
    EXPECT_TRUE(whole(c.bytes + std::string(100, 'x'), c.mime));
    EXPECT_TRUE(whole(c.bytes + std::string("\xFF\xD8\xFF\xE0", 4), c.mime));
  }
}

TEST(PictureIsWhole, AWebpWhoseChunksOverrunItsSizeIsRefused) {
  std::string webp = testimg::webp_lossy(testimg::noise(40, 30));
  webp.replace(4, 4, std::string("\x10\x00\x00\x00", 4));
  EXPECT_FALSE(whole(webp, "image/webp"));
}

// A GIF cut inside its first image is refused from memory and from a
// file alike, one cut after it is not.
TEST(PictureIsWhole, AGifFromMemoryOrFromAFile) {
  const std::string one = testimg::gif(testimg::noise(300, 300));
  const std::string gif = testimg::gif(testimg::noise(300, 300), 2);
  const std::size_t first_end = gif.size() - (gif.size() - one.size() - 19) - 1;
  const fs::path root = testlib::make_temp_root();
  for (std::size_t n : {first_end - 1, first_end, first_end + 70000, gif.size() - 1, gif.size()}) {
    const std::string part = gif.substr(0, n);
    EXPECT_EQ(whole(part, "image/gif"), n >= first_end) << n;
    testlib::write_file(root / "cut.gif", part);
    FileSource file(root / "cut.gif");
    EXPECT_EQ(picture_is_whole(file, "image/gif"), n >= first_end) << n;
  }
  fs::remove_all(root);
}

TEST(PictureIsWhole, OtherTypesAreNotJudged) {
  EXPECT_TRUE(whole(testimg::mp4_bytes().substr(0, 30), "video/mp4"));
  EXPECT_TRUE(whole("BM", "image/bmp"));
}

}  // namespace
}  // namespace ql::media
