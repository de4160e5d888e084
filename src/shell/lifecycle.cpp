// How our pages end and come back: a page whose web process died is loaded
// again, and quitting lets each page store what it holds first.
#include <fmt/format.h>
#include <glib-unix.h>

#include <csignal>
#include <cstdio>

#include "shell/internal.hpp"

namespace ql::shell {

namespace {

// Sent to a page that listens for it; the page stores what it holds, then
// emits kReadyToQuit.
constexpr std::string_view kQuitRequested = "quiplocker://quit-requested";
constexpr std::string_view kReadyToQuit = "quiplocker://ready-to-quit";
// Sent to a page loaded again after its web process died, once it listens.
constexpr std::string_view kReopened = "quiplocker://reopened";
constexpr guint kQuitWaitMs = 5000;

const WindowConfig* config_of(const ShellWindow& w) {
  for (const auto& c : config().windows) {
    if (c.label == w.label) return &c;
  }
  return nullptr;
}

// What a view shows once it has died too often: no script, and no access to
// the commands (it is not our origin); the link loads the app again.
std::string given_up_page(const WindowConfig& c) {
  return fmt::format(
      "<!doctype html><meta charset=utf-8><title>{}</title>"
      "<body style=\"font:15px system-ui,sans-serif;margin:48px;color:#222;background:#fff\">"
      "<h1 style=\"font-size:20px\">Quiplocker's window keeps stopping</h1>"
      "<p>It stopped several times in a short while, so it was not reopened again.</p>"
      "<p><a href=\"{}\">Try again</a>, or quit Quiplocker from its tray icon and start it "
      "again.</p>",
      c.title, c.url);
}

void stop_waiting_for(Shell& shell, const ShellWindow& w) {
  if (!shell.quitting || shell.quit_waits_for.erase(w.label) == 0) return;
  if (shell.quit_waits_for.empty()) shell.quit(shell.quit_code);
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               gpointer) {
  Shell& shell = the_shell();
  ShellWindow* w = shell.windows.find(view);
  if (w == nullptr) return;
  // A page that is gone stores nothing more.
  stop_waiting_for(shell, *w);
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  const WindowConfig* c = config_of(*w);
  if (c == nullptr) return;
  const bool again = w->reloads.allow(ReloadBudget::Clock::now());
  std::fprintf(stderr, "quiplocker: the %s window's page stopped (%s); %s\n", w->label.c_str(),
               reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "out of memory" : "crashed",
               again ? "loading it again" : "too often of late, not again");
  if (!again) {
    w->given_up = true;
    webkit_web_view_load_html(view, given_up_page(*c).c_str(), nullptr);
    return;
  }
  // Held until the new page listens for it (ShellWindows::listened).
  w->held.emplace_back(std::string(kReopened), "null");
  webkit_web_view_load_uri(view, std::string(c->url).c_str());
}

gboolean on_quit_signal(gpointer) {
  the_shell().request_quit(0);
  return G_SOURCE_CONTINUE;
}

}  // namespace

void watch_web_process(ShellWindow& w) {
  g_signal_connect(w.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                   nullptr);
}

void quit_on_signals() {
  // The session ending sends both.
  g_unix_signal_add(SIGTERM, on_quit_signal, nullptr);
  g_unix_signal_add(SIGHUP, on_quit_signal, nullptr);
}

void page_emitted(Shell& shell, ShellWindow& w, const std::string& event) {
  if (event == kReadyToQuit) stop_waiting_for(shell, w);
}

void Shell::request_quit(int code) {
  if (quitting) return;
  quitting = true;
  quit_code = code;
  for (auto& w : windows.all()) {
    if (w->view == nullptr || w->given_up || !w->listened.count(std::string(kQuitRequested)))
      continue;
    quit_waits_for.insert(w->label);
    windows.deliver_to(*w, std::string(kQuitRequested), "null");
  }
  if (quit_waits_for.empty()) quit(code);
  g_timeout_add(
      kQuitWaitMs,
      [](gpointer) -> gboolean {
        Shell& s = the_shell();
        if (!s.quit_waits_for.empty()) {
          std::string late;
          for (const auto& l : s.quit_waits_for) late += (late.empty() ? "" : ", ") + l;
          std::fprintf(stderr, "quiplocker: quitting without waiting longer for: %s\n",
                       late.c_str());
        }
        s.quit(s.quit_code);
      },
      nullptr);
}

}  // namespace ql::shell
