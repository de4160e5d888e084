// A command call as the shell (or quipctl) hands it over, and its answer.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "util/json.hpp"

namespace ql::ipc {

using util::Json;

// A raw-body call: the bytes and the request headers as received.
struct RawBody {
  std::string bytes;
  std::vector<std::pair<std::string, std::string>> headers;
};

// JSON arguments. `duplicate` remembers the first key given twice: an
// argument itself, or a field inside an argument's object, so that decoding
// that argument fails the way a strict reader would.
struct JsonArgs {
  Json value = Json::object();
  struct Duplicate {
    std::string argument;
    std::string key;
    bool argument_itself = false;  // the argument's own key was repeated
  };
  std::optional<Duplicate> duplicate;
};

struct Call {
  std::string name;
  std::variant<JsonArgs, RawBody> args;
  std::string window;  // "main", "picker", or empty for tools and tests

  bool is_raw() const { return std::holds_alternative<RawBody>(args); }
  const RawBody* raw() const { return std::get_if<RawBody>(&args); }
  const JsonArgs* json() const { return std::get_if<JsonArgs>(&args); }

  static Call with_json(std::string name, Json args, std::string window = {});
  static Call with_raw(std::string name, std::string bytes,
                       std::vector<std::pair<std::string, std::string>> headers = {},
                       std::string window = {});
};

// One answer: a compact JSON text, raw bytes, or one error text.
struct Answer {
  enum class Kind { Value, Bytes, Error };
  Kind kind = Kind::Value;
  std::string body;

  static Answer json_text(std::string text) { return {Kind::Value, std::move(text)}; }
  static Answer json(const Json& value) { return {Kind::Value, util::json_text(value)}; }
  static Answer null() { return {Kind::Value, "null"}; }
  static Answer bytes(std::string data) { return {Kind::Bytes, std::move(data)}; }
  static Answer error(std::string text) { return {Kind::Error, std::move(text)}; }

  bool ok() const { return kind != Kind::Error; }
};

using Responder = std::function<void(Answer)>;

// The error every command body throws to reject its call with a text.
class CommandError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace ql::ipc
