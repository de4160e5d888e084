// The tray icon (StatusNotifierItem through libayatana-appindicator) and
// its menu.
#include <libayatana-appindicator/app-indicator.h>

#include "app/background_saves.hpp"
#include "app/picker.hpp"
#include "shell/internal.hpp"

namespace ql::shell {

namespace {

void on_open(GtkMenuItem*, gpointer) {
  Shell& s = the_shell();
  if (s.app) app::show_main(*s.app);
}

void on_drop(GtkMenuItem*, gpointer) {
  Shell& s = the_shell();
  if (s.app) app::open_picker(*s.app, 0);
}

// Nothing happens while there is no app. The task captures the shell itself rather than this
// handler's local reference, so the shell must outlive the save.
void on_save(GtkMenuItem*, gpointer) {
  Shell& s = the_shell();
  if (!s.app) return;
  // Not awaited: two quick choices run two saves side by side.
  s.app->runtime().spawn([&s] { app::save_clipboard_in_background(*s.app); });
}

void on_quit(GtkMenuItem*, gpointer) {
  the_shell().request_quit(0, true);
}

// Appends the entry at the end, so the order of calls in build_tray is the order of the menu.
// Handlers get no user data and reach the shell through the_shell().
GtkWidget* item(GtkWidget* menu, const char* text, GCallback action) {
  GtkWidget* i = gtk_menu_item_new_with_label(text);
  g_signal_connect(i, "activate", action, nullptr);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), i);
  return i;
}

}  // namespace

void build_tray(Shell& shell) {
  GtkWidget* menu = gtk_menu_new();
  GtkWidget* open = item(menu, "Open Quiplocker", G_CALLBACK(on_open));
  item(menu, "Drop a meme\u2026", G_CALLBACK(on_drop));
  item(menu, "Save what's on the clipboard", G_CALLBACK(on_save));
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
  item(menu, "Quit", G_CALLBACK(on_quit));
  // GTK 3 menu items start hidden; without this the menu would come up empty.
  gtk_widget_show_all(menu);

  // The indicator looks an icon up by name within a directory, so the path is split: /a/b/icon.png
  // gives "/a/b" and "icon".
  const std::string dir = shell.icon_file.parent_path().string();
  const std::string name = shell.icon_file.stem().string();
  AppIndicator* indicator = app_indicator_new_with_path(
      "quiplocker", name.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS, dir.c_str());
  if (indicator == nullptr) throw std::runtime_error("the tray icon could not be created");
  app_indicator_set_title(indicator, "Quiplocker");
  app_indicator_set_menu(indicator, GTK_MENU(menu));
  // Hosts send a plain click to the menu; the middle click opens the library.
  app_indicator_set_secondary_activate_target(indicator, open);
  // A new indicator is passive and not displayed, so it is activated last, once its title and menu
  // are in place.
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
}

}  // namespace ql::shell
