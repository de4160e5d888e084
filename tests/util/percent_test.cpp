/*
 * Checks percent decoding in its lenient, strict and plus-as-space forms, and the encoding of
 * paths, which decoding must undo.
 */
#include "util/percent.hpp"

#include <gtest/gtest.h>

namespace ql::util {
namespace {

TEST(PercentDecode, Table) {
  struct Case {
    std::string_view text;
    PercentDecoding how;
    std::optional<std::string> decoded;
  };
  using namespace std::string_literals;
  // Lenient decoding leaves a malformed escape as it stands, while strict decoding refuses the
  // whole text, and also refuses %00. With plus_is_space only a literal + turns into a space; %2B
  // still gives a +.
  const Case cases[] = {
      {"a%20b%2Fc", {}, "a b/c"},
      {"a+b%2B", {}, "a+b+"},
      {"a+b%2B", {.plus_is_space = true}, "a b+"},
      {"%e2%9c%93", {}, "\xe2\x9c\x93"},
      {"100%", {}, "100%"},
      {"%zz%4", {}, "%zz%4"},
      {"100%", {.strict = true}, std::nullopt},
      {"%zz", {.strict = true}, std::nullopt},
      {"a%00b", {}, "a\0b"s},
      {"a%00b", {.strict = true}, std::nullopt},
      {"", {.strict = true}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(percent_decode(c.text, c.how), c.decoded) << c.text;
}

TEST(PercentEncodePath, KeepsPathCharactersAndEscapesTheRest) {
  using namespace std::string_literals;
  EXPECT_EQ(percent_encode_path("/home/a b/100%.png"), "/home/a%20b/100%25.png");
  EXPECT_EQ(percent_encode_path("/x/~!$&'()*+,;=:@-_."), "/x/~!$&'()*+,;=:@-_.");
  // The s suffix keeps the NUL in the string, so it can come out as %00.
  EXPECT_EQ(percent_encode_path("/ü#?\0"s), "/%C3%BC%23%3F%00");
  const std::string path = "/tmp/ü 100%/#1.png";
  EXPECT_EQ(percent_decode(percent_encode_path(path)), path);
}

}  // namespace
}  // namespace ql::util
