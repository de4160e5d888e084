// The X11 side of the desktop: focus, injected keys, the keyboard monitor and
// global hotkeys. Each keeps its own connection to the display; X errors are
// trapped per request and never end the program.
#pragma once

#include <memory>

#include "desktop/desktop.hpp"

namespace ql::desktop::x11 {

// Calls XInitThreads once; the first X11 call of the process must come after.
void init_threads();

std::unique_ptr<Focus> make_focus();
std::unique_ptr<KeyInjector> make_key_injector();
std::unique_ptr<KeyboardMonitor> make_keyboard_monitor();
// Handlers run through `main_loop`.
std::unique_ptr<Hotkeys> make_hotkeys(MainLoop* main_loop);

}  // namespace ql::desktop::x11
