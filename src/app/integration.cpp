/*
 * Runs the start-up steps for shortcuts and the trigger in a fixed order, then passes command-line
 * arguments to the deep link handler.
 */
#include "app/integration.hpp"

#include "app/app.hpp"
#include "app/deep_links.hpp"
#include "app/shortcuts.hpp"
#include "app/trigger.hpp"

namespace ql::app {

void start_shortcuts_and_trigger(App& app) {
  install_setting_hooks(app);
  // A shortcut that can't be had doesn't stop start-up.
  register_shortcuts(app);
  apply_trigger_settings(app);
  start_keyboard_hook(app);
}

void take_start_links(App& app, const std::vector<std::string>& args) {
  // Without a scheme service, the links are still handled.
  if (auto* scheme = app.desktop().url_scheme) scheme->register_scheme("quiplocker");
  for (const auto& arg : args) handle_deep_link(app, arg);
}

}  // namespace ql::app
