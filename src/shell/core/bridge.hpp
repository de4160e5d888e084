// The bridge's wire format, apart from the web view: a POST to
// ipc://localhost/<percent-encoded name> becomes an ipc::Call, and an
// ipc::Answer becomes a status, a content type and a body.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ipc/call.hpp"

namespace ql::shell {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpAnswer {
  int status = 200;
  std::string content_type;
  std::string body;
};

// "/plugin%3Adialog%7Copen" → "plugin:dialog|open"; nothing when the path
// does not decode.
std::optional<std::string> call_name_from_path(std::string_view path);

// The call for `name`: a raw body when the content type is
// application/octet-stream (even when the body is empty; the "x-" headers
// go with it), else the body as a JSON object (an empty body is {}).
// Throws ipc::CommandError when the JSON does not read.
ipc::Call make_call(std::string name, std::string_view content_type, const Headers& headers,
                    std::string body, std::string window);

HttpAnswer to_http(const ipc::Answer& answer);
HttpAnswer not_found(std::string_view name);
HttpAnswer error_answer(int status, std::string text);

}  // namespace ql::shell
