#include "util/text.hpp"

#include <gtest/gtest.h>

namespace ql::util {
namespace {

TEST(Trim, AsciiSets) {
  EXPECT_EQ(trim(" \ta b\t ", " \t"), "a b");
  EXPECT_EQ(trim("\r\n x \r\n", " \t"), "\r\n x \r\n");
  EXPECT_EQ(trim("\r\n x \r\n", " \t\r\n"), "x");
  EXPECT_EQ(trim(" \t ", " \t"), "");
  EXPECT_EQ(trim_front(" x ", " "), "x ");
  EXPECT_EQ(trim_back(" x\r\n", " \r\n"), " x");
}

TEST(Trim, UnicodeWhiteSpace) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  const Case cases[] = {
      {"  plain  ", "plain"},
      {"\t\n\v\f\r x \xC2\x85", "x"},
      {"x \x85", "x \x85"},
      {"\xC2\xA0\xE3\x80\x80meme\xE2\x80\xAF\xE2\x81\x9F",
       "meme"},  // NBSP, ideographic, NNBSP, MMSP
      {"\xE1\x9A\x80 a b \xE2\x80\x8A\xE2\x80\xA8\xE2\x80\xA9", "a b"},  // ogham, hair, separators
      {"\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B"},  // U+200B is not White_Space
      {"\xE1\xA0\x8Ex", "\xE1\xA0\x8Ex"},                          // nor U+180E
      {" \xC2 ", "\xC2"},                                          // invalid bytes stay
      {" \xE2\x80 ", "\xE2\x80"},
      {"\xE2\x80\xC2\x85", "\xE2\x80"},
      {"", ""},
      {" \xE3\x80\x80 ", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(trim_white_space(c.in), c.out) << c.in;
}

TEST(Trim, WhiteSpaceProperty) {
  int count = 0;
  for (char32_t c = 0; c < 0x110000; ++c) count += is_white_space(c) ? 1 : 0;
  EXPECT_EQ(count, 25);
  EXPECT_TRUE(is_white_space(U'\u3000'));
  EXPECT_FALSE(is_white_space(U'\u200B'));
}

}  // namespace
}  // namespace ql::util
