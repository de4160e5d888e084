/*
 * Checks how raw calls are read: header values found by name and decoded, and the body handed over
 * as bytes, with a JSON call refused.
 */
#include "ipc/raw.hpp"

#include <gtest/gtest.h>

namespace ql::ipc {
namespace {

std::optional<std::string> header(std::string value, std::string name = "x-title") {
  const Call call = Call::with_raw("ingest_bytes", "", {{"X-Title", std::move(value)}});
  return header_value(call, name);
}

TEST(HeaderValue, DecodingTable) {
  // Bytes are checked before decoding: a plain "é" gives nothing while "%C3%A9" gives "é", and
  // "%00" may yield a NUL. A malformed escape stays as written, an escaped byte that is not UTF-8
  // becomes U+FFFD, and "&" ends the value, so "&b" is left with nothing.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"Cat%20%26%20Dog", "Cat & Dog"},
      {"a+b", "a b"},
      {"%2B", "+"},
      {"a=b", "a=b"},
      {"100%", "100%"},
      {"%zz", "%zz"},
      {"%4", "%4"},
      {"%FF", "\xEF\xBF\xBD"},
      {"%C3%A9", "é"},
      {"%c3%a9", "é"},
      {"a&b", "a"},
      {"&b", std::nullopt},
      {"", std::nullopt},
      {"+", " "},
      {"é", std::nullopt},
      {"a\tb", "a\tb"},
      {"a\nb", std::nullopt},
      {"a\x7f", std::nullopt},
      {"%00", std::string("\0", 1)},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(header(value), expected) << value;
}

TEST(HeaderValue, NamesCompareWithoutCaseAndAbsentIsNothing) {
  EXPECT_EQ(header("v", "X-TITLE"), "v");
  EXPECT_EQ(header("v", "x-name"), std::nullopt);
  const Call json = Call::with_json("ingest_bytes", Json::object());
  EXPECT_EQ(header_value(json, "x-title"), std::nullopt);
}

TEST(RawBody, JsonCallIsRejected) {
  const Call raw = Call::with_raw("ingest_bytes", "abc");
  EXPECT_EQ(raw_body(raw), "abc");
  // An empty raw body is still a raw body, not a missing one.
  EXPECT_EQ(raw_body(Call::with_raw("ingest_bytes", "")), "");
  try {
    raw_body(Call::with_json("ingest_bytes", Json::object()));
    ADD_FAILURE();
  } catch (const CommandError& e) {
    EXPECT_STREQ(e.what(), "Expected raw bytes");
  }
}

}  // namespace
}  // namespace ql::ipc
