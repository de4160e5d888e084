// Strict decoding of a call's JSON arguments, with the rejection texts a
// strict JSON reader gives ("invalid type: null, expected a string", ...).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/call.hpp"

namespace ql::ipc {

// Parses a JSON argument text; a key given twice is remembered, not merged.
// Throws CommandError when the text is not JSON or not an object.
JsonArgs parse_json_args(std::string_view text);

// A call written as one JSON object that holds its arguments as its member
// `member` (a line of quipctl's batch), read in one pass: the object, the
// first of its own keys given twice, the first key given twice in any
// object inside it, and the arguments with the repeated key
// parse_json_args would find in them. Throws Json::parse_error for text
// that is not JSON, util::JsonTooDeep for text nested too deeply (the
// arguments as deeply as parse_json_args takes them), and CommandError when
// the member is not an object.
struct CallText {
  Json value;                           // the object, its arguments taken out
  std::optional<std::string> repeated;  // a key of the object given twice
  std::optional<std::string> nested;    // a key of an object inside it given twice
  JsonArgs args;                        // empty when the member is absent
};
CallText parse_call_text(std::string_view text, std::string_view member);

// "null", "string \"x\"", "integer `5`", "sequence", "map", ...
std::string describe_json(const Json& value);
// "invalid type: <describe_json>, expected <expected>"
std::string invalid_type(const Json& value, std::string_view expected);

// A decoding failure inside a structured value; Args::fail turns it into the
// full text naming the argument.
class DecodeReason : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Args {
 public:
  explicit Args(const Call& call);

  std::string text(std::string_view key) const;
  std::optional<std::string> optional_text(std::string_view key) const;
  bool boolean(std::string_view key) const;
  std::int64_t int64(std::string_view key) const;
  std::vector<std::string> texts(std::string_view key) const;
  // Any JSON value, null included; only an absent key is rejected.
  const Json& any(std::string_view key) const;
  // A present, non-null value for a structured decoder (see Struct below).
  const Json& structured(std::string_view key) const;
  // Runs `decode` on the structured value of `key`; a DecodeReason it throws
  // becomes the rejection text naming `key`.
  template <class Decode>
  auto decode(std::string_view key, Decode&& decode) const {
    const Json& value = structured(key);
    try {
      return decode(value);
    } catch (const DecodeReason& e) {
      fail(key, e.what());
    }
  }

  // Throws the full rejection text for `key` with `reason`.
  [[noreturn]] void fail(std::string_view key, std::string_view reason) const;

 private:
  const Json& present(std::string_view key) const;

  const Call& call_;
};

// Field access inside a structured argument with the same strictness.
// Missing required fields and wrong types throw reasons for Args::fail.
class Struct {
 public:
  // Throws DecodeReason when `value` is not an object.
  Struct(const Json& value, std::string_view struct_name);

  bool has(std::string_view field) const;
  const Json* get(std::string_view field) const;  // nullptr when absent
  std::string text(std::string_view field) const;
  std::optional<std::string> optional_text(std::string_view field) const;
  std::optional<bool> optional_bool(std::string_view field) const;
  std::optional<std::int64_t> optional_int64(std::string_view field) const;
  std::optional<std::vector<std::string>> optional_texts(std::string_view field) const;
  std::int64_t int64(std::string_view field) const;
  bool boolean(std::string_view field) const;

 private:
  const Json& value_;
};

// Strict scalar decoders shared by Args and Struct; each throws DecodeReason.
std::string decode_text(const Json& value);
bool decode_bool(const Json& value);
std::int64_t decode_int64(const Json& value);
std::vector<std::string> decode_texts(const Json& value);

}  // namespace ql::ipc
