/*
 * Turns the JSON of a command call into typed arguments and words the errors for input that does
 * not fit. A SAX pass notes repeated keys, which a parsed value no longer shows; the note travels
 * with the value and becomes an error when the affected argument is read. The decode functions
 * throw a DecodeReason with the bare reason, and the readers of Args turn it into a CommandError
 * naming the key and command. Struct reads the fields of a nested object and lets the DecodeReason
 * through.
 */
#include "ipc/args.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <set>

namespace ql::ipc {

namespace {

// Words a float for an error message: 5.0 gives "5.0" and 2.5 gives "2.5". From 1e16 up the plain
// form is used, which spares a long row of digits.
std::string float_text(double d) {
  // Whole floats keep a decimal point so they read as floats ("5.0").
  if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e16) {
    return fmt::format("{:.1f}", d);
  }
  return fmt::format("{}", d);
}

}  // namespace

// Finds the first repeated key that makes the arguments ambiguous: an
// argument named twice, or a field repeated in an argument's own object or in
// an object that is a direct element of an argument's list (a record or a
// list of records). Deeper objects are free JSON values, where the last
// repeat wins as a JSON value reader keeps it. The arguments are the text
// itself, or the member `member` of the text's object, whose own repeated
// keys are noted apart.
class DuplicateFinder : public nlohmann::json_sax<Json> {
 public:
  // Without a member the arguments are the outermost object, level 0. With one their level stays
  // unknown until the member's object opens.
  explicit DuplicateFinder(std::string_view member = {})
      : member_(member), args_at_(member.empty() ? 0 : kNone) {}

  // Holds the first repeat and is not overwritten by later ones.
  std::optional<JsonArgs::Duplicate> found;
  std::optional<std::string> repeated;  // with a member: a key of the outer object
  std::optional<std::string> nested;    // with a member: a key of any object inside it

  bool null() override { return scalar(); }
  bool boolean(bool) override { return scalar(); }
  bool number_integer(number_integer_t) override { return scalar(); }
  bool number_unsigned(number_unsigned_t) override { return scalar(); }
  bool number_float(number_float_t, const string_t&) override { return scalar(); }
  bool string(string_t&) override { return scalar(); }
  bool binary(binary_t&) override { return scalar(); }
  bool start_object(std::size_t) override {
    if (too_deep()) return false;  // the bounded parse refuses it
    // Just an object that directly follows the member's key in the outer object holds the
    // arguments, hence the flag that any other value clears.
    if (args_at_ == kNone && stack_.size() == 1 && member_next_) args_at_ = 1;
    member_next_ = false;
    // Open levels: the arguments, then an argument's value, then an
    // element of an argument's list.
    bool record = false;
    // The depth counts levels open before this one. With the arguments at level 0, the object in
    // {"a":{}} has depth 1 and the one in {"a":[{}]} depth 2 under an array, so both are records.
    // The inner object of {"a":{"b":{}}} has depth 2 under an object and is not.
    if (args_at_ != kNone && stack_.size() > args_at_) {
      const std::size_t depth = stack_.size() - args_at_;
      record = depth == 1 || (depth == 2 && stack_.back().is_array);
    }
    stack_.push_back(Level{false, record, {}});
    return true;
  }
  bool end_object() override {
    stack_.pop_back();
    // After the pop, a stack as high as args_at_ means the arguments' object itself has closed.
    // Keys that follow belong to the outer object again.
    if (!member_.empty() && stack_.size() == args_at_) args_at_ = kNone;  // past the member
    return true;
  }
  bool start_array(std::size_t) override {
    if (too_deep()) return false;
    member_next_ = false;
    stack_.push_back(Level{true, false, {}});
    return true;
  }
  bool end_array() override {
    stack_.pop_back();
    return true;
  }
  bool key(string_t& k) override {
    Level& level = stack_.back();
    // insert() reports false in `second` when the key was already in this object.
    const bool again = !level.keys.insert(k).second;
    if (again && !member_.empty() && stack_.size() > 1 && !nested) nested = k;
    // Keys of the outer object are not arguments: a repeat goes to `repeated`, and the flag tells
    // start_object whether the next value is the member's.
    if (!member_.empty() && stack_.size() == 1) {
      if (again && !repeated) repeated = k;
      member_next_ = k == member_;
      return true;
    }
    if (args_at_ == kNone || stack_.size() <= args_at_) return true;
    // Remembers which argument the coming value belongs to, so a repeat inside it can be reported
    // under that name.
    if (stack_.size() == args_at_ + 1) top_ = k;
    if (again && !found) {
      if (stack_.size() == args_at_ + 1) {
        // {"id":1,"id":2} gives {id, id, true}, while {"note":{"a":1,"a":2}} gives {note, a,
        // false} in the branch below.
        found = JsonArgs::Duplicate{k, k, true};
      } else if (level.record) {
        found = JsonArgs::Duplicate{top_, k, false};
      }
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;  // the real parse reports it
  }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  struct Level {
    bool is_array;
    bool record;
    std::set<std::string> keys;
  };
  // Any value uses up the flag, so it cannot reach past the member's own value.
  bool scalar() {
    member_next_ = false;
    return true;
  }
  // Bounded as the arguments are, from their own level.
  bool too_deep() const {
    // True when one more level would pass the limit. A member sits inside the outer object, so
    // that object is allowed as one extra level and the arguments get the same depth either way.
    return stack_.size() >=
           static_cast<std::size_t>(util::kMaxJsonDepth) + (member_.empty() ? 0 : 1);
  }

  std::string member_;
  std::size_t args_at_;  // the level of the arguments' object, kNone outside it
  bool member_next_ = false;
  std::vector<Level> stack_;
  std::string top_;
};

// The finder and the value in one pass: every event goes to both.
class CallTextReader : public DuplicateFinder {
 public:
  // The value is filled in place while reading, so it must outlive the reader.
  CallTextReader(std::string_view member, Json& value) : DuplicateFinder(member), dom_(value) {}

  bool null() override { return DuplicateFinder::null() && dom_.null(); }
  bool boolean(bool v) override { return DuplicateFinder::boolean(v) && dom_.boolean(v); }
  bool number_integer(number_integer_t v) override {
    return DuplicateFinder::number_integer(v) && dom_.number_integer(v);
  }
  bool number_unsigned(number_unsigned_t v) override {
    return DuplicateFinder::number_unsigned(v) && dom_.number_unsigned(v);
  }
  bool number_float(number_float_t v, const string_t& text) override {
    return DuplicateFinder::number_float(v, text) && dom_.number_float(v, text);
  }
  bool string(string_t& v) override { return DuplicateFinder::string(v) && dom_.string(v); }
  bool binary(binary_t& v) override { return DuplicateFinder::binary(v) && dom_.binary(v); }
  bool start_object(std::size_t n) override {
    // The finder goes first: when it refuses a level as too deep, the value is not built any
    // further and the parse stops.
    return DuplicateFinder::start_object(n) && dom_.start_object(n);
  }
  bool end_object() override { return DuplicateFinder::end_object() && dom_.end_object(); }
  bool start_array(std::size_t n) override {
    return DuplicateFinder::start_array(n) && dom_.start_array(n);
  }
  bool end_array() override { return DuplicateFinder::end_array() && dom_.end_array(); }
  bool key(string_t& k) override { return DuplicateFinder::key(k) && dom_.key(k); }
  // Throws the reader's error as the type it was made, as a parse throws it.
  [[noreturn]] bool parse_error(std::size_t, const std::string&,
                                const nlohmann::detail::exception& e) override {
    // The exception arrives as its base type. Throwing the cast object keeps the concrete type, so
    // a handler for Json::parse_error still matches; a number too large, such as 1e999, arrives as
    // out_of_range.
    if (const auto* error = dynamic_cast<const Json::parse_error*>(&e)) throw *error;
    if (const auto* error = dynamic_cast<const Json::out_of_range*>(&e)) throw *error;
    throw std::runtime_error(e.what());
  }

 private:
  nlohmann::detail::json_sax_dom_parser<Json> dom_;
};

// Reads the text twice, first for repeats, then for the value. A repeat is no error yet: it is
// stored, and Args raises it if a command asks for that argument.
JsonArgs parse_json_args(std::string_view text) {
  JsonArgs out;
  DuplicateFinder finder;
  // The result is not needed, as text that stops the finder is reported by parse_json below.
  Json::sax_parse(text.begin(), text.end(), &finder);
  out.duplicate = finder.found;
  try {
    out.value = util::parse_json(text);
  } catch (const Json::parse_error& e) {
    throw CommandError(fmt::format("invalid JSON arguments: {}", e.what()));
  } catch (const util::JsonTooDeep& e) {
    throw CommandError(fmt::format("invalid JSON arguments: {}", e.what()));
  }
  if (!out.value.is_object()) {
    throw CommandError(fmt::format("invalid JSON arguments: {}", invalid_type(out.value, "a map")));
  }
  return out;
}

// Splits a call into its arguments and the rest in one pass. With member "args",
// {"cmd":"x","args":{"a":1}} leaves {"a":1} in args.value and {"cmd":"x"} in value. Without the
// member, or for text that is no object, args.value stays as CallText made it.
CallText parse_call_text(std::string_view text, std::string_view member) {
  CallText out;
  CallTextReader reader(member, out.value);
  // A syntax error throws from the reader, and the finder returns false just for depth, so a false
  // result here means too many levels.
  if (!Json::sax_parse(text.begin(), text.end(), &reader)) throw util::JsonTooDeep();
  out.repeated = reader.repeated;
  out.nested = reader.nested;
  out.args.duplicate = reader.found;
  if (out.value.is_object()) {
    auto it = out.value.find(member);
    if (it != out.value.end()) {
      // A member that is present but null is refused as well.
      if (!it->is_object()) {
        throw CommandError(fmt::format("invalid JSON arguments: {}", invalid_type(*it, "a map")));
      }
      // Moved out before the erase, which destroys the element.
      out.args.value = std::move(*it);
      out.value.erase(it);
    }
  }
  return out;
}

std::string describe_json(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>() ? "true" : "false");
    case Json::value_t::number_integer:
      return fmt::format("integer `{}`", value.get<std::int64_t>());
    // The parser stores non-negative integers as unsigned and negative ones as signed; the wording
    // is the same for both.
    case Json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Json::value_t::number_float:
      return fmt::format("floating point `{}`", float_text(value.get<double>()));
    case Json::value_t::string:
      return fmt::format("string {}", util::json_text(value));
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "unknown value";
  }
}

// A number where text was wanted reads "invalid type: integer `5`, expected a string".
std::string invalid_type(const Json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_json(value), expected);
}

// Nothing is converted: a number or null is refused, not turned into text.
std::string decode_text(const Json& value) {
  if (!value.is_string()) throw DecodeReason(invalid_type(value, "a string"));
  return value.get<std::string>();
}

bool decode_bool(const Json& value) {
  if (!value.is_boolean()) throw DecodeReason(invalid_type(value, "a boolean"));
  return value.get<bool>();
}

std::int64_t decode_int64(const Json& value) {
  // is_number_integer() is true for unsigned values too, so those are excluded here and get the
  // range check below.
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    // 9223372036854775807 still fits; one more is refused as an invalid value instead of wrapping
    // to a negative number. A float such as 5.0 is refused by type.
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(u);
    }
    throw DecodeReason(fmt::format("invalid value: integer `{}`, expected i64", u));
  }
  throw DecodeReason(invalid_type(value, "i64"));
}

std::vector<std::string> decode_texts(const Json& value) {
  if (!value.is_array()) throw DecodeReason(invalid_type(value, "a sequence"));
  std::vector<std::string> out;
  out.reserve(value.size());
  // One item of the wrong type fails the whole list, and the reason describes the item without its
  // position.
  for (const auto& item : value) out.push_back(decode_text(item));
  return out;
}

Args::Args(const Call& call) : call_(call) {}

// Always throws. Callers count on that: present() uses the pointer right after the null check that
// calls this.
void Args::fail(std::string_view key, std::string_view reason) const {
  throw CommandError(
      fmt::format("invalid args `{}` for command `{}`: {}", key, call_.name, reason));
}

// Each reader of Args goes through here, so they share the checks and their order: a bytes
// payload, then a repeated argument, then a missing one. A JSON null counts as present. The
// reference points into the call's own arguments.
const Json& Args::present(std::string_view key) const {
  const JsonArgs* args = call_.json();
  if (args == nullptr) {
    fail(key, fmt::format("command {} expected a value for key {} but the IPC call used a bytes "
                          "payload",
                          call_.name, key));
  }
  // Fails just for the argument being read; a repeat of one that the command never asks for goes
  // unnoticed.
  if (args->duplicate && args->duplicate->argument_itself && args->duplicate->argument == key) {
    fail(key, fmt::format("duplicate field `{}`", key));
  }
  auto it = args->value.find(key);
  if (it == args->value.end()) {
    fail(key, fmt::format("command {} missing required key {}", call_.name, key));
  }
  return *it;
}

std::string Args::text(std::string_view key) const {
  const Json& v = present(key);
  try {
    return decode_text(v);
  } catch (const DecodeReason& e) {
    fail(key, e.what());
  }
}

std::optional<std::string> Args::optional_text(std::string_view key) const {
  const JsonArgs* args = call_.json();
  // An absent key is settled here, before present() would fail on it. A bytes payload and a
  // repeated key still go on to present() and fail.
  if (args != nullptr && !args->value.contains(key)) return std::nullopt;
  const Json& v = present(key);
  if (v.is_null()) return std::nullopt;
  try {
    return decode_text(v);
  } catch (const DecodeReason& e) {
    fail(key, e.what());
  }
}

bool Args::boolean(std::string_view key) const {
  const Json& v = present(key);
  try {
    return decode_bool(v);
  } catch (const DecodeReason& e) {
    fail(key, e.what());
  }
}

std::int64_t Args::int64(std::string_view key) const {
  const Json& v = present(key);
  try {
    return decode_int64(v);
  } catch (const DecodeReason& e) {
    fail(key, e.what());
  }
}

std::vector<std::string> Args::texts(std::string_view key) const {
  const Json& v = present(key);
  try {
    return decode_texts(v);
  } catch (const DecodeReason& e) {
    fail(key, e.what());
  }
}

// Hands out the value as parsed. A key repeated inside it is not refused here; structured() does
// that.
const Json& Args::any(std::string_view key) const {
  return present(key);
}

const Json& Args::structured(std::string_view key) const {
  const Json& v = present(key);
  const JsonArgs* args = call_.json();
  // present() has ruled out a null `args`. This catches a repeat inside the argument's record or
  // list of records, where keeping the last value would hide the conflict.
  if (args->duplicate && !args->duplicate->argument_itself && args->duplicate->argument == key) {
    fail(key, fmt::format("duplicate field `{}`", args->duplicate->key));
  }
  return v;
}

Struct::Struct(const Json& value, std::string_view struct_name) : value_(value) {
  if (!value.is_object()) {
    throw DecodeReason(invalid_type(value, fmt::format("struct {}", struct_name)));
  }
}

bool Struct::has(std::string_view field) const {
  // True for a field that is there with a null value, which the optional readers below treat as
  // absent.
  return value_.contains(field);
}

// A null pointer means the field is absent; a field holding JSON null gives a pointer to that
// null.
const Json* Struct::get(std::string_view field) const {
  auto it = value_.find(field);
  return it == value_.end() ? nullptr : &*it;
}

std::string Struct::text(std::string_view field) const {
  const Json* v = get(field);
  // Absent and null fail differently: an absent field is "missing", a null one reaches the decoder
  // and is an invalid type.
  if (v == nullptr) throw DecodeReason(fmt::format("missing field `{}`", field));
  return decode_text(*v);
}

std::optional<std::string> Struct::optional_text(std::string_view field) const {
  const Json* v = get(field);
  // Absent and null both mean no value, while a value of the wrong type still throws. The other
  // optional readers follow the same rule.
  if (v == nullptr || v->is_null()) return std::nullopt;
  return decode_text(*v);
}

std::optional<bool> Struct::optional_bool(std::string_view field) const {
  const Json* v = get(field);
  if (v == nullptr || v->is_null()) return std::nullopt;
  return decode_bool(*v);
}

std::optional<std::int64_t> Struct::optional_int64(std::string_view field) const {
  const Json* v = get(field);
  if (v == nullptr || v->is_null()) return std::nullopt;
  return decode_int64(*v);
}

std::optional<std::vector<std::string>> Struct::optional_texts(std::string_view field) const {
  const Json* v = get(field);
  // An empty list is a value and comes back as an empty vector, distinct from an absent field.
  if (v == nullptr || v->is_null()) return std::nullopt;
  return decode_texts(*v);
}

std::int64_t Struct::int64(std::string_view field) const {
  const Json* v = get(field);
  // There is no default for a required number; a caller that can do without it uses
  // optional_int64.
  if (v == nullptr) throw DecodeReason(fmt::format("missing field `{}`", field));
  return decode_int64(*v);
}

bool Struct::boolean(std::string_view field) const {
  const Json* v = get(field);
  if (v == nullptr) throw DecodeReason(fmt::format("missing field `{}`", field));
  return decode_bool(*v);
}

}  // namespace ql::ipc
