// Every real backend of this desktop, owned together; the program fills its
// Desktop from it at start-up.
#pragma once

#include <memory>

#include "desktop/desktop.hpp"

namespace ql::desktop::gtk {

std::unique_ptr<Clipboard> make_clipboard();
std::unique_ptr<Notifier> make_notifier();
std::unique_ptr<FileReveal> make_file_reveal();
// Registers the running program (/proc/self/exe) through a .desktop file.
std::unique_ptr<UrlScheme> make_url_scheme();

class LinuxDesktop {
 public:
  virtual ~LinuxDesktop() = default;
  // Sets every member it provides; `windows` and `main_loop` stay as given.
  virtual void fill(Desktop& desktop) = 0;
};

std::unique_ptr<LinuxDesktop> make_linux_desktop();

}  // namespace ql::desktop::gtk
