// Links of the "quiplocker" scheme ("save" and "join") and second launches.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ql::app {

class App;

// The first value of `key` in a form-encoded query.
std::optional<std::string> query_value(std::string_view query, std::string_view key);

// What a link asks for.
struct DeepLinkAction {
  enum class Kind { Ignore, Save, Join, ShowMain };
  Kind kind = Kind::Ignore;
  std::string url;                         // Save
  std::optional<std::string> page, title;  // Save
  std::string code;                        // Join
};
DeepLinkAction read_deep_link(std::string_view text);

// Acts on one link: a background save, "join-binder" to main, or main shown.
void handle_deep_link(App& app, std::string_view text);

// The first argument that is one of our links, program path included.
std::optional<std::string> second_launch_link(const std::vector<std::string>& args);
void on_second_instance(App& app, const std::vector<std::string>& args);

}  // namespace ql::app
