// The window in the saved theme's colour before its page has painted: the
// view's and the window's own background, and the page's theme attribute set
// before the document's first style is read. The page puts on the same
// theme itself once its settings are in.
#include <fmt/format.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "shell/internal.hpp"
#include "util/json.hpp"

namespace ql::shell {

namespace {

// The page's own background colours (its --bg), light and dark.
constexpr GdkRGBA kLight{1.0, 0xfd / 255.0, 0xf5 / 255.0, 1.0};
constexpr GdkRGBA kDark{0x1f / 255.0, 0x1f / 255.0, 0x1d / 255.0, 1.0};

// The stored "theme" value: nothing when none is stored (or it is null or
// unreadable), a marker that matches no theme for a value of another kind.
std::optional<std::string> saved_theme(Shell& shell) {
  if (!shell.app) return std::nullopt;
  try {
    if (auto stored = shell.app->stored_setting("theme")) {
      const auto value = util::parse_json_or_discarded(*stored);
      if (value.is_string()) return value.get<std::string>();
      if (!value.is_null() && !value.is_discarded()) return std::string("?");
    }
  } catch (const std::exception&) {
    // Unreadable: the system's choice, as for no setting.
  }
  return std::nullopt;
}

bool ends_dark(const char* name) {
  return name != nullptr && (g_str_has_suffix(name, "-dark") || g_str_has_suffix(name, "-Dark") ||
                             g_str_has_suffix(name, ":dark"));
}

// What the engine answers to "prefers-color-scheme: dark", as the page asks.
bool system_prefers_dark(GtkWidget* widget) {
  GtkSettings* settings = gtk_widget_get_settings(widget);
  gboolean prefer_dark = FALSE;
  gchar* theme_name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
               &theme_name, nullptr);
  const bool dark = prefer_dark || ends_dark(theme_name) || ends_dark(std::getenv("GTK_THEME"));
  g_free(theme_name);
  return dark;
}

}  // namespace

void paint_saved_theme(Shell& shell, ShellWindow& w) {
  if (w.window == nullptr || w.view == nullptr) return;
  // As the page decides: "dark", the system's choice when none is given,
  // light otherwise.
  const auto theme = saved_theme(shell);
  const bool dark = !theme || theme->empty() || *theme == "system"
                        ? system_prefers_dark(GTK_WIDGET(w.view))
                        : *theme == "dark";
  const GdkRGBA& colour = dark ? kDark : kLight;
  webkit_web_view_set_background_color(w.view, &colour);

  if (w.background == nullptr) {
    w.background = gtk_css_provider_new();
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(w.window)),
                                   GTK_STYLE_PROVIDER(w.background),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  gchar* rgb = gdk_rgba_to_string(&colour);
  const std::string css = fmt::format("window {{ background-color: {}; }}", rgb);
  g_free(rgb);
  gtk_css_provider_load_from_data(w.background, css.c_str(), -1, nullptr);

  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(w.view);
  if (w.theme_script != nullptr) {
    webkit_user_content_manager_remove_script(content, w.theme_script);
    webkit_user_script_unref(w.theme_script);
  }
  const std::string source = fmt::format(
      "document.documentElement.setAttribute('data-theme', '{}');", dark ? "dark" : "light");
  w.theme_script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, w.theme_script);
}

}  // namespace ql::shell
