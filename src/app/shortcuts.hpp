// The two global shortcuts (open the picker, save the clipboard), the
// accelerator texts the settings hold, and re-applying settings when
// set_setting changes them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "desktop/desktop.hpp"

namespace ql::app {

class App;

inline constexpr std::string_view kDefaultPickerShortcut = "CommandOrControl+Shift+Space";
inline constexpr std::string_view kDefaultSaveShortcut = "CommandOrControl+Shift+Alt+S";

// "CommandOrControl+Shift+Space" and the like: modifier names and one key
// name joined by "+", letter case ignored. Throws std::invalid_argument with
// the reason.
desktop::Accelerator parse_accelerator(std::string_view text);
// The one spelling of a parsed accelerator ("CommandOrControl+Alt+Shift+S").
std::string accelerator_text(const desktop::Accelerator& accelerator);

// A setting that holds a JSON string, or `fallback` for anything else.
std::string setting_or(App& app, std::string_view key, std::string_view fallback);

// Unregisters both shortcuts and registers them again from the settings.
// Nothing on success, else "Couldn't register …".
std::optional<std::string> register_shortcuts(App& app);

// A press (not a release) of a registered shortcut.
void on_global_shortcut(App& app, const desktop::Accelerator& pressed, bool is_press);

// Fills app.hooks.setting_changed and the hotkey handler.
void install_setting_hooks(App& app);

}  // namespace ql::app
