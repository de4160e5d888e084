/*
 * Checks how a command's arguments are read out of a call: which values are accepted, the exact
 * text of each rejection, and how repeated keys are noticed. In most cases JSON text becomes a
 * Call through the parser, Args or Struct reads one key of it, and a bad value surfaces as an
 * exception whose message is compared whole. The last test goes two ways, with the arguments
 * parsed alone and parsed as a member of a larger call text, and expects the same outcome from
 * both.
 */
#include "ipc/args.hpp"

#include <gtest/gtest.h>

namespace ql::ipc {
namespace {

// Goes through the text parser rather than a ready Json value, because a key repeated in the text
// can only be noticed while parsing. Text the parser refuses throws from here, before rejection
// has entered its try block.
Call call_with(std::string_view json, std::string name = "cmd") {
  return Call{std::move(name), parse_json_args(json), {}};
}

// Args is built inside the try, so a throw from its construction counts as well as one from the
// read. Only a CommandError becomes text; another exception type escapes and fails the test. The
// "(accepted)" result makes a missing rejection show up as a plain text mismatch.
template <class F>
std::string rejection(const Call& call, F&& decode) {
  try {
    decode(Args(call));
  } catch (const CommandError& e) {
    return e.what();
  }
  return "(accepted)";
}

TEST(Args, RejectionTexts) {
  struct Case {
    const char* json;
    std::function<void(const Args&)> decode;
    const char* text;
  };
  // The written form of a number decides its type: 2.0 is refused as a floating point although it
  // is whole. 9223372036854775808 is 2^63, one more than the largest int64, so its type is right
  // and the text says "invalid value" instead. A bad list element is reported under the list's
  // key, without its index. A repeated argument is refused even where either value would do, as
  // with the two strings for "id".
  const Case cases[] = {
      {"{}", [](const Args& a) { a.text("id"); },
       "invalid args `id` for command `cmd`: command cmd missing required key id"},
      {R"({"id":null})", [](const Args& a) { a.text("id"); },
       "invalid args `id` for command `cmd`: invalid type: null, expected a string"},
      {R"({"id":5})", [](const Args& a) { a.text("id"); },
       "invalid args `id` for command `cmd`: invalid type: integer `5`, expected a string"},
      {R"({"m":"yes"})", [](const Args& a) { a.boolean("m"); },
       "invalid args `m` for command `cmd`: invalid type: string \"yes\", expected a boolean"},
      {R"({"c":1.5})", [](const Args& a) { a.int64("c"); },
       "invalid args `c` for command `cmd`: invalid type: floating point `1.5`, expected i64"},
      {R"({"c":2.0})", [](const Args& a) { a.int64("c"); },
       "invalid args `c` for command `cmd`: invalid type: floating point `2.0`, expected i64"},
      {R"({"c":9223372036854775808})", [](const Args& a) { a.int64("c"); },
       "invalid args `c` for command `cmd`: invalid value: integer `9223372036854775808`, "
       "expected i64"},
      {R"({"p":["a",1]})", [](const Args& a) { a.texts("p"); },
       "invalid args `p` for command `cmd`: invalid type: integer `1`, expected a string"},
      {R"({"p":{}})", [](const Args& a) { a.texts("p"); },
       "invalid args `p` for command `cmd`: invalid type: map, expected a sequence"},
      {R"({"v":1})", [](const Args& a) { a.any("w"); },
       "invalid args `w` for command `cmd`: command cmd missing required key w"},
      {R"({"s":{"a":1,"a":2}})", [](const Args& a) { a.structured("s"); },
       "invalid args `s` for command `cmd`: duplicate field `a`"},
      {R"({"s":[{"a":1},{"a":1,"a":2}]})", [](const Args& a) { a.structured("s"); },
       "invalid args `s` for command `cmd`: duplicate field `a`"},
      {R"({"id":"a","id":"b"})", [](const Args& a) { a.text("id"); },
       "invalid args `id` for command `cmd`: duplicate field `id`"},
  };
  for (const Case& c : cases) EXPECT_EQ(rejection(call_with(c.json), c.decode), c.text) << c.json;
}

TEST(Args, AcceptedValues) {
  const Call call = call_with(
      R"({"t":"x","o":null,"b":false,"i":-9223372036854775808,"l":[],"v":null,"w":{"k":1,"k":2}})");
  const Args a(call);
  EXPECT_EQ(a.text("t"), "x");
  // A null and an absent key both read as nothing, unlike text(), which has a separate message for
  // each.
  EXPECT_EQ(a.optional_text("o"), std::nullopt);
  EXPECT_EQ(a.optional_text("absent"), std::nullopt);
  EXPECT_FALSE(a.boolean("b"));
  // The lowest int64 has no positive counterpart, so a reader that parsed the digits first and
  // negated afterwards would overflow here.
  EXPECT_EQ(a.int64("i"), INT64_MIN);
  EXPECT_TRUE(a.texts("l").empty());
  EXPECT_TRUE(a.any("v").is_null());
  EXPECT_EQ(a.any("w")["k"], 2);  // a free JSON value keeps the last repeat
  // A structured argument is refused for a key repeated in its own object or in an object directly
  // in its own list. Here the repeat lies deeper, under "members", so it is accepted and the last
  // value, 2, is kept.
  const Call nested = call_with(R"({"s":{"members":[{"k":1,"k":2}]}})");
  EXPECT_EQ(Args(nested).structured("s")["members"][0]["k"], 2);
}

TEST(Args, RawBodyToJsonCommand) {
  const Call call = Call::with_raw("update_meme", "bytes");
  EXPECT_EQ(rejection(call, [](const Args& a) { a.text("id"); }),
            "invalid args `id` for command `update_meme`: command update_meme expected a value "
            "for key id but the IPC call used a bytes payload");
  // An optional key is refused too: with a raw body there is no object it could be absent from, so
  // the call as a whole has the wrong form.
  EXPECT_EQ(rejection(call, [](const Args& a) { a.optional_text("binderId"); }),
            "invalid args `binderId` for command `update_meme`: command update_meme expected a "
            "value for key binderId but the IPC call used a bytes payload");
}

// Struct reports the bare reason, without the "invalid args" opening that Args puts in front of
// it. The name given to the constructor appears only in the message about a value that is not an
// object.
TEST(Struct, FieldsAndShape) {
  EXPECT_THROW(Struct(Json("x"), "MemePatch"), DecodeReason);
  try {
    Struct s(Json(5), "BinderUpsert");
  } catch (const DecodeReason& e) {
    EXPECT_STREQ(e.what(), "invalid type: integer `5`, expected struct BinderUpsert");
  }
  const Json v = Json::parse(R"({"id":"a","n":null,"w":3})");
  Struct s(v, "X");
  EXPECT_EQ(s.text("id"), "a");
  EXPECT_EQ(s.optional_text("n"), std::nullopt);
  EXPECT_EQ(s.optional_int64("w"), 3);
  try {
    s.text("name");
  } catch (const DecodeReason& e) {
    EXPECT_STREQ(e.what(), "missing field `name`");
  }
}

TEST(ParseJsonArgs, RejectsNonObjects) {
  EXPECT_THROW(parse_json_args("[1]"), CommandError);
  // Broken JSON becomes a CommandError here, while parse_call_text lets the Json::parse_error out,
  // as the last test checks.
  EXPECT_THROW(parse_json_args("{"), CommandError);
}

// Arguments read as a member of a call's object get the same value and the
// same repeated key as read alone, wherever the member stands; the object's
// own repeated key is told apart, and so is the first key repeated in any
// object inside it, however deep.
TEST(Args, ArgumentsInsideACallTextAreReadAsAlone) {
  // A null means no repeat is expected. In the last case "a" occurs four times, but each time in
  // an object of its own, so none is a repeat.
  const struct {
    const char* text;
    const char* nested;  // the first key repeated in it, at any depth
  } cases[] = {
      {R"({})", nullptr},
      {R"({"id":"a","id":"b"})", "id"},
      {R"({"s":{"a":1,"a":2}})", "a"},
      {R"({"s":[{"x":1},{"a":1,"a":2}]})", "a"},
      {R"({"s":{"deep":{"a":1,"a":2}}})", "a"},
      {R"({"s":[[{"a":1,"a":2}]]})", "a"},
      {R"({"s":{"a":1},"t":{"b":1,"b":2}})", "b"},
      {R"({"s":{"a":{"a":1}},"t":[{"a":1},{"a":1}]})", nullptr},
  };
  for (const auto& c : cases) {
    const char* a = c.text;
    SCOPED_TRACE(a);
    const JsonArgs alone = parse_json_args(a);
    // The arguments stand last in one text and first in the other, so a parser that carried its
    // state over from a neighbouring member would give itself away in one of them.
    for (const std::string& text :
         {std::string(R"({"name":"n","args":)") + a + "}",
          std::string(R"({"args":)") + a + R"(,"name":{"id":1,"id":2}})"}) {
      const CallText call = parse_call_text(text, "args");
      EXPECT_EQ(call.args.value, alone.value);
      // Both must agree on whether there is a repeat before either is dereferenced, hence the
      // ASSERT.
      ASSERT_EQ(call.args.duplicate.has_value(), alone.duplicate.has_value());
      if (alone.duplicate) {
        EXPECT_EQ(call.args.duplicate->argument, alone.duplicate->argument);
        EXPECT_EQ(call.args.duplicate->key, alone.duplicate->key);
        EXPECT_EQ(call.args.duplicate->argument_itself, alone.duplicate->argument_itself);
      }
      // A key repeated inside the arguments is not a repeat in the call's own object, and the
      // arguments are taken out of the remaining value.
      EXPECT_FALSE(call.repeated);
      EXPECT_FALSE(call.value.contains("args"));
      // The second text names "id" twice in its "name" object, after the args.
      const char* nested = c.nested != nullptr || text.starts_with(R"({"name")") ? c.nested : "id";
      EXPECT_EQ(call.nested, nested != nullptr ? std::optional<std::string>(nested) : std::nullopt);
    }
  }
  // The two "c" keys stand at different depths, so leaving the inner object must bring back the
  // outer object's own set of keys.
  EXPECT_FALSE(parse_call_text(R"({"name":"a","args":{"b":{"c":1},"c":2}})", "args").nested);
  EXPECT_EQ(parse_call_text(R"({"args":{},"x":1,"args":{"id":"a","id":"b"}})", "args").repeated,
            "args");
  EXPECT_EQ(parse_call_text(R"({"name":"a","name":"b"})", "args").repeated, "name");
  EXPECT_FALSE(parse_call_text(R"({"name":"a"})", "args").args.duplicate);
  EXPECT_THROW(parse_call_text(R"({"args":[1]})", "args"), CommandError);
  EXPECT_THROW(parse_call_text(R"({"args":{})", "args"), Json::parse_error);
  // Nesting of 300 levels is over the depth limit and has its own exception type, apart from a
  // parse error.
  EXPECT_THROW(parse_call_text(std::string(300, '[') + std::string(300, ']'), "args"),
               util::JsonTooDeep);
}

}  // namespace
}  // namespace ql::ipc
