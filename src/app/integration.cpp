#include "app/integration.hpp"

#include "app/app.hpp"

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

std::unique_ptr<DesktopIntegration> make_desktop_integration() {
  return std::make_unique<DesktopIntegration>();
}

}  // namespace ql::app
