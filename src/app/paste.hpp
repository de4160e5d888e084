// Dropping a meme into the program the picker was opened over: the focus
// goes back to the remembered window, the typed trigger word is erased and
// Ctrl+V is sent, all from a short-lived thread of its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "desktop/desktop.hpp"

namespace ql::app {

class App;

// The held modifiers released (Shift, Alt, left and right Super; never Ctrl,
// which the paste presses anyway), `erase` Backspaces, then Ctrl+V.
std::vector<desktop::KeyStroke> paste_key_sequence(const desktop::HeldKeys& held,
                                                   std::uint64_t erase);

// Hides the picker and, when a window is remembered, takes it and the erase
// count and starts the paste thread, then waits only until the thread knows
// whether it will type (at most the focus wait): "pasted" when it will,
// "copied" when nothing is remembered or nothing will be typed. The
// clipboard holds the meme either way.
std::string paste_into_previous(App& app);

// The paste thread's body, given what it took. `decided` is called once,
// before the keys go out, with whether they will: the focus came back in
// time, or it did not but there is nothing to erase (Ctrl+V alone can't
// harm whatever has the focus now) and the target window still exists.
void send_paste_input(App& app, desktop::WindowId target, std::uint64_t erase,
                      const std::function<void(bool typed)>& decided);

// How long the paste waits for the focus to arrive, and then to settle.
struct PasteTiming {
  int polls = 20;
  std::chrono::milliseconds poll{10};
  std::chrono::milliseconds settle{60};
};
inline PasteTiming paste_timing;

// Blocks until no paste thread runs (tests and shutdown).
void wait_for_pastes();

}  // namespace ql::app
