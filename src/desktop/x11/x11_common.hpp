// Shared X11 helpers of this folder.
#pragma once

#include <X11/Xlib.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "desktop/desktop.hpp"

namespace ql::desktop::x11 {

// Counts the X errors of one display while alive; errors of other displays go
// to the handler that was installed before ours (GDK's).
class ErrorTrap {
 public:
  explicit ErrorTrap(Display* display);
  ~ErrorTrap();
  // Syncs with the server, then reports the first error code, 0 for none.
  int sync();

 private:
  Display* display_;
};

// A connection of our own (errors on it are never fatal), and its end.
Display* open_display();
void close_display(Display* d);

Atom atom(Display* d, const char* name);
std::optional<std::vector<unsigned long>> window_property(Display* d, Window w, Atom property,
                                                          Atom type);
// The active window by EWMH, else the input focus; 0 for none.
WindowId active_window(Display* d);
// Asks the window manager (or, without one, the server) to activate `w`.
void activate_window(Display* d, WindowId w);

// Presses our own injection announced and not yet seen by the monitor.
void announce_own_presses(int count);
bool take_own_press();

}  // namespace ql::desktop::x11
