// Drags of our files out to other programs ("plugin:drag|start_drag").
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "shell/core/scope.hpp"
#include "shell/plugin_ops.hpp"

namespace ql::shell {

using ipc::Json;

namespace {

// Belongs to start_drag until the drag has begun, then to on_drag_end, which deletes it.
struct DragJob {
  std::vector<std::string> uris;
  std::vector<std::filesystem::path> files;  // real paths, to know them when dropped back
  std::string meme;                          // the meme they are a copy of, when named
  GtkWidget* source = nullptr;
};

// Drag-outs from start to end (one at a time in practice).
std::vector<DragJob*>& live_drags() {
  static std::vector<DragJob*> jobs;
  return jobs;
}

void on_drag_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint,
                      gpointer p) {
  auto* job = static_cast<DragJob*>(p);
  std::vector<gchar*> uris;
  // The pointers borrow the job's strings, and GTK copies them into the selection. The array must
  // end with a null.
  for (auto& u : job->uris) uris.push_back(u.data());
  uris.push_back(nullptr);
  gtk_selection_data_set_uris(data, uris.data());
}

void on_drag_end(GtkWidget* source, GdkDragContext*, gpointer p) {
  // Taken off the list before it is deleted, so dragged_out_meme never meets a freed job.
  std::erase(live_drags(), static_cast<DragJob*>(p));
  delete static_cast<DragJob*>(p);
  gtk_widget_destroy(source);
}

}  // namespace

void start_drag(Shell& shell, ShellWindow& w, const Json& args, Reply reply) {
  std::vector<std::string> paths;
  const Json* items = nullptr;
  for (const char* key : {"item", "items", "paths"}) {
    // The last key present wins: "paths" over "items" over "item".
    if (args.contains(key)) items = &args[key];
  }
  if (items != nullptr && items->is_string()) paths.push_back(items->get<std::string>());
  if (items != nullptr && items->is_array()) {
    for (const auto& i : *items) {
      if (i.is_string()) paths.push_back(i.get<std::string>());
    }
  }
  if (paths.empty()) return reply->send(failure("Nothing to drag"));
  const auto& st = shell.app->state();
  auto* job = new DragJob;
  for (const auto& p : paths) {
    // Only files inside the program's own folders leave by drag.
    auto real = resolve_in_scope(p, {st.media_dir, st.thumbs_dir, st.temp_dir});
    // One refused path fails the whole drag. No signal holds the job yet, so it is deleted here.
    if (!real) {
      delete job;
      return reply->send(failure("That file can't be dragged out"));
    }
    // The resolved path is absolute, which g_filename_to_uri requires; it also escapes characters
    // such as spaces.
    gchar* uri = g_filename_to_uri(real->c_str(), nullptr, nullptr);
    job->uris.emplace_back(uri);
    g_free(uri);
    job->files.push_back(*real);
  }
  job->meme = text_arg(args, "meme");
  // Each drag gets its own invisible source widget, so its signals carry that drag's job;
  // on_drag_end destroys it.
  GtkWidget* source = gtk_invisible_new();
  gtk_widget_show(source);
  GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_uri_targets(targets, 0);
  g_signal_connect(source, "drag-data-get", G_CALLBACK(on_drag_data_get), job);
  g_signal_connect(source, "drag-end", G_CALLBACK(on_drag_end), job);
  gint x = 0, y = 0;
  // No GTK event is passed to the drag, so the pointer's position is read from the window for its
  // starting point.
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(w.window)));
  gdk_window_get_device_position(gtk_widget_get_window(GTK_WIDGET(w.window)),
                                 gdk_seat_get_pointer(seat), &x, &y, nullptr);
  GdkDragContext* ctx =
      gtk_drag_begin_with_coordinates(source, targets, GDK_ACTION_COPY, 1, nullptr, x, y);
  // The drag holds its own reference to the targets.
  gtk_target_list_unref(targets);
  // Without a context no drag has begun, so the job and the widget are released here instead of in
  // on_drag_end.
  if (ctx == nullptr) {
    delete job;
    gtk_widget_destroy(source);
    return reply->send(failure("Couldn't start the drag"));
  }
  live_drags().push_back(job);
  // Answers that the drag has started, not how it ended.
  reply->send(value(nullptr));
}

// Compares paths exactly, so real_path must be resolved the way start_drag resolved its files. It
// finds a meme only while the drag is live, and the first matching job wins.
std::optional<std::string> dragged_out_meme(const std::filesystem::path& real_path) {
  for (const DragJob* job : live_drags()) {
    if (job->meme.empty()) continue;
    for (const auto& f : job->files) {
      if (f == real_path) return job->meme;
    }
  }
  return std::nullopt;
}

}  // namespace ql::shell
