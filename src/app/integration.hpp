// The hook points the desktop shell calls during start-up and from the tray,
// the windows and the single-instance guard. The shell owns the GTK main
// loop; the desktop integration (shortcuts, trigger, picker, deep links,
// background saves) fills these in. Every method is called on the main
// thread unless it says otherwise; the defaults do what a bare shell can.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ql::app {

class App;

class DesktopIntegration {
 public:
  virtual ~DesktopIntegration() = default;

  // After the windows exist, in this order (errors are ignored by the shell).
  virtual void register_shortcuts(App& /*app*/) {}
  virtual void apply_trigger_settings(App& /*app*/) {}
  virtual void start_keyboard_hook(App& /*app*/) {}
  // After the tray: register the URL scheme, then the links of the command
  // line (the arguments after the program path).
  virtual void register_url_scheme(App& /*app*/) {}
  virtual void handle_start_links(App& /*app*/, const std::vector<std::string>& /*args*/) {}

  // A second launch handed over its arguments (program path first) and its
  // working folder. The default shows `main`.
  virtual void on_second_instance(App& app, const std::vector<std::string>& args,
                                  const std::string& cwd);

  // Shows and focuses `main` (tray "Open Quiplocker", a left click on the icon).
  virtual void show_main(App& app);
  // Tray "Drop a meme…", with the erase count 0.
  virtual void open_picker(App& app, int erase_count);
  // After `picker` was hidden by a close request.
  virtual void restore_foreground(App& /*app*/) {}
  // Tray "Save what's on the clipboard" and the save shortcut; runs on a
  // worker of the runtime, never on the main thread.
  virtual void save_clipboard_in_background(App& /*app*/) {}
};

// The integration the program runs with. The desktop integration replaces
// the body of this factory (integration.cpp) with its own.
std::unique_ptr<DesktopIntegration> make_desktop_integration();

}  // namespace ql::app
