#include "app/integration.hpp"

#include "app/app.hpp"
#include "app/background_saves.hpp"
#include "app/deep_links.hpp"
#include "app/picker.hpp"
#include "app/shortcuts.hpp"
#include "app/trigger.hpp"

namespace ql::app {

void DesktopIntegration::on_second_instance(App& app, const std::vector<std::string>& /*args*/,
                                            const std::string& /*cwd*/) {
  show_main(app);
}

void DesktopIntegration::show_main(App& app) {
  if (auto* w = app.desktop().windows) w->show("main");
}

void DesktopIntegration::open_picker(App& app, int erase_count) {
  app.events().emit("picker-open", std::to_string(erase_count), ipc::Audience::All);
  if (auto* w = app.desktop().windows) w->show("picker");
}

namespace {

// The picker, shortcuts, trigger, links and saves on this desktop.
class Integration : public DesktopIntegration {
 public:
  void register_shortcuts(App& app) override {
    install_setting_hooks(app);
    app::register_shortcuts(app);
  }
  void apply_trigger_settings(App& app) override { app::apply_trigger_settings(app); }
  void start_keyboard_hook(App& app) override { app::start_keyboard_hook(app); }
  void register_url_scheme(App& app) override {
    if (auto* scheme = app.desktop().url_scheme) scheme->register_scheme("quiplocker");
  }
  void handle_start_links(App& app, const std::vector<std::string>& args) override {
    for (const auto& arg : args) handle_deep_link(app, arg);
  }
  void on_second_instance(App& app, const std::vector<std::string>& args,
                          const std::string& /*cwd*/) override {
    app::on_second_instance(app, args);
  }
  void show_main(App& app) override { app::show_main(app); }
  void open_picker(App& app, int erase_count) override {
    app::open_picker(app, static_cast<std::uint64_t>(erase_count < 0 ? 0 : erase_count));
  }
  void restore_foreground(App& app) override { app::restore_foreground(app); }
  void save_clipboard_in_background(App& app) override { app::save_clipboard_in_background(app); }
};

}  // namespace

std::unique_ptr<DesktopIntegration> make_desktop_integration() {
  return std::make_unique<Integration>();
}

}  // namespace ql::app
