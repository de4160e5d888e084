// Our two windows, their views, closing that hides, and event delivery.
#include <fmt/format.h>
#include <gdk/gdkx.h>

#include <chrono>
#include <future>
#include <thread>
#include <utility>

#include "app/picker.hpp"
#include "shell/internal.hpp"

namespace ql::shell {

namespace {

// Events that wait for a listener are few; keep the queue small.
constexpr std::size_t kMaxHeld = 64;

gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer) {
  Shell& shell = the_shell();
  ShellWindow* w = nullptr;
  for (auto& x : shell.windows.all()) {
    if (GTK_WIDGET(x->window) == widget) w = x.get();
  }
  if (w == nullptr) return FALSE;  // not ours: let it close
  if (w->label == "picker") {
    shell.windows.hide("picker");
    if (shell.app) app::restore_foreground(*shell.app);
    return TRUE;
  }
  if (w->label == "main") {
    shell.windows.hide("main");
    return TRUE;
  }
  return FALSE;
}

// Destroyed while we still held it: another client destroyed its X window,
// or WebDriver closed it. Its view and page go with it; the record stays, so
// that the window is made again when it is next asked for.
void on_destroy(GtkWidget* widget, gpointer) {
  Shell& shell = the_shell();
  for (auto& x : shell.windows.all()) {
    if (x->window != nullptr && GTK_WIDGET(x->window) == widget) shell.windows.forget(*x);
  }
}

// window.close() from the page, or WebDriver closing a browsing context.
void on_view_close(WebKitWebView* view, gpointer) {
  Shell& shell = the_shell();
  ShellWindow* w = shell.windows.find(view);
  if (w == nullptr) return;
  if (!shell.automation) {
    shell.windows.hide(w->label);
    return;
  }
  gtk_widget_destroy(GTK_WIDGET(w->window));  // forgotten in on_destroy
  bool any = false;
  for (auto& x : shell.windows.all()) any = any || x->view != nullptr;
  if (!any) shell.quit(0);
}

// Our views stay on our origin; links go out through open_url.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string_view u = uri != nullptr ? uri : "";
  const bool ours = u == kAppOrigin || u.substr(0, kAppPrefix.size()) == kAppPrefix ||
                    u == "about:blank" || u == "about:srcdoc";
  if (!ours) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  ShellWindow* w = the_shell().windows.find(view);
  if (w == nullptr) return;
  if (event == WEBKIT_LOAD_STARTED) {
    w->listened.clear();
    paint_saved_theme(the_shell(), *w);
  }
  if (event != WEBKIT_LOAD_COMMITTED) return;
  // Whatever brought the view elsewhere (a refused load can leave a blank
  // page), it goes back to its own start page; not while it shows that its
  // page kept dying (lifecycle.cpp).
  const char* uri = webkit_web_view_get_uri(view);
  if (uri != nullptr && std::string_view(uri).substr(0, kAppPrefix.size()) == kAppPrefix) {
    w->given_up = false;
    return;
  }
  if (w->given_up) return;
  for (const auto& c : config().windows) {
    if (c.label == w->label) webkit_web_view_load_uri(view, std::string(c.url).c_str());
  }
}

// A place asked for while the window was hidden, made sure of once it is
// mapped: a window manager may map it where it was last seen.
gboolean on_map(GtkWidget* widget, GdkEvent*, gpointer) {
  for (auto& x : the_shell().windows.all()) {
    if (GTK_WIDGET(x->window) != widget || !x->place_on_map) continue;
    const auto [left, top] = *std::exchange(x->place_on_map, std::nullopt);
    if (GdkWindow* g = gtk_widget_get_window(widget)) gdk_window_move(g, left, top);
  }
  return FALSE;
}

void on_visibility(GtkWidget* widget, gpointer visible) {
  for (auto& x : the_shell().windows.all()) {
    if (GTK_WIDGET(x->window) == widget) x->visible = visible != nullptr;
  }
}

// True while the X input focus is on `w` or inside it. A grab (the window
// manager's, during a move) leaves the focus where it is.
bool input_focus_within(ShellWindow& w) {
  GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w.window));
  if (g == nullptr || !GDK_IS_X11_WINDOW(g)) return gtk_window_is_active(w.window) != 0;
  GdkDisplay* display = gdk_window_get_display(g);
  Display* d = GDK_DISPLAY_XDISPLAY(display);
  const Window ours = GDK_WINDOW_XID(g);
  gdk_x11_display_error_trap_push(display);
  Window at = None;
  int revert = 0;
  XGetInputFocus(d, &at, &revert);
  bool within = false;
  while (at != None && at != PointerRoot && !within) {
    within = at == ours;
    Window root = None, parent = None, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, at, &root, &parent, &children, &n)) break;
    if (children != nullptr) XFree(children);
    if (parent == root) break;
    at = parent;
  }
  gdk_x11_display_error_trap_pop_ignored(display);
  return within;
}

bool button_held(ShellWindow& w) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w.window));
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  GdkModifierType mods{};
  gdk_window_get_device_position(gdk_get_default_root_window(), pointer, nullptr, nullptr, &mods);
  return (mods & GDK_BUTTON1_MASK) != 0;
}

// The move ends with the button: a blur held back meanwhile goes to the page
// only when the focus really is elsewhere now.
gboolean check_move(gpointer data) {
  auto* w = static_cast<ShellWindow*>(data);
  if (w->window != nullptr && button_held(*w)) return G_SOURCE_CONTINUE;
  w->move_watch = 0;
  w->moving = false;
  if (std::exchange(w->blur_held, false) && w->window != nullptr && !input_focus_within(*w))
    the_shell().windows.deliver_to(*w, "quiplocker://blur", "null");
  return G_SOURCE_REMOVE;
}

// A window's own focus changes reach its page as the events
// "quiplocker://focus" and "quiplocker://blur" (the picker hides on blur).
gboolean on_focus_change(GtkWidget* widget, GdkEventFocus* event, gpointer) {
  for (auto& x : the_shell().windows.all()) {
    if (GTK_WIDGET(x->window) != widget) continue;
    if (!event->in && x->moving) {
      x->blur_held = true;
      continue;
    }
    if (event->in) x->blur_held = false;
    the_shell().windows.deliver_to(*x, event->in ? "quiplocker://focus" : "quiplocker://blur",
                                   "null");
  }
  return FALSE;
}

WebKitSettings* view_settings(bool automation) {
  WebKitSettings* s = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(s, automation);
  webkit_settings_set_javascript_can_access_clipboard(s, TRUE);
  webkit_settings_set_enable_back_forward_navigation_gestures(s, FALSE);
  // Canvas filters are off by default in this engine; the page's renders use them.
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* f = webkit_feature_list_get(features, i);
    if (std::string_view(webkit_feature_get_identifier(f)) == "CanvasFiltersEnabled" ||
        std::string_view(webkit_feature_get_identifier(f)) == "CanvasFilters") {
      webkit_settings_set_feature_enabled(s, f, TRUE);
    }
  }
  webkit_feature_list_unref(features);
  return s;
}

}  // namespace

ShellWindow* ShellWindows::find(std::string_view label) {
  for (auto& w : windows_) {
    if (w->label == label && w->window != nullptr) return w.get();
  }
  return nullptr;
}

ShellWindow* ShellWindows::find(WebKitWebView* view) {
  if (view == nullptr) return nullptr;
  for (auto& w : windows_) {
    if (w->view == view) return w.get();
  }
  return nullptr;
}

const WindowConfig* window_config(std::string_view label) {
  for (const auto& c : config().windows) {
    if (c.label == label) return &c;
  }
  return nullptr;
}

ShellWindow* ShellWindows::made(std::string_view label) {
  for (auto& w : windows_) {
    if (w->label != label) continue;
    if (w->window == nullptr) {
      const WindowConfig* c = window_config(label);
      if (c == nullptr) return nullptr;
      build(*w, *c);
      gtk_widget_realize(GTK_WIDGET(w->window));
    }
    return w.get();
  }
  return nullptr;
}

void ShellWindows::create(const WindowConfig& c) {
  auto record = std::make_unique<ShellWindow>();
  record->label = std::string(c.label);
  ShellWindow& w = *record;
  windows_.push_back(std::move(record));
  build(w, c);
  if (c.visible) {
    gtk_widget_show(GTK_WIDGET(w.window));
  } else {
    gtk_widget_realize(GTK_WIDGET(w.window));  // exists on the display, unmapped
  }
}

void ShellWindows::forget(ShellWindow& w) {
  w.window = nullptr;
  w.view = nullptr;
  w.visible = false;
  w.listened.clear();
  w.moving = false;
  w.blur_held = false;
  w.place_on_map.reset();
  w.given_up = false;
  // Both belonged to the window and view that are gone.
  if (w.background != nullptr) g_object_unref(std::exchange(w.background, nullptr));
  if (w.theme_script != nullptr) webkit_user_script_unref(std::exchange(w.theme_script, nullptr));
  page_gone(shell_, w);
}

void ShellWindows::build(ShellWindow& record, const WindowConfig& c) {
  ShellWindow* w = &record;
  w->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  WebKitSettings* settings = view_settings(shell_.automation);
  w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell_.context,
                                         "settings", settings, "is-controlled-by-automation",
                                         shell_.automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);

  gtk_window_set_title(w->window, std::string(c.title).c_str());
  gtk_window_set_default_size(w->window, c.width, c.height);
  if (c.min_size) {
    GdkGeometry g{};
    g.min_width = (*c.min_size)[0];
    g.min_height = (*c.min_size)[1];
    gtk_window_set_geometry_hints(w->window, nullptr, &g, GDK_HINT_MIN_SIZE);
  }
  if (!c.resizable) {
    // A fixed window takes its size from its content.
    gtk_widget_set_size_request(GTK_WIDGET(w->view), c.width, c.height);
    gtk_window_set_resizable(w->window, FALSE);
  }
  if (c.centered) gtk_window_set_position(w->window, GTK_WIN_POS_CENTER);
  gtk_window_set_decorated(w->window, c.decorations);
  gtk_window_set_keep_above(w->window, c.always_on_top);
  gtk_window_set_skip_taskbar_hint(w->window, c.skip_taskbar);
  gtk_window_set_skip_pager_hint(w->window, c.skip_taskbar);
  if (shell_.icon != nullptr) gtk_window_set_icon(w->window, shell_.icon);
  gtk_widget_set_name(GTK_WIDGET(w->window), w->label.c_str());
  gtk_window_set_role(w->window, w->label.c_str());

  gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
  g_signal_connect(w->window, "delete-event", G_CALLBACK(on_delete), nullptr);
  g_signal_connect(w->window, "destroy", G_CALLBACK(on_destroy), nullptr);
  g_signal_connect(w->window, "show", G_CALLBACK(on_visibility), GINT_TO_POINTER(1));
  g_signal_connect(w->window, "hide", G_CALLBACK(on_visibility), nullptr);
  g_signal_connect(w->window, "map-event", G_CALLBACK(on_map), nullptr);
  g_signal_connect(w->window, "focus-in-event", G_CALLBACK(on_focus_change), nullptr);
  g_signal_connect(w->window, "focus-out-event", G_CALLBACK(on_focus_change), nullptr);
  g_signal_connect(w->view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(w->view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(w->view, "close", G_CALLBACK(on_view_close), nullptr);
  g_signal_connect(w->view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  attach_drop_target(*w);
  attach_script_dialogs(*w);
  watch_web_process(*w);

  paint_saved_theme(shell_, *w);
  tell_update_source(*w);
  gtk_widget_show(GTK_WIDGET(w->view));
  webkit_web_view_load_uri(w->view, std::string(c.url).c_str());
}

void ShellWindows::show(std::string_view label) {
  post_to_main([this, l = std::string(label)] {
    if (ShellWindow* w = made(l)) {
      gtk_widget_show(GTK_WIDGET(w->window));
      gtk_window_present(w->window);
    }
  });
}

void ShellWindows::hide(std::string_view label) {
  post_to_main([this, l = std::string(label)] {
    if (ShellWindow* w = find(l)) {
      gtk_widget_hide(GTK_WIDGET(w->window));
      // A drop waits on this thread for the target's focus: send the unmap
      // now, so the picker is gone while it waits.
      gdk_display_flush(gtk_widget_get_display(GTK_WIDGET(w->window)));
    }
  });
}

bool ShellWindows::is_visible(std::string_view label) {
  for (auto& w : windows_) {
    if (w->label == label) return w->visible;
  }
  return false;
}

// Also when it was destroyed: it is made again when shown.
bool ShellWindows::exists(std::string_view label) {
  for (auto& w : windows_) {
    if (w->label == label) return true;
  }
  return false;
}

void ShellWindows::focus(std::string_view label) {
  post_to_main([this, l = std::string(label)] {
    ShellWindow* w = made(l);
    if (w == nullptr) return;
    gtk_widget_show(GTK_WIDGET(w->window));
    GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w->window));
    // A real server time lets the window manager grant the focus.
    const guint32 t =
        g != nullptr && GDK_IS_X11_WINDOW(g) ? gdk_x11_get_server_time(g) : GDK_CURRENT_TIME;
    gtk_window_present_with_time(w->window, t);
  });
}

void ShellWindows::unminimize(std::string_view label) {
  post_to_main([this, l = std::string(label)] {
    if (ShellWindow* w = find(l)) gtk_window_deiconify(w->window);
  });
}

std::optional<desktop::Rect> ShellWindows::frame(std::string_view label) {
  auto r = on_main_and_wait<std::optional<desktop::Rect>>([this, l = std::string(label)] {
    std::optional<desktop::Rect> out;
    ShellWindow* w = made(l);
    if (w == nullptr) return out;
    GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w->window));
    if (g != nullptr && gtk_widget_get_mapped(GTK_WIDGET(w->window))) {
      GdkRectangle rect;
      gdk_window_get_frame_extents(g, &rect);
      out = desktop::Rect{rect.x, rect.y, rect.width, rect.height};
    } else {
      // Not shown yet: its size as it will open.
      int width = 0, height = 0;
      gtk_window_get_size(w->window, &width, &height);
      out = desktop::Rect{0, 0, width, height};
    }
    return out;
  });
  return r ? *r : std::nullopt;
}

void ShellWindows::move(std::string_view label, int x, int y) {
  post_to_main([this, l = std::string(label), x, y] {
    ShellWindow* w = made(l);
    if (w == nullptr) return;
    gtk_window_move(w->window, x, y);
    // GTK sends no request for the place it asked for last, though the
    // window manager may have moved the window since (a drag by its header):
    // the X window is moved as well, now and once more when it is mapped.
    GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w->window));
    if (g != nullptr) gdk_window_move(g, x, y);
    if (!gtk_widget_get_mapped(GTK_WIDGET(w->window))) w->place_on_map = std::pair{x, y};
  });
}

std::optional<desktop::WindowId> ShellWindows::native(std::string_view label) {
  auto r = on_main_and_wait<std::optional<desktop::WindowId>>([this, l = std::string(label)] {
    std::optional<desktop::WindowId> out;
    ShellWindow* w = find(l);
    if (w == nullptr) return out;
    gtk_widget_realize(GTK_WIDGET(w->window));
    GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w->window));
    if (g != nullptr && GDK_IS_X11_WINDOW(g)) out = gdk_x11_window_get_xid(g);
    return out;
  });
  return r ? *r : std::nullopt;
}

template <typename T>
std::optional<T> on_main_and_wait(std::function<T()> fn) {
  if (g_main_context_is_owner(g_main_context_default())) return fn();
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  post_to_main([promise, fn = std::move(fn)] { promise->set_value(fn()); });
  if (future.wait_for(std::chrono::seconds(1)) != std::future_status::ready) return std::nullopt;
  return future.get();
}

void ShellWindows::deliver_to(ShellWindow& w, const std::string& name, const std::string& payload) {
  if (w.view == nullptr) return;
  const std::string script =
      fmt::format("window.__quiplocker_event && window.__quiplocker_event({}, {});",
                  ipc::Json(name).dump(), payload);
  webkit_web_view_evaluate_javascript(w.view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

void ShellWindows::deliver(const std::string& name, const std::string& payload,
                           ipc::Audience audience) {
  for (auto& w : windows_) {
    if (audience == ipc::Audience::Main) {
      if (w->label != "main") continue;
      // A link given at start can fire before the page listens, or while
      // the window is to be made again: hold it.
      if (w->view == nullptr || !w->listened.count(name)) {
        if (w->held.size() >= kMaxHeld) w->held.pop_front();
        w->held.emplace_back(name, payload);
        continue;
      }
    } else if (w->view == nullptr || (w->label != "main" && w->label != "picker")) {
      continue;
    }
    deliver_to(*w, name, payload);
  }
}

void ShellWindows::watch_move(ShellWindow& w) {
  w.moving = true;
  // Polled: the window manager holds the pointer, so its release never
  // reaches us as an event.
  if (w.move_watch == 0) w.move_watch = g_timeout_add(30, check_move, &w);
}

void ShellWindows::listened(ShellWindow& w, const std::string& name) {
  w.listened.insert(name);
  std::deque<std::pair<std::string, std::string>> keep;
  std::vector<std::pair<std::string, std::string>> now;
  for (auto& e : w.held) {
    if (e.first == name)
      now.push_back(std::move(e));
    else
      keep.push_back(std::move(e));
  }
  w.held = std::move(keep);
  for (auto& [n, p] : now) deliver_to(w, n, p);
}

void ShellEvents::emit(std::string_view name, std::string payload_json, ipc::Audience audience) {
  post_to_main([this, n = std::string(name), p = std::move(payload_json), audience] {
    windows_.deliver(n, p, audience);
  });
}

}  // namespace ql::shell
