// Another program's file drag for the end-to-end tests: a small GTK window
// whose press-and-drag offers the files named on the command line as a file
// manager does, "text/uri-list" (file:// addresses) and plain text (their
// paths), copy or move allowed. An argument that is already a "file://"
// address is offered as it is: a name whose bytes are not UTF-8 can't pass
// through a test's command line, its escaped address can. Prints "ready <window id>" (decimal) once
// it is shown, "enter" whenever the pointer comes over it, then for each drag "begin", "failed
// <GtkDragResult>" when it failed, and "end <action>" ("copy", "move" or "none") as the drop target
// answered last.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

enum Target : guint { kUris = 0, kText = 1 };

std::vector<std::string> uris;
std::string text;

void on_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint info, guint, gpointer) {
  if (info == kUris) {
    std::vector<gchar*> list;
    for (auto& u : uris) list.push_back(u.data());
    list.push_back(nullptr);
    gtk_selection_data_set_uris(data, list.data());
  } else {
    gtk_selection_data_set_text(data, text.c_str(), static_cast<gint>(text.size()));
  }
}

const char* action_name(GdkDragAction a) {
  if (a & GDK_ACTION_MOVE) return "move";
  if (a & GDK_ACTION_COPY) return "copy";
  return "none";
}

gboolean on_mapped(GtkWidget* window, GdkEvent*, gpointer) {
  std::printf("ready %lu\n", gdk_x11_window_get_xid(gtk_widget_get_window(window)));
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  gtk_init(&argc, &argv);
  for (int i = 1; i < argc; ++i) {
    const bool address = g_str_has_prefix(argv[i], "file://");
    gchar* uri = address ? g_strdup(argv[i]) : g_filename_to_uri(argv[i], nullptr, nullptr);
    gchar* path = address ? g_filename_from_uri(argv[i], nullptr, nullptr) : g_strdup(argv[i]);
    if (uri == nullptr || path == nullptr) {
      std::fprintf(stderr, "x-drag-source: %s is not an absolute path\n", argv[i]);
      return 2;
    }
    uris.emplace_back(uri);
    if (!text.empty()) text += '\n';
    text += path;
    g_free(uri);
    g_free(path);
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "ql-drag-source");
  gtk_window_set_default_size(GTK_WINDOW(window), 160, 160);
  gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
  gtk_window_move(GTK_WINDOW(window), 1720, 40);
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(box), gtk_label_new("files"));
  gtk_container_add(GTK_CONTAINER(window), box);

  GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_uri_targets(targets, kUris);
  gtk_target_list_add_text_targets(targets, kText);
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, nullptr, 0,
                      static_cast<GdkDragAction>(GDK_ACTION_COPY | GDK_ACTION_MOVE));
  gtk_drag_source_set_target_list(box, targets);
  gtk_target_list_unref(targets);

  g_signal_connect(box, "drag-data-get", G_CALLBACK(on_data_get), nullptr);
  g_signal_connect(
      box, "drag-begin",
      G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gpointer) { std::printf("begin\n"); }), nullptr);
  g_signal_connect(box, "drag-end", G_CALLBACK(+[](GtkWidget*, GdkDragContext* c, gpointer) {
                     std::printf("end %s\n", action_name(gdk_drag_context_get_selected_action(c)));
                   }),
                   nullptr);
  g_signal_connect(box, "drag-failed",
                   G_CALLBACK(+[](GtkWidget*, GdkDragContext*, GtkDragResult r, gpointer) {
                     std::printf("failed %d\n", static_cast<int>(r));
                     return TRUE;  // no slide back: the next drag may start at once
                   }),
                   nullptr);
  // The pointer over the window: a test knows its press will land there.
  gtk_widget_add_events(box, GDK_ENTER_NOTIFY_MASK);
  g_signal_connect(box, "enter-notify-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
                     std::printf("enter\n");
                     return FALSE;
                   }),
                   nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(on_mapped), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
