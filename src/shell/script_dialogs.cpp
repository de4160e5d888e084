// The page's alert() and confirm() as dialogs of the program: titled with
// its name rather than the engine's "JavaScript - <address>", modal to the
// window that asked, Enter for OK and Escape for Cancel.
#include "shell/internal.hpp"

namespace ql::shell {

namespace {

struct Asked {
  WebKitScriptDialog* question;
  bool confirm;
};

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* asked = static_cast<Asked*>(data);
  if (asked->confirm)
    webkit_script_dialog_confirm_set_confirmed(asked->question, response == GTK_RESPONSE_OK);
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Also when the window goes first: the page then hears Cancel.
void on_destroy(GtkWidget*, gpointer data) {
  auto* asked = static_cast<Asked*>(data);
  webkit_script_dialog_close(asked->question);
  webkit_script_dialog_unref(asked->question);
  delete asked;
}

gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* question, gpointer) {
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(question);
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
  const bool confirm = type == WEBKIT_SCRIPT_DIALOG_CONFIRM;
  auto* parent = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view)));
  GtkWidget* dialog = gtk_message_dialog_new(
      parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO, GTK_BUTTONS_NONE, "%s",
      webkit_script_dialog_get_message(question));
  gtk_window_set_title(GTK_WINDOW(dialog), std::string(config().product_name).c_str());
  if (confirm) gtk_dialog_add_button(GTK_DIALOG(dialog), "_Cancel", GTK_RESPONSE_CANCEL);
  GtkWidget* ok = gtk_dialog_add_button(GTK_DIALOG(dialog), "_OK", GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  gtk_widget_grab_focus(ok);
  // Escape and the window's close button answer Cancel; the page waits
  // until one of the answers comes.
  auto* asked = new Asked{webkit_script_dialog_ref(question), confirm};
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), asked);
  g_signal_connect(dialog, "destroy", G_CALLBACK(on_destroy), asked);
  gtk_widget_show(dialog);
  return TRUE;
}

}  // namespace

void attach_script_dialogs(ShellWindow& w) {
  g_signal_connect(w.view, "script-dialog", G_CALLBACK(on_script_dialog), nullptr);
}

}  // namespace ql::shell
