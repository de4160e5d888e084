// The GTK and GLib backends; desktop/linux/ puts them together with the
// others.
#pragma once

#include <memory>

#include "desktop/desktop.hpp"

namespace ql::desktop::gtk {

std::unique_ptr<Clipboard> make_clipboard();
std::unique_ptr<Notifier> make_notifier();
std::unique_ptr<FileReveal> make_file_reveal();
// Registers the running program (/proc/self/exe) through a .desktop file.
std::unique_ptr<UrlScheme> make_url_scheme();

}  // namespace ql::desktop::gtk
