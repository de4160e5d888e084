#include "ipc/args.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <set>

namespace ql::ipc {

namespace {

std::string float_text(double d) {
  // Whole floats keep a decimal point so they read as floats ("5.0").
  if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e16) {
    return fmt::format("{:.1f}", d);
  }
  return fmt::format("{}", d);
}

}  // namespace

JsonArgs parse_json_args(std::string_view text) {
  JsonArgs out;
  // One set of seen keys per open object; the top-level key we are under.
  std::vector<std::set<std::string>> seen;
  std::string top_key;
  auto callback = [&](int depth, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        seen.emplace_back();
        break;
      case Json::parse_event_t::object_end:
        if (!seen.empty()) seen.pop_back();
        break;
      case Json::parse_event_t::key: {
        const std::string key = parsed.get<std::string>();
        if (depth == 1) top_key = key;
        // An argument given twice, and a structured argument's field given
        // twice, are ambiguous and fail; inside free JSON values (a setting's
        // value, a member list) the last one wins, as a JSON value reader keeps it.
        if (!seen.empty() && !seen.back().insert(key).second && depth <= 2 && !out.duplicate) {
          out.duplicate = JsonArgs::Duplicate{top_key, key, depth == 1};
        }
        break;
      }
      default:
        break;
    }
    return true;
  };
  try {
    out.value = Json::parse(text.begin(), text.end(), callback);
  } catch (const Json::parse_error& e) {
    throw CommandError(fmt::format("invalid JSON arguments: {}", e.what()));
  }
  if (!out.value.is_object()) {
    throw CommandError(fmt::format("invalid JSON arguments: {}", invalid_type(out.value, "a map")));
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
    case Json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Json::value_t::number_float:
      return fmt::format("floating point `{}`", float_text(value.get<double>()));
    case Json::value_t::string:
      return fmt::format("string {}", value.dump());
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "unknown value";
  }
}

std::string invalid_type(const Json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_json(value), expected);
}

std::string decode_text(const Json& value) {
  if (!value.is_string()) throw DecodeReason(invalid_type(value, "a string"));
  return value.get<std::string>();
}

bool decode_bool(const Json& value) {
  if (!value.is_boolean()) throw DecodeReason(invalid_type(value, "a boolean"));
  return value.get<bool>();
}

std::int64_t decode_int64(const Json& value) {
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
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
  for (const auto& item : value) out.push_back(decode_text(item));
  return out;
}

Args::Args(const Call& call) : call_(call) {}

void Args::fail(std::string_view key, std::string_view reason) const {
  throw CommandError(
      fmt::format("invalid args `{}` for command `{}`: {}", key, call_.name, reason));
}

const Json& Args::present(std::string_view key) const {
  const JsonArgs* args = call_.json();
  if (args == nullptr) {
    fail(key, fmt::format("command {} expected a value for key {} but the IPC call used a bytes "
                          "payload",
                          call_.name, key));
  }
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

const Json& Args::any(std::string_view key) const {
  return present(key);
}

const Json& Args::structured(std::string_view key) const {
  const Json& v = present(key);
  const JsonArgs* args = call_.json();
  if (v.is_object() && args->duplicate && !args->duplicate->argument_itself &&
      args->duplicate->argument == key) {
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
  return value_.contains(field);
}

const Json* Struct::get(std::string_view field) const {
  auto it = value_.find(field);
  return it == value_.end() ? nullptr : &*it;
}

std::string Struct::text(std::string_view field) const {
  const Json* v = get(field);
  if (v == nullptr) throw DecodeReason(fmt::format("missing field `{}`", field));
  return decode_text(*v);
}

std::optional<std::string> Struct::optional_text(std::string_view field) const {
  const Json* v = get(field);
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
  if (v == nullptr || v->is_null()) return std::nullopt;
  return decode_texts(*v);
}

std::int64_t Struct::int64(std::string_view field) const {
  const Json* v = get(field);
  if (v == nullptr) throw DecodeReason(fmt::format("missing field `{}`", field));
  return decode_int64(*v);
}

bool Struct::boolean(std::string_view field) const {
  const Json* v = get(field);
  if (v == nullptr) throw DecodeReason(fmt::format("missing field `{}`", field));
  return decode_bool(*v);
}

}  // namespace ql::ipc
