/*
 * Checks how a media path is built from a folder, a name and an extension, and which hashes and
 * extensions are accepted.
 */
#include "util/media_names.hpp"

#include <gtest/gtest.h>

#include <string>

namespace ql::util {
namespace {

TEST(MediaFilePath, TwoCharacterFolder) {
  EXPECT_EQ(media_file_path("/m", "ab12", "png"), std::filesystem::path("/m/ab/ab12.png"));
  // A name shorter than two characters is its own folder name.
  EXPECT_EQ(media_file_path("/m", "a", "gif"), std::filesystem::path("/m/a/a.gif"));
  std::string name = "/m/";
  append_media_file_name(name, "ab12", "png");
  EXPECT_EQ(name, "/m/ab/ab12.png");
}

TEST(SafeNames, ShaAndExt) {
  EXPECT_TRUE(is_sha256_hex(std::string(64, 'f')));
  // Upper-case hex digits are refused, though extensions may have upper-case letters.
  EXPECT_FALSE(is_sha256_hex(std::string(64, 'F')));
  EXPECT_FALSE(is_sha256_hex(std::string(63, 'f')));
  EXPECT_TRUE(is_plain_ext("webp"));
  EXPECT_TRUE(is_plain_ext("MP4"));
  EXPECT_FALSE(is_plain_ext(""));
  EXPECT_FALSE(is_plain_ext("a/b"));
  EXPECT_FALSE(is_plain_ext("tar.gz"));
}

}  // namespace
}  // namespace ql::util
