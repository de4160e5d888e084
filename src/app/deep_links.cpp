#include "app/deep_links.hpp"

#include "app/app.hpp"
#include "app/background_saves.hpp"
#include "app/picker.hpp"
#include "ipc/raw.hpp"

namespace ql::app {

namespace {

bool is_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Code points that may not appear in an opaque host.
bool forbidden_host(char c) {
  switch (c) {
    case '\0':
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

std::string percent_encode_c0(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (c < 0x20 || c >= 0x7f) {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

}  // namespace

std::optional<LinkParts> parse_link(std::string_view text) {
  // Leading and trailing C0 controls and spaces go, tabs and newlines anywhere.
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  std::string s;
  for (char c : text)
    if (c != '\t' && c != '\n' && c != '\r') s.push_back(c);
  if (s.empty() || !is_alpha(s[0])) return std::nullopt;
  std::size_t colon = 0;
  while (colon < s.size() && (is_alpha(s[colon]) || is_digit(s[colon]) || s[colon] == '+' ||
                              s[colon] == '-' || s[colon] == '.'))
    ++colon;
  if (colon == s.size() || s[colon] != ':') return std::nullopt;
  LinkParts out;
  for (std::size_t i = 0; i < colon; ++i)
    out.scheme.push_back(static_cast<char>(s[i] >= 'A' && s[i] <= 'Z' ? s[i] - 'A' + 'a' : s[i]));
  std::string_view rest = std::string_view(s).substr(colon + 1);
  if (auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  if (auto q = rest.find('?'); q != std::string_view::npos) {
    out.query = percent_encode_c0(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    std::size_t end = rest.find('/');
    std::string_view authority = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    if (auto at = authority.rfind('@'); at != std::string_view::npos)
      authority = authority.substr(at + 1);
    std::string_view host = authority;
    if (auto pc = authority.rfind(':');
        pc != std::string_view::npos && authority.find(']') == std::string_view::npos) {
      host = authority.substr(0, pc);
      std::string_view port = authority.substr(pc + 1);
      std::uint32_t value = 0;
      for (char c : port) {
        if (!is_digit(c)) return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        if (value > 65535) return std::nullopt;
      }
    }
    for (char c : host)
      if (forbidden_host(c)) return std::nullopt;
    out.host = percent_encode_c0(host);
  }
  out.path = percent_encode_c0(rest);
  return out;
}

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
  auto link = parse_link(text);
  if (!link || link->scheme != "quiplocker") return action;
  if (link->host == "save") {
    std::string_view query = link->query ? std::string_view(*link->query) : std::string_view();
    auto url = query_value(query, "url");
    if (!url) return action;
    action.kind = Kind::Save;
    action.url = *url;
    action.page = query_value(query, "page");
    action.title = query_value(query, "title");
    return action;
  }
  if (link->host == "join") {
    std::string_view code = link->path;
    while (!code.empty() && code.front() == '/') code.remove_prefix(1);
    while (!code.empty() && code.back() == '/') code.remove_suffix(1);
    action.kind = Kind::Join;
    action.code = std::string(code);
    return action;
  }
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

void on_deep_link_event(App& app, std::string_view payload_json) {
  auto value = ipc::Json::parse(payload_json, nullptr, false);
  if (!value.is_array()) return;
  std::vector<std::string> links;
  for (const auto& item : value) {
    if (!item.is_string() || !parse_link(item.get<std::string>())) return;
    links.push_back(item.get<std::string>());
  }
  for (const auto& link : links) handle_deep_link(app, link);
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
