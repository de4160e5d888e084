/*
 * Builds the X11 and GTK backends on the first fill() and puts plain pointers to them into the
 * caller's Desktop. This object keeps ownership, so it must outlive each Desktop it has filled.
 */
#include "desktop/linux/linux_desktop.hpp"

#include "desktop/gtk/gtk_desktop.hpp"
#include "desktop/secret/secret_store.hpp"
#include "desktop/x11/x11_desktop.hpp"

namespace ql::desktop {

namespace {

class RealDesktop : public LinuxDesktop {
 public:
  void fill(Desktop& desktop) override {
    x11::init_threads();
    // hotkeys_ stands for the whole group: once it is set, later calls hand out the same objects
    // again. The hotkeys therefore keep the main_loop given in the first call, even if a later
    // Desktop brings another.
    if (!hotkeys_) {
      focus_ = x11::make_focus();
      keys_ = x11::make_key_injector();
      keyboard_ = x11::make_keyboard_monitor();
      hotkeys_ = x11::make_hotkeys(desktop.main_loop);
      clipboard_ = gtk::make_clipboard();
      notifier_ = gtk::make_notifier();
      reveal_ = gtk::make_file_reveal();
      scheme_ = gtk::make_url_scheme();
    }
    desktop.secrets = &secrets_;
    desktop.focus = focus_.get();
    desktop.keys = keys_.get();
    desktop.keyboard = keyboard_.get();
    desktop.hotkeys = hotkeys_.get();
    desktop.clipboard = clipboard_.get();
    desktop.notifier = notifier_.get();
    desktop.reveal = reveal_.get();
    desktop.url_scheme = scheme_.get();
  }

 private:
  LibsecretStore secrets_;
  std::unique_ptr<Focus> focus_;
  std::unique_ptr<KeyInjector> keys_;
  std::unique_ptr<KeyboardMonitor> keyboard_;
  std::unique_ptr<Hotkeys> hotkeys_;
  std::unique_ptr<Clipboard> clipboard_;
  std::unique_ptr<Notifier> notifier_;
  std::unique_ptr<FileReveal> reveal_;
  std::unique_ptr<UrlScheme> scheme_;
};

}  // namespace

std::unique_ptr<LinuxDesktop> make_linux_desktop() {
  return std::make_unique<RealDesktop>();
}

}  // namespace ql::desktop
