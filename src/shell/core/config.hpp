// The configuration compiled into the program: who the application is, its
// two windows, the asset scopes, the URL scheme and the updater settings.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace ql::shell {

struct WindowConfig {
  std::string_view label;
  std::string_view url;  // start page inside the app origin
  std::string_view title;
  int width = 0;  // inner size, logical pixels
  int height = 0;
  std::optional<std::array<int, 2>> min_size;
  bool centered = false;
  bool resizable = true;
  bool visible = true;
  bool decorations = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
};

struct Config {
  std::string_view identifier;
  std::string_view product_name;
  std::string_view version;
  std::string_view description;
  std::string_view binary_name;
  std::array<WindowConfig, 2> windows;
  std::string_view deep_link_scheme;
  std::string_view updater_endpoint;
  std::string_view updater_pubkey;
  std::string_view autostart_arg;
};

const Config& config();

// The origin both windows show and the prefix every page address has.
inline constexpr std::string_view kAppOrigin = "app://localhost";
inline constexpr std::string_view kAppPrefix = "app://localhost/";

}  // namespace ql::shell
