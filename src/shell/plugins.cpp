// The extension operations the page calls ("plugin:<extension>|<op>"),
// each checked against the grant first.
#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "shell/core/autostart.hpp"
#include "shell/core/grants.hpp"
#include "shell/core/scope.hpp"
#include "shell/plugin_ops.hpp"

namespace ql::shell {

namespace {

using ipc::Json;

// --- windows ----------------------------------------------------------------

void start_dragging(Shell& shell, ShellWindow& w, Reply reply) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w.window));
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  gint x = 0, y = 0;
  // These are root-window coordinates, the kind gtk_window_begin_move_drag expects, so they need
  // no conversion from the window's own.
  gdk_device_get_position(pointer, nullptr, &x, &y);
  GdkModifierType mods{};
  // The page's request reaches us some time after the press that caused it, so the buttons are
  // read afresh here rather than assumed to be down still.
  gdk_window_get_device_position(gdk_get_default_root_window(), pointer, nullptr, nullptr, &mods);
  // A quick click ends here and counts as success: the page gets null and no move begins. Going on
  // would ask the window manager for a drag whose button release has already happened.
  if (!(mods & GDK_BUTTON1_MASK)) return reply->send(value(nullptr));  // button already released
  // The 1 is the button whose mask was tested above. The time is GDK_CURRENT_TIME when no GTK
  // event is being handled.
  gtk_window_begin_move_drag(w.window, 1, x, y, gtk_get_current_event_time());
  // The window manager's grab can look like a loss of focus. The move is noted before control
  // returns to the main loop, so that a blur it brings can be held until the button is up.
  shell.windows.watch_move(w);
  reply->send(value(nullptr));
}

// --- the operations --------------------------------------------------------

// One call of an operation, as handle_plugin received it.
struct PluginCall {
  // All members are references into handle_plugin's frame, so a PluginCall is good only until its
  // handler returns. Work that finishes later must take the reply with it and copy what it needs
  // of the arguments.
  Shell& shell;
  ShellWindow& w;
  const std::string& op;
  const Json& args;
  // A reference to handle_plugin's own pointer: a handler that passes on std::move(c.reply) leaves
  // it empty and must not use c.reply afterwards.
  Reply& reply;
};

using PluginHandler = void (*)(PluginCall&);

// Granted, so the page may ask, but nothing on this desktop does it.
void unavailable(PluginCall& c) {
  // An error (status 400) that names the operation, such as "plugin:tray|new is not available on
  // this desktop". handle_plugin also falls back on it for a name the table lacks.
  c.reply->send(failure(c.op + " is not available on this desktop"));
}

// Success without effect: the page goes on as if the operation had been done, where unavailable
// would give it an error to handle.
void nothing(PluginCall& c) {
  c.reply->send(value(nullptr));
}

void event_emit(PluginCall& c) {
  // Only the event's name is passed on; a missing one becomes "", which matches nothing. When this
  // is the last page a quit waits for, the quit finishes inside this call: the process may end or
  // be replaced here, and the answer below is then not sent.
  page_emitted(c.shell, c.w, text_arg(c.args, "event"));
  c.reply->send(value(nullptr));
}

void app_version(PluginCall& c) {
  c.reply->send(value(std::string(config().version)));
}
void app_name(PluginCall& c) {
  c.reply->send(value(std::string(config().product_name)));
}
void app_identifier(PluginCall& c) {
  c.reply->send(value(std::string(config().identifier)));
}
// These functions report the WebKitGTK library loaded at run time, which can be newer than the
// headers this was built with.
void app_shell_version(PluginCall& c) {
  c.reply->send(value(fmt::format("{}.{}.{}", webkit_get_major_version(),
                                  webkit_get_minor_version(), webkit_get_micro_version())));
}

void event_listen(PluginCall& c) {
  // One count for all windows: the first two successful calls get 1 and 2, whichever pages make
  // them, and a refused call uses up no number. It has no lock, so handlers must stay on one
  // thread, as their GTK calls require anyway.
  static std::uint64_t next_id = 1;
  const std::string name = text_arg(c.args, "event");
  // An absent name, one that isn't a string and an empty one all arrive here as "".
  if (name.empty()) return c.reply->send(failure("listen needs an event name"));
  // Events held for this page wait for this call. It also decides whether a quit waits for the
  // page: begin_quit passes over a page that does not listen for its request.
  c.shell.windows.listened(c.w, name);
  c.reply->send(value(next_id++));
}

void window_hide(PluginCall& c) {
  // Hiding keeps the window, its view and the running page, so window_show brings back the same
  // page as it was.
  gtk_widget_hide(GTK_WIDGET(c.w.window));
  c.reply->send(value(nullptr));
}
// Also answers set_focus, so focusing a hidden window shows it. Presenting raises a window that is
// already shown and asks for the focus.
void window_show(PluginCall& c) {
  gtk_widget_show(GTK_WIDGET(c.w.window));
  gtk_window_present(c.w.window);
  c.reply->send(value(nullptr));
}
void window_start_dragging(PluginCall& c) {
  start_dragging(c.shell, c.w, std::move(c.reply));
}
void window_is_visible(PluginCall& c) {
  // The cast reads the atomic into a plain bool, which can become a JSON value.
  c.reply->send(value(static_cast<bool>(c.w.visible)));
}
void window_is_focused(PluginCall& c) {
  // gboolean is an int; the comparison makes the answer true or false instead of 1 or 0.
  c.reply->send(value(gtk_window_is_active(c.w.window) != 0));
}
void window_title(PluginCall& c) {
  c.reply->send(value(std::string(gtk_window_get_title(c.w.window))));
}
void window_inner_size(PluginCall& c) {
  // GTK measures in logical pixels and the page is answered in device pixels: a view of 800 by 600
  // at scale 2 gives 1600 by 1200. The view is measured, not the window, so that window
  // decorations don't count.
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(c.w.window));
  GtkAllocation a;
  gtk_widget_get_allocation(GTK_WIDGET(c.w.view), &a);
  c.reply->send(value({{"width", a.width * scale}, {"height", a.height * scale}}));
}
void window_scale_factor(PluginCall& c) {
  // GTK's factor here is a whole number, the same one window_inner_size multiplies by, so dividing
  // that size by it gives logical pixels again.
  c.reply->send(value(gtk_widget_get_scale_factor(GTK_WIDGET(c.w.window))));
}

// The autostart entry's failures answer as the call's error.
template <class Work>
void answering_failure(PluginCall& c, Work work) {
  // `work` sends its own success as its last step, so an exception before that leaves the reply
  // for the catch to answer. It must not move c.reply away, since the catch still needs it.
  try {
    work();
  } catch (const std::exception& e) {
    c.reply->send(failure(e.what()));
  }
}
void autostart_on(PluginCall& c) {
  answering_failure(c, [&] {
    autostart_enable(autostart_entry_path(), c.shell.program, config().autostart_arg);
    c.reply->send(value(nullptr));
  });
}
void autostart_off(PluginCall& c) {
  answering_failure(c, [&] {
    autostart_disable(autostart_entry_path());
    c.reply->send(value(nullptr));
  });
}
void autostart_state(PluginCall& c) {
  // If the lookup throws, the page gets an error rather than a false that would read as "off".
  answering_failure(c, [&] { c.reply->send(value(autostart_is_enabled(autostart_entry_path()))); });
}

void dialog_open(PluginCall& c) {
  // The dialog may outlast this call, so it gets a share in the reply of its own, not a reference
  // to ours.
  file_dialog(c.w, false, c.args, std::move(c.reply));
}
void dialog_save(PluginCall& c) {
  file_dialog(c.w, true, c.args, std::move(c.reply));
}
void drag_start(PluginCall& c) {
  // Unwrapped here, so start_drag sees the same object whether the page nested its options or not.
  start_drag(c.shell, c.w, options_of(c.args), std::move(c.reply));
}
void drop_ingest(PluginCall& c) {
  ingest_dropped(c.shell, c.w, c.args, std::move(c.reply));
}

void media_stream_base(PluginCall& c) {
  // No server and a server without an address both become an empty base, so one check covers them.
  const std::string base = c.shell.media ? c.shell.media->base() : std::string();
  if (base.empty())
    return c.reply->send(failure("Videos can't play: no local port could be opened."));
  c.reply->send(value(base));
}

void opener_open_url(PluginCall& c) {
  const std::string url = text_arg(c.args, "url");
  // This must come before the launch: GIO opens whatever scheme has a handler, so a file: address
  // from the page would otherwise be passed on as well.
  if (!is_web_address(url))
    return c.reply->send(failure("Only web addresses (http, https) can be opened"));
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
    // The message is copied before g_clear_error frees it; the fixed text covers a failure that
    // set no error.
    std::string why = error ? error->message : "no application opens web addresses";
    g_clear_error(&error);
    return c.reply->send(failure(why));
  }
  c.reply->send(value(nullptr));
}

// Studio work the page could not store yet, kept for a page loaded after it.
void studio_keep(PluginCall& c) {
  // `hold` returns the reason it refused, or an empty string on success. Work is kept under the
  // window's label, so studio_kept gives a page only its own window's. While anything is kept, a
  // quit the user asked for stops to ask first.
  const std::string why = c.shell.kept.hold(c.w.label, c.args);
  c.reply->send(why.empty() ? value(nullptr) : failure(why));
}
void studio_kept(PluginCall& c) {
  c.reply->send(value(c.shell.kept.held(c.w.label)));
}

void process_restart(PluginCall& c) {
  // On success the page hears nothing, as it goes with the process. An error comes if the program
  // can't be run again or the user chooses to keep it open.
  c.shell.request_restart(std::move(c.reply));
}
void update_check(PluginCall& c) {
  updater_check(c.shell, std::move(c.reply));
}
void update_install(PluginCall& c) {
  updater_install(c.shell, c.w, c.args, std::move(c.reply));
}

// String views of literals and plain function pointers let the whole table be a compile-time
// constant, which the static_assert below needs.
struct PluginOp {
  std::string_view op;
  PluginHandler handler;
};

// Every granted operation, in the grant's order, with what answers it.
constexpr auto kPluginOps = std::to_array<PluginOp>({
    {"plugin:app|bundle_type", unavailable},
    {"plugin:app|identifier", app_identifier},
    {"plugin:app|name", app_name},
    {"plugin:app|register_listener", unavailable},
    {"plugin:app|remove_listener", unavailable},
    {"plugin:app|shell_version", app_shell_version},
    {"plugin:app|supports_multiple_windows", unavailable},
    {"plugin:app|version", app_version},
    {"plugin:autostart|disable", autostart_off},
    {"plugin:autostart|enable", autostart_on},
    {"plugin:autostart|is_enabled", autostart_state},
    // Links given at start go to the back end's own handler, not the page.
    {"plugin:deep-link|get_current", nothing},
    {"plugin:dialog|open", dialog_open},
    {"plugin:dialog|save", dialog_save},
    {"plugin:drag|start_drag", drag_start},
    {"plugin:drop|ingest", drop_ingest},
    {"plugin:event|emit", event_emit},
    {"plugin:event|emit_to", nothing},
    {"plugin:event|listen", event_listen},
    {"plugin:event|unlisten", nothing},
    {"plugin:global-shortcut|is_registered", unavailable},
    {"plugin:global-shortcut|register", unavailable},
    {"plugin:global-shortcut|unregister", unavailable},
    {"plugin:global-shortcut|unregister_all", unavailable},
    {"plugin:image|from_bytes", unavailable},
    {"plugin:image|from_path", unavailable},
    {"plugin:image|new", unavailable},
    {"plugin:image|rgba", unavailable},
    {"plugin:image|size", unavailable},
    {"plugin:media|stream_base", media_stream_base},
    {"plugin:menu|append", unavailable},
    {"plugin:menu|create_default", unavailable},
    {"plugin:menu|get", unavailable},
    {"plugin:menu|insert", unavailable},
    {"plugin:menu|is_checked", unavailable},
    {"plugin:menu|is_enabled", unavailable},
    {"plugin:menu|items", unavailable},
    {"plugin:menu|new", unavailable},
    {"plugin:menu|popup", unavailable},
    {"plugin:menu|prepend", unavailable},
    {"plugin:menu|remove", unavailable},
    {"plugin:menu|remove_at", unavailable},
    {"plugin:menu|set_accelerator", unavailable},
    {"plugin:menu|set_as_app_menu", unavailable},
    {"plugin:menu|set_as_help_menu_for_nsapp", unavailable},
    {"plugin:menu|set_as_window_menu", unavailable},
    {"plugin:menu|set_as_windows_menu_for_nsapp", unavailable},
    {"plugin:menu|set_checked", unavailable},
    {"plugin:menu|set_enabled", unavailable},
    {"plugin:menu|set_icon", unavailable},
    {"plugin:menu|set_text", unavailable},
    {"plugin:menu|text", unavailable},
    {"plugin:notification|batch", unavailable},
    {"plugin:notification|cancel", unavailable},
    {"plugin:notification|check_permissions", unavailable},
    {"plugin:notification|create_channel", unavailable},
    {"plugin:notification|delete_channel", unavailable},
    {"plugin:notification|get_active", unavailable},
    {"plugin:notification|get_pending", unavailable},
    {"plugin:notification|is_permission_granted", unavailable},
    {"plugin:notification|list_channels", unavailable},
    {"plugin:notification|notify", unavailable},
    {"plugin:notification|permission_state", unavailable},
    {"plugin:notification|register_action_types", unavailable},
    {"plugin:notification|register_listener", unavailable},
    {"plugin:notification|remove_active", unavailable},
    {"plugin:notification|remove_listener", unavailable},
    {"plugin:notification|request_permission", unavailable},
    {"plugin:notification|show", unavailable},
    {"plugin:opener|open_url", opener_open_url},
    {"plugin:path|basename", unavailable},
    {"plugin:path|dirname", unavailable},
    {"plugin:path|extname", unavailable},
    {"plugin:path|is_absolute", unavailable},
    {"plugin:path|join", unavailable},
    {"plugin:path|normalize", unavailable},
    {"plugin:path|resolve", unavailable},
    {"plugin:path|resolve_directory", unavailable},
    {"plugin:process|restart", process_restart},
    {"plugin:resources|close", unavailable},
    {"plugin:studio|keep", studio_keep},
    {"plugin:studio|kept", studio_kept},
    {"plugin:tray|get_by_id", unavailable},
    {"plugin:tray|new", unavailable},
    {"plugin:tray|remove_by_id", unavailable},
    {"plugin:tray|set_icon", unavailable},
    {"plugin:tray|set_icon_as_template", unavailable},
    {"plugin:tray|set_icon_with_as_template", unavailable},
    {"plugin:tray|set_menu", unavailable},
    {"plugin:tray|set_show_menu_on_left_click", unavailable},
    {"plugin:tray|set_temp_dir_path", unavailable},
    {"plugin:tray|set_title", unavailable},
    {"plugin:tray|set_tooltip", unavailable},
    {"plugin:tray|set_visible", unavailable},
    {"plugin:updater|check", update_check},
    {"plugin:updater|download", unavailable},
    {"plugin:updater|download_and_install", update_install},
    {"plugin:updater|install", unavailable},
    {"plugin:webview|get_all_webviews", unavailable},
    {"plugin:webview|internal_toggle_devtools", unavailable},
    {"plugin:webview|webview_position", unavailable},
    {"plugin:webview|webview_size", unavailable},
    {"plugin:window|activity_name", unavailable},
    {"plugin:window|available_monitors", unavailable},
    {"plugin:window|current_monitor", unavailable},
    {"plugin:window|cursor_position", unavailable},
    {"plugin:window|get_all_windows", unavailable},
    {"plugin:window|hide", window_hide},
    {"plugin:window|inner_position", unavailable},
    {"plugin:window|inner_size", window_inner_size},
    {"plugin:window|internal_toggle_maximize", unavailable},
    {"plugin:window|is_always_on_top", unavailable},
    {"plugin:window|is_closable", unavailable},
    {"plugin:window|is_decorated", unavailable},
    {"plugin:window|is_enabled", unavailable},
    {"plugin:window|is_focused", window_is_focused},
    {"plugin:window|is_fullscreen", unavailable},
    {"plugin:window|is_maximizable", unavailable},
    {"plugin:window|is_maximized", unavailable},
    {"plugin:window|is_minimizable", unavailable},
    {"plugin:window|is_minimized", unavailable},
    {"plugin:window|is_resizable", unavailable},
    {"plugin:window|is_visible", window_is_visible},
    {"plugin:window|monitor_from_point", unavailable},
    {"plugin:window|outer_position", unavailable},
    {"plugin:window|outer_size", unavailable},
    {"plugin:window|primary_monitor", unavailable},
    {"plugin:window|scale_factor", window_scale_factor},
    {"plugin:window|scene_identifier", unavailable},
    {"plugin:window|set_focus", window_show},
    {"plugin:window|show", window_show},
    {"plugin:window|start_dragging", window_start_dragging},
    {"plugin:window|theme", unavailable},
    {"plugin:window|title", window_title},
});

// Names are compared position by position, so a missing, extra or misplaced entry in either list
// stops the build. A new operation goes into both at the same place, in sorted order, because the
// binary search in handle_plugin relies on it.
static_assert(std::ranges::equal(kPluginOps, kGrantedOperations, {}, &PluginOp::op),
              "every granted operation needs a handler here, and every handler a grant");

}  // namespace

void handle_plugin(Shell& shell, ShellWindow& w, const std::string& op, const Json& args,
                   Reply reply) {
  // This comes before the lookup, so a name without a grant is "not allowed" rather than "not
  // available". The view's origin is asked at each call, because the same view can have loaded
  // another page since the last one.
  if (!may_call(op, w.label, shows_app_origin(w.view)))
    return reply->send(failure(op + " not allowed"));
  // The same order as the grant, which may_call has just found op in.
  const auto found =
      std::lower_bound(kPluginOps.begin(), kPluginOps.end(), op,
                       [](const PluginOp& e, std::string_view o) { return e.op < o; });
  PluginCall call{shell, w, op, args, reply};
  // lower_bound gives the first entry not less than `op`, which need not be equal:
  // "plugin:app|nam" would land on "plugin:app|name". The end is tested first, since it can't be
  // dereferenced.
  if (found == kPluginOps.end() || found->op != op) return unavailable(call);
  // The handler may have moved `reply` away, so nothing after this may use it.
  found->handler(call);
}

}  // namespace ql::shell
