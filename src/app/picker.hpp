// The picker window and the hand-back of the focus. Two process-wide values
// live from the picker's opening to the paste or the dismissal: the window
// of another program that had the focus, and how many typed trigger
// characters the next paste erases.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "desktop/desktop.hpp"

namespace ql::app {

class App;

// Only ever changed by an atomic exchange; 0 is none.
desktop::WindowId exchange_previous_window(desktop::WindowId value);
desktop::WindowId peek_previous_window();
void store_erase_count(std::uint64_t count);
// Reads the count and leaves 0.
std::uint64_t take_erase_count();
std::uint64_t peek_erase_count();

// Where a window of `frame`'s size goes to sit centred in `area`, kept
// inside it when it is larger (its top-left corner stays visible).
std::pair<int, int> centred_in(const desktop::Rect& area, const desktop::Rect& frame);

// Runs `task` on the main thread: now when this is the main thread (or no
// main loop is known), else posted. False when it could not be posted.
bool on_main_thread(App& app, std::function<void()> task);

// Remembers the foreground window, stores the erase count, emits
// "picker-open" and shows the picker centred on the pointer's monitor.
// Callable from any thread; the window work runs on the main thread.
void open_picker(App& app, std::uint64_t count);
void hide_picker(App& app);
void show_main(App& app);
// Asks the window manager to activate one of our windows.
void bring_to_foreground(App& app, std::string_view label);
// Gives the focus back to the remembered window and zeroes the count.
void restore_foreground(App& app);

}  // namespace ql::app
