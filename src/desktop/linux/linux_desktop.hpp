// The Linux desktop: every real backend (GTK, X11, the Secret Service),
// owned together. The one place that puts them together; the program fills
// its Desktop from it at start-up and hands that to the app.
#pragma once

#include <memory>

#include "desktop/desktop.hpp"

namespace ql::desktop {

class LinuxDesktop {
 public:
  virtual ~LinuxDesktop() = default;
  // Sets every member it provides; `windows` and `main_loop` stay as given
  // (the hotkeys post through `main_loop`, so set it first).
  virtual void fill(Desktop& desktop) = 0;
};

std::unique_ptr<LinuxDesktop> make_linux_desktop();

}  // namespace ql::desktop
