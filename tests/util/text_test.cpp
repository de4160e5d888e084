/*
 * Checks the text helpers: trimming, white space, stepping through UTF-8 and ASCII case. Tables
 * fix the expected results for chosen inputs, with malformed bytes among them. Two further tests
 * compare the white space test and the code point reader with ICU over large ranges of input, so a
 * change to either has to keep agreeing with ICU.
 */
#include "util/text.hpp"

#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <string>

#include "util/utf8.hpp"

namespace ql::util {
namespace {

TEST(Trim, AsciiSets) {
  EXPECT_EQ(trim(" \ta b\t ", " \t"), "a b");
  // Only characters in the given set are removed; the outer line breaks also shield the spaces
  // inside them.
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
  // Trimming works on whole code points. C2 85 is U+0085 and goes, but a lone 85 stays. In E2 80
  // C2 85 the last two bytes go and the cut sequence before them is kept.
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
  // 0x110000 is one past the last code point, so the loop covers the full range, surrogates
  // included.
  for (char32_t c = 0; c < 0x110000; ++c) count += is_white_space(c) ? 1 : 0;
  EXPECT_EQ(count, 25);
  EXPECT_TRUE(is_white_space(U'\u3000'));
  EXPECT_FALSE(is_white_space(U'\u200B'));
}

// The hand table is the property ICU reads from the Unicode data.
TEST(WhiteSpace, AgreesWithIcuEverywhere) {
  for (char32_t c = 0; c < 0x110000; ++c) {
    // ASSERT stops at the first mismatch; EXPECT could report over a million.
    ASSERT_EQ(is_white_space(c),
              u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE) != 0)
        << std::hex << static_cast<unsigned>(c);
  }
}

TEST(NextCodePoint, Table) {
  struct Case {
    std::string_view in;
    char32_t value;
    bool valid;
    std::size_t length;
  };
  // The length is how far the index moves. For malformed input that is the longest start of a
  // sequence that could still have become valid, and at least one byte: E2 82 is skipped as two
  // bytes, but E0 80 80 steps over E0 alone.
  const Case cases[] = {
      {"a", U'a', true, 1},
      {"\x7F", U'\x7F', true, 1},
      {"\xC3\xA9x", U'\u00E9', true, 2},
      {"\xE2\x82\xAC", U'\u20AC', true, 3},
      {"\xF0\x9F\x98\x80", U'\U0001F600', true, 4},
      {"\xF4\x8F\xBF\xBF", U'\U0010FFFF', true, 4},
      {"\x80", U'\uFFFD', false, 1},          // a lone continuation byte
      {"\xC0\xAF", U'\uFFFD', false, 1},      // overlong lead
      {"\xE0\x80\x80", U'\uFFFD', false, 1},  // 0x80 cannot follow 0xE0
      {"\xE2\x82", U'\uFFFD', false, 2},      // cut short: its maximal prefix
      {"\xE2\x82x", U'\uFFFD', false, 2},
      {"\xED\xA0\x80", U'\uFFFD', false, 1},      // a surrogate
      {"\xF4\x90\x80\x80", U'\uFFFD', false, 1},  // past U+10FFFF
      {"\xF0\x9F\x98", U'\uFFFD', false, 3},
      {"\xFF", U'\uFFFD', false, 1},
  };
  for (const Case& c : cases) {
    std::size_t i = 0;
    const CodePoint got = next_code_point(c.in, i);
    EXPECT_EQ(got.value, c.value) << c.in;
    EXPECT_EQ(got.valid, c.valid) << c.in;
    EXPECT_EQ(i, c.length) << c.in;
  }
}

// Steps exactly as ICU's U8_NEXT does, valid or not, over every sequence of
// up to two bytes and every three-byte one that starts with a lead byte.
TEST(NextCodePoint, StepsAsIcuDoes) {
  // U8_NEXT gives a negative value for malformed bytes, so the values are compared only when ICU
  // finds the sequence valid; otherwise the flag and the new position must match.
  const auto same_as_icu = [](const std::string& bytes) {
    std::size_t i = 0;
    const CodePoint got = next_code_point(bytes, i);
    int32_t pos = 0;
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const uint8_t*>(bytes.data()), pos, static_cast<int32_t>(bytes.size()),
            c);
    return i == static_cast<std::size_t>(pos) && got.valid == (c >= 0) &&
           (c < 0 || got.value == static_cast<char32_t>(c));
  };
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      const std::string two = {static_cast<char>(a), static_cast<char>(b)};
      ASSERT_TRUE(same_as_icu(two)) << a << " " << b;
      // Only C2 to F4 can start a multi-byte sequence, so other first bytes need no third one.
      // That leaves 51 * 256 * 256 = 3,342,336 three-byte inputs.
      if (a < 0xC2 || a > 0xF4) continue;
      for (int c = 0; c < 256; ++c) {
        ASSERT_TRUE(same_as_icu(two + static_cast<char>(c))) << a << " " << b << " " << c;
      }
    }
  }
}

TEST(AsciiCase, Table) {
  struct Case {
    std::string_view in;
    std::string_view lower;
  };
  // @, [, ` and { sit right beside the letter ranges in ASCII, so they catch a range check that is
  // off by one.
  const Case cases[] = {
      {"", ""},
      {"Content-Type", "content-type"},
      {"AZaz09@[`{", "azaz09@[`{"},
      {"\xC3\x80\xC3\x89 \xC4\xB0I", "\xC3\x80\xC3\x89 \xC4\xB0i"},  // only A-Z change
      {"\xC0\xDF\xFF", "\xC0\xDF\xFF"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ascii_lower(c.in), c.lower) << c.in;
    EXPECT_TRUE(ascii_iequals(c.in, c.lower)) << c.in;
  }
  EXPECT_EQ(ascii_lower('Q'), 'q');
  EXPECT_TRUE(ascii_iequals("X-Tags", "x-TAGS"));
  EXPECT_FALSE(ascii_iequals("x-tag", "x-tags"));
  // 0x40 and 0x60 differ only in the 0x20 bit, as a letter's two cases do, so comparing with that
  // bit masked out would wrongly match them. The next line has the same trap in the bytes 80 and
  // A0.
  EXPECT_FALSE(ascii_iequals("@", "`"));  // not letters: no folding
  EXPECT_FALSE(ascii_iequals("\xC3\x80", "\xC3\xA0"));
}

}  // namespace
}  // namespace ql::util
