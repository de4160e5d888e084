// How our pages end and come back: a page whose web process died is loaded
// again, and quitting (or restarting after an update) lets each page store
// what it holds first.
#include <fmt/format.h>
#include <glib-unix.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <utility>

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

void finish_quit(Shell& s);

// Not quitting after all: the program goes on as it was.
void stay(Shell& s, const std::string& why) {
  if (s.quit_timer != 0) g_source_remove(s.quit_timer);
  s.quit_timer = 0;
  s.quitting = false;
  s.quit_asks = false;
  s.terminated = false;
  s.quit_waits_for.clear();
  for (const Reply& reply : std::exchange(s.restart_replies, {}))
    reply->send(error_answer(400, why));
}

void on_quit_answer(GtkDialog* dialog, gint response, gpointer) {
  Shell& s = the_shell();
  s.quit_question = nullptr;
  gtk_widget_destroy(GTK_WIDGET(dialog));
  if (response == GTK_RESPONSE_ACCEPT) {
    s.quit_asks = false;
    return finish_quit(s);
  }
  stay(s, "Quiplocker didn't restart, so that Studio work that isn't saved yet isn't lost.");
}

// The pages have stored what they could: work still not stored is named, and
// the user chooses. Keeping the program open is the answer that loses nothing.
void ask_before_quit(Shell& s) {
  if (s.quit_timer != 0) g_source_remove(s.quit_timer);
  s.quit_timer = 0;
  const std::vector<std::string> names = s.kept.names();
  std::string listed;
  for (const auto& n : names) listed += (listed.empty() ? "\u201c" : ", \u201c") + n + "\u201d";
  std::fprintf(stderr, "quiplocker: asking before %s; not saved yet: %s\n",
               s.ending == Shell::Ending::Exit ? "quitting" : "restarting", listed.c_str());
  const QuitQuestion q = quit_question(names);
  ShellWindow* main = s.windows.find("main");
  GtkWindow* parent = main != nullptr && main->visible ? main->window : nullptr;
  GtkWidget* dialog =
      gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_WARNING,
                             GTK_BUTTONS_NONE, "%s", q.title.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", q.detail.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), std::string(config().product_name).c_str());
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  GtkWidget* keep =
      gtk_dialog_add_button(GTK_DIALOG(dialog), "_Keep Quiplocker open", GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog),
                        s.ending == Shell::Ending::Exit ? "_Quit anyway" : "_Restart anyway",
                        GTK_RESPONSE_ACCEPT);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  gtk_widget_grab_focus(keep);
  // Escape and the window's close button keep it open too.
  g_signal_connect(dialog, "response", G_CALLBACK(on_quit_answer), nullptr);
  s.quit_question = dialog;
  gtk_widget_show(dialog);
  gtk_window_present(GTK_WINDOW(dialog));
}

// Once the pages are done, or the wait is over: the process ends, or the
// program file starts again in it with the same arguments. The
// single-instance socket closes with the exec (it is close-on-exec), and the
// new program takes its place as one a run left behind.
void finish_quit(Shell& s) {
  if (s.quit_question != nullptr) return;
  if (s.quit_asks && !s.kept.empty()) return ask_before_quit(s);
  if (s.ending == Shell::Ending::Exit) s.quit(s.quit_code);
  std::vector<char*> argv;
  for (auto& a : s.args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::fflush(nullptr);
  ::execv(s.program.c_str(), argv.data());
  // Still this program, which goes on as it was; the pages have stored.
  const int err = errno;
  stay(s, fmt::format("Couldn't restart: {}", std::strerror(err)));
}

void stop_waiting_for(Shell& shell, const ShellWindow& w) {
  if (!shell.quitting || shell.quit_waits_for.erase(w.label) == 0) return;
  if (shell.quit_waits_for.empty()) finish_quit(shell);
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               gpointer) {
  Shell& shell = the_shell();
  ShellWindow* w = shell.windows.find(view);
  if (w == nullptr) return;
  // A page that is gone stores nothing more.
  stop_waiting_for(shell, *w);
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  const WindowConfig* c = window_config(w->label);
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

gboolean on_quit_signal(gpointer signal) {
  Shell& s = the_shell();
  // A signal can't wait for an answer: the pages have stored what they could.
  s.quit_asks = false;
  if (s.quit_question != nullptr) s.quit(0);
  if (GPOINTER_TO_INT(signal) == SIGTERM) {
    // Asked again while the pages store: whoever sends it won't wait longer.
    if (s.terminated) s.quit(0);
    s.terminated = true;
  }
  s.request_quit(0);
  return G_SOURCE_CONTINUE;
}

gboolean on_quit_wait_over(gpointer) {
  Shell& s = the_shell();
  s.quit_timer = 0;
  if (!s.quit_waits_for.empty()) {
    std::string late;
    for (const auto& l : s.quit_waits_for) late += (late.empty() ? "" : ", ") + l;
    std::fprintf(stderr, "quiplocker: %s without waiting longer for: %s\n",
                 s.ending == Shell::Ending::Exit ? "quitting" : "restarting", late.c_str());
  }
  finish_quit(s);
  return G_SOURCE_REMOVE;
}

// Asks each listening page to store what it holds, and ends as `s.ending`
// says once all have answered or died, or after kQuitWaitMs.
void begin_quit(Shell& s) {
  s.quitting = true;
  for (auto& w : s.windows.all()) {
    if (w->view == nullptr || w->given_up || !w->listened.count(std::string(kQuitRequested)))
      continue;
    s.quit_waits_for.insert(w->label);
    s.windows.deliver_to(*w, std::string(kQuitRequested), "null");
  }
  if (s.quit_waits_for.empty()) return finish_quit(s);
  s.quit_timer = g_timeout_add(kQuitWaitMs, on_quit_wait_over, nullptr);
}

}  // namespace

void watch_web_process(ShellWindow& w) {
  g_signal_connect(w.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                   nullptr);
}

bool hangup_ignored() {
  struct sigaction now {};
  return ::sigaction(SIGHUP, nullptr, &now) == 0 && now.sa_handler == SIG_IGN;
}

void quit_on_signals(Shell& shell) {
  // The session ending sends both.
  g_unix_signal_add(SIGTERM, on_quit_signal, GINT_TO_POINTER(SIGTERM));
  // nohup ignores it so that the program outlives its terminal; a handler
  // would undo that (and an exec keeps an ignored signal ignored).
  if (!shell.hangup_ignored_at_start)
    g_unix_signal_add(SIGHUP, on_quit_signal, GINT_TO_POINTER(SIGHUP));
}

void page_emitted(Shell& shell, ShellWindow& w, const std::string& event) {
  if (event == kReadyToQuit) stop_waiting_for(shell, w);
}

void page_gone(Shell& shell, ShellWindow& w) {
  stop_waiting_for(shell, w);
}

void Shell::request_quit(int code, bool ask) {
  if (quit_question != nullptr) {
    gtk_window_present(GTK_WINDOW(quit_question));
    return;
  }
  if (quitting) {
    // Quitting wins over a restart under way, which it finds waiting.
    if (ending == Ending::Restart) {
      ending = Ending::Exit;
      quit_code = code;
    }
    return;
  }
  ending = Ending::Exit;
  quit_code = code;
  quit_asks = ask;
  begin_quit(*this);
}

void Shell::request_restart(Reply reply) {
  // Answered only if the program can't start again: otherwise the page goes
  // with this process.
  restart_replies.push_back(std::move(reply));
  if (quitting) return;
  ending = Ending::Restart;
  // Asked for by the user ("Update and restart"), and the memory that holds
  // unsaved work goes with the exec.
  quit_asks = true;
  begin_quit(*this);
}

}  // namespace ql::shell
