// Dropping a meme into the program the picker was opened over: the focus
// goes back to the remembered window, the typed trigger word is erased and
// Ctrl+V is sent, all from a short-lived thread of its own.
#pragma once

#include <chrono>
#include <cstdint>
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
// count and starts the paste thread: "pasted". "copied" when nothing is
// remembered or no paste can run; the clipboard holds the meme either way.
std::string paste_into_previous(App& app);

// The paste thread's body, given what it took.
void send_paste_input(App& app, desktop::WindowId target, std::uint64_t erase);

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
