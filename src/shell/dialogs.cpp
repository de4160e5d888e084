// The file dialogs: "plugin:dialog|open" and "plugin:dialog|save".
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "shell/core/chosen.hpp"
#include "shell/plugin_ops.hpp"

namespace ql::shell {

using ipc::Json;

namespace {

// The dialog matches its patterns against the names it shows, and shows a
// name that isn't UTF-8 with " (invalid encoding)" added, which no pattern
// matches: the file's own name is looked at too.
gboolean file_name_has_extension(const GtkFileFilterInfo* info, gpointer extensions) {
  // GTK may have no local file name for an entry, and such an entry cannot match by this rule.
  if (info->filename == nullptr) return FALSE;
  const std::string_view path(info->filename);
  const std::size_t slash = path.rfind('/');
  // Only the last component is tested, so a dot in a folder's name cannot count as an extension.
  return has_extension(slash == std::string_view::npos ? path : path.substr(slash + 1),
                       *static_cast<const std::vector<std::string>*>(extensions));
}

void add_filters(GtkFileChooser* chooser, const Json& o) {
  if (!o.contains("filters") || !o["filters"].is_array()) return;
  for (const auto& f : o["filters"]) {
    if (!f.is_object()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, text_arg(f, "name").c_str());
    if (f.contains("extensions") && f["extensions"].is_array()) {
      // The filter owns this list once add_custom has it, and frees it through the lambda given
      // there. The loop fills it first with the extensions as given, not as patterns.
      auto* extensions = new std::vector<std::string>;
      for (const auto& e : f["extensions"]) {
        if (!e.is_string()) continue;
        extensions->push_back(e.get<std::string>());
        // Case-insensitive: "png" matches "*.[pP][nN][gG]".
        std::string pattern = "*.";
        for (char c : e.get<std::string>()) {
          if (g_ascii_isalpha(c)) {
            pattern += '[';
            pattern += g_ascii_tolower(c);
            pattern += g_ascii_toupper(c);
            pattern += ']';
          } else if (c == '*' || c == '?' || c == '[' || c == ']') {
            // A glob character in an extension becomes "?", which matches one character of any
            // kind: "a*b" gives "*.[aA]?[bB]". Copied as it is, "*" would match any run of
            // characters.
            pattern += '?';
          } else {
            pattern += c;
          }
        }
        gtk_file_filter_add_pattern(filter, pattern.c_str());
      }
      // Beside the patterns, which a dialog of the desktop portal reads.
      gtk_file_filter_add_custom(
          filter, GTK_FILE_FILTER_FILENAME, file_name_has_extension, extensions,
          [](gpointer p) { delete static_cast<std::vector<std::string>*>(p); });
    }
    // The chooser takes over the filter's floating reference, so nothing is released here.
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// Travels from file_dialog to on_dialog_response as the signal's raw data pointer; the handler
// owns it and deletes it.
struct DialogJob {
  Reply reply;
  bool multiple = false;
};

// lstat does not follow links, so a link whose target is gone still counts as existing.
bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Ends one dialog: it collects the names, stores the mapping from shown to real paths, answers the
// page and drops the dialog. It may run only once per dialog, since the job is deleted on return.
// Cancelling goes the same way with no names, so the page gets its answer then too.
void on_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<DialogJob> job(static_cast<DialogJob*>(data));
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  std::vector<std::string> real;
  // GTK gives each name to the caller as its own allocation, so it is copied and freed here.
  // g_slist_free below frees only the list cells.
  const auto take = [&](gpointer name) {
    real.emplace_back(static_cast<char*>(name));
    g_free(name);
  };
  if (response == GTK_RESPONSE_ACCEPT && job->multiple) {
    GSList* files = gtk_file_chooser_get_filenames(chooser);
    for (GSList* f = files; f != nullptr; f = f->next) take(f->data);
    g_slist_free(files);
  } else if (response == GTK_RESPONSE_ACCEPT) {
    if (char* name = gtk_file_chooser_get_filename(chooser)) take(name);
  }
  // Shown repaired where a name isn't UTF-8, each file under a path of its
  // own, remembered so that saving a path as shown reads the file chosen.
  ShownPaths paths = show_chosen(real, exists);
  Json answer = nullptr;  // cancelled
  // The shape follows the request, not the count: a dialog for several files answers with an array
  // even when one was chosen, the others with a single string.
  if (response == GTK_RESPONSE_ACCEPT && job->multiple) {
    answer = paths.shown;
  } else if (!paths.shown.empty()) {
    answer = paths.shown.front();
  }
  // Stored before the reply goes out, so the mapping is there when the page uses a shown path.
  // Without an app the answer is still sent.
  if (the_shell().app) the_shell().app->set_chosen_paths(std::move(paths.real_by_shown));
  job->reply->send(value(answer));
  // Drops the reference from gtk_file_chooser_native_new, which kept the dialog alive while it was
  // open.
  g_object_unref(dialog);
}

}  // namespace

// Returns as soon as the dialog is shown; the reply is sent later by on_dialog_response.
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
  // Saving never allows several files, whatever the page asked for.
  auto* job = new DialogJob{std::move(reply), !save && bool_arg(o, "multiple")};
  gtk_file_chooser_set_select_multiple(chooser, job->multiple);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  add_filters(chooser, o);
  const std::string def = text_arg(o, "defaultPath");
  if (!def.empty()) {
    const std::filesystem::path p(def);
    std::error_code ec;
    // The error code overload does not throw, so a path that is missing or unreadable just counts
    // as no directory.
    if (std::filesystem::is_directory(p, ec)) {
      gtk_file_chooser_set_current_folder(chooser, p.c_str());
    } else if (save) {
      // When saving, "/home/u/a.png" opens /home/u with a.png as the suggested name, while a bare
      // "a.png" sets only the name.
      if (p.has_parent_path() && p.is_absolute())
        gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
      gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
    } else if (p.is_absolute()) {
      // When opening, a path to a file serves only to choose the folder; the file itself is not
      // selected.
      gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
    }
  }
  g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response), job);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace ql::shell
