/*
 * Holds the program's one configuration as a constant built on first use and shared by every
 * caller. The updater settings come from build definitions, with fallbacks that let the file
 * compile without them.
 */
#include "shell/core/config.hpp"

#ifndef QL_UPDATER_ENDPOINT
#define QL_UPDATER_ENDPOINT ""
#endif
#ifndef QL_UPDATER_PUBKEY
#define QL_UPDATER_PUBKEY ""
#endif

namespace ql::shell {

const Config& config() {
  // The initializers must follow the order of the fields in Config and WindowConfig, and a field
  // left out takes its default there: the main window is visible and resizable that way, while the
  // picker starts hidden. The texts are views of string literals, so they stay valid for the whole
  // run.
  static const Config c{
      .identifier = "com.quiplocker.app",
      .product_name = "Quiplocker",
      .version = "0.1.2",
      .description = "Collect, curate, create and share memes.",
      .binary_name = "quiplocker",
      .windows = {{
          {.label = "main",
           .url = "app://localhost/index.html",
           .title = "Quiplocker",
           .width = 1240,
           .height = 820,
           .min_size = std::array<int, 2>{760, 520}},
          {.label = "picker",
           .url = "app://localhost/index.html?window=picker",
           .title = "Quiplocker \u2014 Drop a meme",
           .width = 680,
           .height = 520,
           .centered = true,
           .resizable = false,
           .visible = false,
           .decorations = false,
           .always_on_top = true,
           .skip_taskbar = true},
      }},
      .deep_link_scheme = "quiplocker",
      .updater_endpoint = QL_UPDATER_ENDPOINT,
      .updater_pubkey = QL_UPDATER_PUBKEY,
      .autostart_arg = "--background",
  };
  return c;
}

}  // namespace ql::shell
