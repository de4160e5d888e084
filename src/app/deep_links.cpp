/*
 * Turns a "quiplocker" link into an action and carries it out. read_deep_link only parses, without
 * touching the app, and handle_deep_link does the work; a second launch goes through the same path
 * when its arguments hold a link, and otherwise just shows the main window.
 */
#include "app/deep_links.hpp"

#include "app/app.hpp"
#include "app/background_saves.hpp"
#include "app/picker.hpp"
#include "collect/url.hpp"
#include "ipc/raw.hpp"

namespace ql::app {

// Splits at "&" and "=" before decoding, so an encoded %26 stays inside its value: in
// "a&title=b%26c", "title" gives "b&c" and "a" gives an empty string. nullopt means the key is
// absent.
std::optional<std::string> query_value(std::string_view query, std::string_view key) {
  std::size_t pos = 0;
  while (pos <= query.size()) {
    std::size_t amp = query.find('&', pos);
    std::string_view pair = query.substr(pos, amp == std::string_view::npos ? amp : amp - pos);
    pos = amp == std::string_view::npos ? query.size() + 1 : amp + 1;
    if (pair.empty()) continue;
    std::size_t eq = pair.find('=');
    std::string_view name = pair.substr(0, eq);
    std::string_view value =
        eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
    if (ipc::form_decode(name) == key) return ipc::form_decode(value);
  }
  return std::nullopt;
}

DeepLinkAction read_deep_link(std::string_view text) {
  using Kind = DeepLinkAction::Kind;
  DeepLinkAction action;
  auto link = collect::parse_generic_url(text);
  if (!link || link->scheme != "quiplocker") return action;
  if (link->host == "save") {
    std::string_view query = link->query ? std::string_view(*link->query) : std::string_view();
    auto url = query_value(query, "url");
    // A save without a url has nothing to fetch, so it stays Ignore and no window appears.
    if (!url) return action;
    action.kind = Kind::Save;
    action.url = *url;
    action.page = query_value(query, "page");
    action.title = query_value(query, "title");
    return action;
  }
  if (link->host == "join") {
    // Slashes around the code are trimmed: "/AB12/" gives "AB12".
    std::string_view code = link->path;
    while (!code.empty() && code.front() == '/') code.remove_prefix(1);
    while (!code.empty() && code.back() == '/') code.remove_suffix(1);
    action.kind = Kind::Join;
    action.code = std::string(code);
    return action;
  }
  // Other hosts of our scheme still bring up the main window.
  action.kind = Kind::ShowMain;
  return action;
}

void handle_deep_link(App& app, std::string_view text) {
  using Kind = DeepLinkAction::Kind;
  DeepLinkAction action = read_deep_link(text);
  switch (action.kind) {
    case Kind::Ignore:
      return;
    case Kind::Save:
      // The task outlives this call, so it copies the action, while app is held by reference and
      // must outlive the task.
      app.runtime().spawn(
          [&app, action] { save_from_link(app, action.url, action.page, action.title); });
      return;
    case Kind::Join:
      show_main(app);
      app.emit_to_main("join-binder", action.code);
      return;
    case Kind::ShowMain:
      show_main(app);
      return;
  }
}

std::optional<std::string> second_launch_link(const std::vector<std::string>& args) {
  for (const auto& arg : args)
    if (arg.size() > 12 && arg.compare(0, 13, "quiplocker://") == 0) return arg;
  return std::nullopt;
}

void on_second_instance(App& app, const std::vector<std::string>& args) {
  if (auto link = second_launch_link(args))
    handle_deep_link(app, *link);
  else
    show_main(app);
}

}  // namespace ql::app
