/*
 * Translates between web requests and the dispatcher's types. A request's path gives the call
 * name, its content type decides whether the body travels as raw bytes or is parsed as JSON
 * arguments, and the answer's kind picks the status and content type sent back. Nothing here keeps
 * state.
 */
#include "shell/core/bridge.hpp"

#include <algorithm>

#include "ipc/args.hpp"
#include "ipc/dispatcher.hpp"
#include "shell/core/scope.hpp"
#include "util/text.hpp"

namespace ql::shell {

namespace {

// "application/octet-stream; charset=…" counts as raw as well.
bool is_raw_type(std::string_view content_type) {
  // Without a ';' find() gives npos, and substr then takes the whole value.
  const std::string t = util::ascii_lower(content_type.substr(0, content_type.find(';')));
  auto first = t.find_first_not_of(" \t");
  auto last = t.find_last_not_of(" \t");
  if (first == std::string::npos) return false;
  return t.substr(first, last - first + 1) == "application/octet-stream";
}

}  // namespace

std::optional<std::string> call_name_from_path(std::string_view path) {
  // Only one leading slash goes; "/" alone leaves nothing and so names no call.
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  if (path.empty()) return std::nullopt;
  return percent_decode(path);
}

ipc::Call make_call(std::string name, std::string_view content_type, const Headers& headers,
                    std::string body, std::string window) {
  if (is_raw_type(content_type)) {
    std::vector<std::pair<std::string, std::string>> xs;
    for (const auto& [k, v] : headers) {
      std::string key = util::ascii_lower(k);
      // The size test drops a header named just "x-". Keys are passed on in lower case with the
      // prefix kept, values unchanged.
      if (key.size() > 2 && key.compare(0, 2, "x-") == 0) xs.emplace_back(std::move(key), v);
    }
    return ipc::Call::with_raw(std::move(name), std::move(body), std::move(xs), std::move(window));
  }
  ipc::Call call;
  call.name = std::move(name);
  call.window = std::move(window);
  // A body of nothing but white space counts as empty too, so it gives empty arguments instead of
  // a parse error.
  const bool blank =
      std::all_of(body.begin(), body.end(), [](unsigned char c) { return std::isspace(c); });
  call.args = blank ? ipc::JsonArgs{} : ipc::parse_json_args(body);
  return call;
}

HttpAnswer to_http(const ipc::Answer& answer) {
  switch (answer.kind) {
    case ipc::Answer::Kind::Value:
      return {200, "application/json", answer.body};
    case ipc::Answer::Kind::Bytes:
      return {200, "application/octet-stream", answer.body};
    case ipc::Answer::Kind::Error:
      break;
  }
  // Error leaves the switch to end here, so a failed command is a 400 with its text, distinct from
  // the 404 that not_found() gives an unknown name.
  return error_answer(400, answer.body);
}

HttpAnswer not_found(std::string_view name) {
  return error_answer(404, ipc::Dispatcher::not_found_text(name));
}

HttpAnswer error_answer(int status, std::string text) {
  return {status, "text/plain; charset=utf-8", std::move(text)};
}

}  // namespace ql::shell
