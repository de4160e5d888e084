/*
 * Checks JSON writing and bounded JSON parsing. The writing tests append strings, integers and
 * nulls to a text and compare it with fixed output or read it back through nlohmann's parser,
 * including bytes that are not valid UTF-8. The parsing test builds texts around the nesting bound
 * and expects the throwing and the non-throwing parser to agree on which ones are refused.
 */
#include "util/json.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace ql::util {
namespace {

TEST(JsonText, StringsMatchAJsonWriter) {
  // The last string needs its length given, or it would end at its leading NUL.
  for (std::string s : {std::string("plain"), std::string("q\"b\\s/"), std::string("\x01\x1f\n\t"),
                        std::string("ünï 😀"), std::string("\0x", 2)}) {
    std::string out;
    append_json_string(out, s);
    EXPECT_EQ(nlohmann::json::parse(out).get<std::string>(), s);
  }
  std::string bad;
  append_json_string(bad, "a\xff");
  // The byte 0xFF can't occur in UTF-8, so it is written as U+FFFD, the bytes EF BF BD.
  EXPECT_EQ(bad, "\"a\xEF\xBF\xBD\"");
}

// Names and texts from outside (a Latin-1 file name, a clipboard) are
// written repaired, never refused with an exception.
TEST(JsonText, ValuesWithInvalidUtf8AreWrittenRepaired) {
  const Json v = {{"name", "caf\xE9.png"}, {"files", {"ok", "\xff\xfe"}}, {"size", 3}};
  // Members come out in key order, not in the order given above, and 0xFF and 0xFE get one
  // replacement mark apiece.
  EXPECT_EQ(json_text(v),
            "{\"files\":[\"ok\",\"\xEF\xBF\xBD\xEF\xBF\xBD\"],\"name\":\"caf\xEF\xBF\xBD.png\","
            "\"size\":3}");
  EXPECT_EQ(json_text(Json("café")), "\"café\"");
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

// Wraps `inner` in `depth` containers: depth 2 with braces gives {"a":{"a":1}}.
std::string nested(int depth, char open, char close, std::string_view inner = "1") {
  std::string open_text = open == '{' ? "{\"a\":" : std::string(1, open);
  std::string out;
  for (int i = 0; i < depth; ++i) out += open_text;
  out += inner;
  out.append(static_cast<std::size_t>(depth), close);
  return out;
}

TEST(JsonParse, RefusesTextNestedDeeperThanTheBound) {
  struct Case {
    std::string text;
    bool parses;
  };
  // The bound itself still parses and one level more does not. In the last case the outer array
  // and the inner [] add two levels to kMaxJsonDepth.
  const Case cases[] = {
      {nested(kMaxJsonDepth, '[', ']'), true},
      {nested(kMaxJsonDepth, '{', '}'), true},
      {nested(kMaxJsonDepth + 1, '[', ']'), false},
      {nested(kMaxJsonDepth + 1, '{', '}'), false},
      {nested(100000, '[', ']'), false},
      {nested(100000, '{', '}'), false},
      // Deep inside a shallow value, after other members.
      {"{\"ok\":1,\"deep\":" + nested(100000, '[', ']') + "}", false},
      {"[" + nested(kMaxJsonDepth, '{', '}', "[]") + "]", false},
  };
  for (const Case& c : cases) {
    // The trace shows just the first 40 characters, as some texts run to hundreds of thousands of
    // bytes.
    SCOPED_TRACE(c.text.substr(0, 40) + " (" + std::to_string(c.text.size()) + " bytes)");
    if (c.parses) {
      const Json value = parse_json(c.text);
      // The input has no spaces, so an equal dump size shows that no level was lost.
      EXPECT_EQ(value.dump().size(), c.text.size());
      EXPECT_FALSE(parse_json_or_discarded(c.text).is_discarded());
    } else {
      EXPECT_THROW(parse_json(c.text), JsonTooDeep);
      EXPECT_TRUE(parse_json_or_discarded(c.text).is_discarded());
    }
  }
  // Text that is not JSON keeps the reader's own error.
  EXPECT_THROW(parse_json("[1,"), Json::parse_error);
  EXPECT_TRUE(parse_json_or_discarded("[1,").is_discarded());
  EXPECT_EQ(parse_json(R"({"a":[1,{"b":null}]})"), Json::parse(R"({"a":[1,{"b":null}]})"));
}

}  // namespace
}  // namespace ql::util
