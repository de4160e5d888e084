#include "util/json.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace ql::util {
namespace {

TEST(JsonText, StringsMatchAJsonWriter) {
  for (std::string s : {std::string("plain"), std::string("q\"b\\s/"), std::string("\x01\x1f\n\t"),
                        std::string("ünï 😀"), std::string("\0x", 2)}) {
    std::string out;
    append_json_string(out, s);
    EXPECT_EQ(nlohmann::json::parse(out).get<std::string>(), s);
  }
  std::string bad;
  append_json_string(bad, "a\xff");
  EXPECT_EQ(bad, "\"a\xEF\xBF\xBD\"");
}

TEST(JsonText, IntegersAndNulls) {
  std::string out;
  append_json_int(out, INT64_MIN);
  out += ',';
  append_json_int(out, std::optional<std::int64_t>());
  out += ',';
  append_json_string(out, std::optional<std::string>());
  EXPECT_EQ(out, "-9223372036854775808,null,null");
}

}  // namespace
}  // namespace ql::util
