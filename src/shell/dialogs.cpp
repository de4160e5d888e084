// The file dialogs: "plugin:dialog|open" and "plugin:dialog|save".
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "shell/plugin_ops.hpp"
#include "util/utf8.hpp"

namespace ql::shell {

using ipc::Json;

namespace {

void add_filters(GtkFileChooser* chooser, const Json& o) {
  if (!o.contains("filters") || !o["filters"].is_array()) return;
  for (const auto& f : o["filters"]) {
    if (!f.is_object()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, text_arg(f, "name").c_str());
    if (f.contains("extensions") && f["extensions"].is_array()) {
      for (const auto& e : f["extensions"]) {
        if (!e.is_string()) continue;
        // Case-insensitive: "png" matches "*.[pP][nN][gG]".
        std::string pattern = "*.";
        for (char c : e.get<std::string>()) {
          if (g_ascii_isalpha(c)) {
            pattern += '[';
            pattern += g_ascii_tolower(c);
            pattern += g_ascii_toupper(c);
            pattern += ']';
          } else if (c == '*' || c == '?' || c == '[' || c == ']') {
            pattern += '?';
          } else {
            pattern += c;
          }
        }
        gtk_file_filter_add_pattern(filter, pattern.c_str());
      }
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

struct DialogJob {
  Reply reply;
  bool multiple = false;
};

// The chosen path as the page is told it: repaired where it isn't UTF-8,
// remembered so that saving it reads the real file.
std::string shown_path(char* path, std::map<std::string, std::string>& real_by_shown) {
  std::string real(path);
  g_free(path);
  std::string shown = util::utf8_lossy(real);
  if (shown != real) real_by_shown[shown] = std::move(real);
  return shown;
}

void on_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<DialogJob> job(static_cast<DialogJob*>(data));
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  Json answer = nullptr;
  std::map<std::string, std::string> real_by_shown;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (job->multiple) {
      answer = Json::array();
      GSList* files = gtk_file_chooser_get_filenames(chooser);
      for (GSList* f = files; f != nullptr; f = f->next) {
        answer.push_back(shown_path(static_cast<char*>(f->data), real_by_shown));
      }
      g_slist_free(files);
    } else if (char* name = gtk_file_chooser_get_filename(chooser)) {
      answer = shown_path(name, real_by_shown);
    }
  }
  if (the_shell().app) the_shell().app->set_chosen_paths(std::move(real_by_shown));
  job->reply->send(value(answer));
  g_object_unref(dialog);
}

}  // namespace

void file_dialog(ShellWindow& w, bool save, const Json& args, Reply reply) {
  const Json& o = options_of(args);
  const bool directory = bool_arg(o, "directory");
  const GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                  : GTK_FILE_CHOOSER_ACTION_OPEN;
  std::string title = text_arg(o, "title");
  if (title.empty()) title = save ? "Save" : "Open";
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title.c_str(), w.window, action,
                                                             save ? "_Save" : "_Open", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  auto* job = new DialogJob{std::move(reply), !save && bool_arg(o, "multiple")};
  gtk_file_chooser_set_select_multiple(chooser, job->multiple);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  add_filters(chooser, o);
  const std::string def = text_arg(o, "defaultPath");
  if (!def.empty()) {
    const std::filesystem::path p(def);
    std::error_code ec;
    if (std::filesystem::is_directory(p, ec)) {
      gtk_file_chooser_set_current_folder(chooser, p.c_str());
    } else if (save) {
      if (p.has_parent_path() && p.is_absolute())
        gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
      gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
    } else if (p.is_absolute()) {
      gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
    }
  }
  g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response), job);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace ql::shell
