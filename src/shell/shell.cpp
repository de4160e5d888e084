// run and setup: the single-instance guard first, the application context
// on a thread of its own, GTK and the web context, then setup on the
// running main loop.
#include "shell/shell.hpp"

#include <fmt/format.h>
#include <glib-unix.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "app/deep_links.hpp"
#include "app/integration.hpp"
#include "shell/core/assets.hpp"
#include "shell/core/grants.hpp"
#include "shell/internal.hpp"

namespace ql::shell {

namespace fs = std::filesystem;

namespace {

Shell* g_shell = nullptr;

// The switch reserved for the end-to-end tests: lets WebKitWebDriver drive
// the program.
constexpr std::string_view kAutomationSwitch = "--automation";

// What the shell is built from, prepared off the main thread.
struct Context {
  const Config* config = nullptr;
  std::size_t grants = 0;
  std::size_t assets = 0;
  GdkPixbuf* icon = nullptr;
};

// The window and tray icon: a rounded square with a "Q", drawn once.
GdkPixbuf* draw_icon(int size) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(surface);
  const double r = size * 0.22;
  cairo_new_sub_path(cr);
  cairo_arc(cr, size - r, r, r, -G_PI / 2, 0);
  cairo_arc(cr, size - r, size - r, r, 0, G_PI / 2);
  cairo_arc(cr, r, size - r, r, G_PI / 2, G_PI);
  cairo_arc(cr, r, r, r, G_PI, 3 * G_PI / 2);
  cairo_close_path(cr);
  cairo_set_source_rgb(cr, 0.98, 0.36, 0.24);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_set_line_width(cr, size * 0.11);
  cairo_arc(cr, size * 0.47, size * 0.47, size * 0.24, 0, 2 * G_PI);
  cairo_stroke(cr);
  cairo_move_to(cr, size * 0.58, size * 0.58);
  cairo_line_to(cr, size * 0.78, size * 0.78);
  cairo_stroke(cr);
  cairo_destroy(cr);
  GdkPixbuf* pixbuf = gdk_pixbuf_get_from_surface(surface, 0, 0, size, size);
  cairo_surface_destroy(surface);
  return pixbuf;
}

Context generated_context() {
  Context c;
  c.config = &config();
  c.grants = granted_operation_count();
  c.assets = embedded_assets().size();
  if (c.assets == 0 || find_asset("/index.html") == nullptr) throw std::runtime_error("no page");
  c.icon = draw_icon(32);
  if (c.icon == nullptr) throw std::runtime_error("no icon");
  return c;
}

struct ContextJob {
  Context context;
  bool ok = false;
};

void* context_thread(void* p) {
  auto* job = static_cast<ContextJob*>(p);
  try {
    job->context = generated_context();
    job->ok = true;
  } catch (...) {
    job->ok = false;
  }
  return nullptr;
}

bool launched_in_background(const std::vector<std::string>& args) {
  for (const auto& a : args) {
    if (a == config().autostart_arg) return true;
  }
  return false;
}

fs::path program_file(const char* argv0) {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  if (ec) p = fs::absolute(argv0, ec);
  return p;
}

// The tray needs the icon as a file.
fs::path write_icon_file(GdkPixbuf* icon) {
  const fs::path dir = fs::path(g_get_user_cache_dir()) / "com.quiplocker.app" / "icons";
  std::error_code ec;
  fs::create_directories(dir, ec);
  const fs::path file = dir / "quiplocker-tray.png";
  GdkPixbuf* big = gdk_pixbuf_scale_simple(icon, 64, 64, GDK_INTERP_BILINEAR);
  gdk_pixbuf_save(big != nullptr ? big : icon, file.c_str(), "png", nullptr, nullptr);
  if (big != nullptr) g_object_unref(big);
  return file;
}

gboolean on_second_instance(gint, GIOCondition, gpointer) {
  Shell& s = the_shell();
  auto message = s.guard.accept_one();
  if (message && s.app && s.setup_done) app::on_second_instance(*s.app, message->args);
  return G_SOURCE_CONTINUE;
}

// WebDriver asks for a new browsing context: a plain window of its own,
// which is none of ours and so reaches no command.
GtkWidget* on_automation_view(WebKitAutomationSession*, gpointer) {
  Shell& s = the_shell();
  static int n = 0;
  auto w = std::make_unique<ShellWindow>();
  w->label = fmt::format("automation-{}", ++n);
  w->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", s.context,
                                         "is-controlled-by-automation", TRUE, nullptr));
  gtk_window_set_default_size(w->window, 800, 600);
  gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
  g_signal_connect(w->view, "close", G_CALLBACK(+[](WebKitWebView* view, gpointer) {
                     gtk_widget_destroy(gtk_widget_get_toplevel(GTK_WIDGET(view)));
                   }),
                   nullptr);
  gtk_widget_show_all(GTK_WIDGET(w->window));
  GtkWidget* view = GTK_WIDGET(w->view);
  // Kept apart from our windows: never found by label "main" or "picker".
  static std::vector<std::unique_ptr<ShellWindow>> extra;
  extra.push_back(std::move(w));
  return view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, std::string(config().binary_name).c_str());
  webkit_application_info_set_version(info, 0, 1, 2);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), nullptr);
}

// setup, once the loop runs. Returns an error text or nothing.
std::optional<std::string> setup(Shell& s) {
  app::Paths paths = app::Paths::under(app::default_data_dir(), app::default_temp_dir());
  // The app's desktop: our windows and main loop, the rest from the Linux
  // backends, which outlive the app.
  desktop::Desktop desktop;
  desktop.windows = &s.windows;
  desktop.main_loop = &s.main_loop;
  s.backends = desktop::make_linux_desktop();
  s.backends->fill(desktop);
  try {
    s.app = std::make_unique<app::App>(paths, s.events, desktop);
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
  s.app->start_up();
  s.media = std::make_unique<MediaServer>(
      [paths] {
        return std::vector<fs::path>{paths.media_dir, paths.thumbs_dir, paths.temp_dir};
      },
      std::string(kAppOrigin));
  if (!s.media->start()) std::fprintf(stderr, "quiplocker: no local port for playing videos\n");
  for (const auto& w : config().windows) s.windows.create(w);

  app::App& a = *s.app;
  app::start_shortcuts_and_trigger(a);
  try {
    build_tray(s);
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
  app::take_start_links(a, std::vector<std::string>(s.args.begin() + 1, s.args.end()));
  if (launched_in_background(s.args)) {
    if (ShellWindow* m = s.windows.find("main")) gtk_widget_hide(GTK_WIDGET(m->window));
  }
  s.setup_done = true;
  return std::nullopt;
}

}  // namespace

Shell& the_shell() {
  return *g_shell;
}

void Shell::quit(int code) {
  guard.release();
  std::fflush(nullptr);
  std::_Exit(code);
}

int run(int argc, char** argv) {
  static Shell shell;
  g_shell = &shell;
  // Before GTK or the engine could touch it.
  shell.hangup_ignored_at_start = hangup_ignored();
  for (int i = 0; i < argc; ++i) shell.args.emplace_back(argv[i]);
  shell.program = program_file(argv[0]);
  for (const auto& a : shell.args) shell.automation = shell.automation || a == kAutomationSwitch;

  // 1. The single-instance guard, before anything else.
  try {
    if (shell.guard.acquire(instance_socket_path(), {shell.args}) == InstanceGuard::Role::Handed) {
      return 0;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quiplocker: single-instance guard: %s\n", e.what());
  }

  // 2. The application context on a thread with an 8 MiB stack.
  ContextJob job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u << 20);
  pthread_t thread;
  if (pthread_create(&thread, &attr, context_thread, &job) != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
    return 101;
  }
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
  if (!job.ok) {
    std::fprintf(stderr, "quiplocker: creating the generated context failed\n");
    return 101;
  }
  shell.icon = job.context.icon;

  // 3. Build the application: GTK, the web context and its schemes.
  g_set_prgname(std::string(config().binary_name).c_str());
  g_set_application_name(std::string(config().product_name).c_str());
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "error while running Quiplocker: cannot open the display\n");
    return 101;
  }
  shell.icon_file = write_icon_file(shell.icon);
  gtk_window_set_default_icon(shell.icon);
  shell.context = webkit_web_context_new();
  webkit_web_context_set_cache_model(shell.context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  register_schemes(shell);
  if (shell.automation) {
    webkit_web_context_set_automation_allowed(shell.context, TRUE);
    g_signal_connect(shell.context, "automation-started", G_CALLBACK(on_automation_started),
                     nullptr);
  }
  if (shell.guard.fd() >= 0) g_unix_fd_add(shell.guard.fd(), G_IO_IN, on_second_instance, nullptr);
  quit_on_signals(shell);

  // 4. setup once the loop runs; a failing setup stops the program.
  static int exit_code = 0;
  g_idle_add(
      [](gpointer) -> gboolean {
        if (auto error = setup(the_shell())) {
          std::fprintf(stderr, "quiplocker: %s\n", error->c_str());
          exit_code = 1;
          the_shell().quit(exit_code);
        }
        return G_SOURCE_REMOVE;
      },
      nullptr);
  gtk_main();
  shell.quit(exit_code);
}

}  // namespace ql::shell
