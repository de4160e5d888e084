/*
 * Checks base64 in both directions: growing prefixes of one byte string go through encode and
 * decode, and a table of fixed texts goes through the exact and the trimmed decode mode.
 */
#include "util/base64.hpp"

#include <gtest/gtest.h>

namespace ql::util {
namespace {

TEST(Base64, RoundTripsEveryPadding) {
  // The explicit length keeps the leading NUL, which would otherwise end the literal before its
  // first byte.
  const std::string bytes("\x00\xFF\x10quip\x80", 8);
  for (std::size_t n = 0; n <= bytes.size(); ++n) {
    const std::string part = bytes.substr(0, n);
    const std::string text = base64_encode(part);
    // Three bytes give four characters and a partial group is rounded up: n = 4 gives 6 / 3 * 4 =
    // 8.
    EXPECT_EQ(text.size(), (n + 2) / 3 * 4) << n;
    EXPECT_EQ(base64_decode(text), part) << n;
    // Empty input is left out because trimmed mode refuses empty text, as the table below expects.
    if (n > 0) {
      EXPECT_EQ(base64_decode(" " + text + "\r\n", Base64Text::trimmed), part) << n;
    }
  }
  EXPECT_EQ(base64_encode("f"), "Zg==");
  EXPECT_EQ(base64_encode("fo"), "Zm8=");
  EXPECT_EQ(base64_encode("foo"), "Zm9v");
}

TEST(Base64, DecodeTable) {
  struct Case {
    std::string_view text;
    std::optional<std::string> exact;
    std::optional<std::string> trimmed;
  };
  const Case cases[] = {
      {"Zm9vYg==", "foob", "foob"},
      {"Zm9vYmE=", "fooba", "fooba"},
      {"", "", std::nullopt},
      {"Zm9", std::nullopt, std::nullopt},
      {"Zm9v!!==", std::nullopt, std::nullopt},
      {"\tZm9v\n", std::nullopt, "foo"},
      // Padding only closes the last group, with one or two "=".
      {"QQ==QQ==", std::nullopt, std::nullopt},
      {"A===", std::nullopt, std::nullopt},
      {"====", std::nullopt, std::nullopt},
      {"Zg=v", std::nullopt, std::nullopt},
      {"=Zm9", std::nullopt, std::nullopt},
      {"Zm9v====", std::nullopt, std::nullopt},
      {"Zm9vZ===", std::nullopt, std::nullopt},
      {" ==== ", std::nullopt, std::nullopt},
      {"Zm9vZg==", "foof", "foof"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(base64_decode(c.text), c.exact) << c.text;
    EXPECT_EQ(base64_decode(c.text, Base64Text::trimmed), c.trimmed) << c.text;
  }
}

}  // namespace
}  // namespace ql::util
