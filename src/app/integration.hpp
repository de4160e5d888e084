// What the desktop shell starts in the app for this desktop's own features
// (shortcuts, trigger, deep links) once its windows and tray exist. The
// picker, the second launch and the background saves it calls directly
// (picker.hpp, deep_links.hpp, background_saves.hpp). Main thread only.
#pragma once

#include <string>
#include <vector>

namespace ql::app {

class App;

// After the windows exist: the shortcuts (and the setting hooks that change
// them), the trigger's settings and the keyboard hook.
void start_shortcuts_and_trigger(App& app);

// After the tray: our URL scheme registered, then the links of the command
// line (the arguments after the program path) acted on.
void take_start_links(App& app, const std::vector<std::string>& args);

}  // namespace ql::app
