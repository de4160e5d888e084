// Drops of files from other programs (a file manager, another program's
// drag, our own drag-out dropped back on our window). The engine reaches the
// page with no File for them, so each view's drop is looked at here first:
// a drop whose "text/uri-list" names local paths is taken by the shell, its
// files kept under a one-time id, and the page is told ("quiplocker://drop"
// with the point, the files' names and how many folders, which are not
// saved, came with them); it has the files saved to the library
// through "plugin:drop|ingest", read from their paths off the main loop, so
// a large video never travels through the page. Every other drop goes on to
// the engine as before.
//
// The engine's own drop handlers are connected when the view is made, so
// they would run first and end the emission; they are blocked, and ours hands
// a drop back to them by emitting it again with them unblocked. Motion is
// left to the engine, so the page keeps its hover feedback and acceptance;
// when a drop is taken here, the engine's leave (GTK sends it just before the
// drop) ends the page's drag as a drag that left.
#include "shell/core/drops.hpp"

#include <cstdio>
#include <exception>

#include "app/held_files.hpp"
#include "shell/internal.hpp"
#include "util/json.hpp"
#include "util/media_names.hpp"

namespace ql::shell {

namespace {

using ipc::Json;

// How long a drop may wait for its file list when it comes before the list.
constexpr guint kListWaitMs = 3000;

DropRegistry& registry() {
  static DropRegistry r;
  return r;
}

GdkAtom uri_list_atom() {
  return gdk_atom_intern_static_string("text/uri-list");
}

struct DropSite {
  WebKitWebView* view = nullptr;
  std::vector<gulong> engine_handlers;  // the engine's "drag-drop" handlers, kept blocked
  gulong ours = 0;
  // The drag whose file list arrived last (a reference held until the next).
  GdkDragContext* context = nullptr;
  std::optional<std::string> uri_list;  // none while it has not arrived
  // A drop that came before its list: answered when the list arrives.
  bool waiting = false;
  gint x = 0, y = 0;
  guint time = 0;
  guint wait_timer = 0;

  ~DropSite() {
    if (wait_timer != 0) g_source_remove(wait_timer);
    if (context != nullptr) g_object_unref(context);
  }
  void keep(GdkDragContext* c) {
    if (c == context) return;
    if (context != nullptr) g_object_unref(context);
    context = GDK_DRAG_CONTEXT(g_object_ref(c));
    uri_list.reset();
    waiting = false;
  }
};

bool offers_uri_list(GdkDragContext* c) {
  return g_list_find(gdk_drag_context_list_targets(c), uri_list_atom()) != nullptr;
}

gboolean to_engine(DropSite& s, GdkDragContext* c, gint x, gint y, guint time) {
  for (gulong h : s.engine_handlers) g_signal_handler_unblock(s.view, h);
  g_signal_handler_block(s.view, s.ours);
  gboolean handled = FALSE;
  g_signal_emit_by_name(s.view, "drag-drop", c, x, y, time, &handled);
  g_signal_handler_unblock(s.view, s.ours);
  for (gulong h : s.engine_handlers) g_signal_handler_block(s.view, h);
  return handled;
}

// Hands the page the drop when the list names local paths; false otherwise.
// A drop of folders alone is taken too, with no files: the page ends its
// drag and says why nothing was saved.
bool take(DropSite& s, GdkDragContext* c, gint x, gint y, guint time) {
  const std::vector<std::filesystem::path> paths = local_paths_of_uri_list(s.uri_list.value_or(""));
  Shell& shell = the_shell();
  ShellWindow* w = shell.windows.find(s.view);
  if (paths.empty() || w == nullptr) return false;
  DroppedPaths dropped = sort_dropped(paths);
  Json described = Json::array();
  for (const auto& f : dropped.files) {
    Json d = {{"name", f.name}, {"size", f.size}};
    // A card of ours dragged out and back is that meme, not new bytes.
    if (auto meme = dragged_out_meme(f.path)) d["meme"] = *meme;
    described.push_back(std::move(d));
  }
  std::string id;
  if (!dropped.files.empty()) {
    try {
      id = registry().add(w->label, std::move(dropped.files), DropRegistry::Clock::now());
    } catch (const std::exception& e) {
      // No id to hand out (no random bytes): the drop fails, nothing else.
      std::fprintf(stderr, "quiplocker: a drop was refused: %s\n", e.what());
      gtk_drag_finish(c, FALSE, FALSE, time);
      return true;
    }
  }
  // The page's coordinates are the view's divided by its zoom.
  const double zoom = webkit_web_view_get_zoom_level(s.view);
  const double scale = zoom > 0 ? zoom : 1.0;
  const Json payload = {{"id", id},
                        {"x", x / scale},
                        {"y", y / scale},
                        {"files", std::move(described)},
                        {"folders", dropped.folders}};
  shell.windows.deliver_to(*w, "quiplocker://drop", util::json_text(payload));
  // Copied, never moved, whatever the page's hover answered: a source that
  // moves would delete the user's file once told so.
  if (gdk_drag_context_get_actions(c) & GDK_ACTION_COPY) gdk_drag_status(c, GDK_ACTION_COPY, time);
  gtk_drag_finish(c, !id.empty(), FALSE, time);
  return true;
}

void finish_waiting(DropSite& s, bool list_arrived) {
  s.waiting = false;
  if (s.wait_timer != 0) {
    g_source_remove(s.wait_timer);
    s.wait_timer = 0;
  }
  // Too late for the engine: its drag ended with the leave before the drop.
  if (!list_arrived || !take(s, s.context, s.x, s.y, s.time))
    gtk_drag_finish(s.context, FALSE, FALSE, s.time);
}

gboolean on_drag_drop(GtkWidget*, GdkDragContext* c, gint x, gint y, guint time, gpointer p) {
  auto& s = *static_cast<DropSite*>(p);
  if (!offers_uri_list(c)) return to_engine(s, c, x, y, time);
  if (s.context == c && s.uri_list) {
    if (take(s, c, x, y, time)) return TRUE;
    return to_engine(s, c, x, y, time);
  }
  // The engine asked for the list on the first motion; it is still coming.
  s.keep(c);
  s.waiting = true;
  s.x = x;
  s.y = y;
  s.time = time;
  s.wait_timer = g_timeout_add(
      kListWaitMs,
      [](gpointer data) -> gboolean {
        auto& site = *static_cast<DropSite*>(data);
        site.wait_timer = 0;
        if (site.waiting) finish_waiting(site, false);
        return G_SOURCE_REMOVE;
      },
      &s);
  return TRUE;
}

// Runs after the engine's own handler, which asked for the data: both see it.
void on_drag_data_received(GtkWidget*, GdkDragContext* c, gint, gint, GtkSelectionData* data, guint,
                           guint, gpointer p) {
  auto& s = *static_cast<DropSite*>(p);
  if (gtk_selection_data_get_target(data) != uri_list_atom()) return;
  s.keep(c);
  gint length = 0;
  const guchar* bytes = gtk_selection_data_get_data_with_length(data, &length);
  s.uri_list.emplace();
  if (bytes != nullptr && length > 0)
    s.uri_list->assign(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
  if (s.waiting) finish_waiting(s, true);
}

}  // namespace

void attach_drop_target(ShellWindow& w) {
  auto* site = new DropSite;
  site->view = w.view;
  const guint signal = g_signal_lookup("drag-drop", GTK_TYPE_WIDGET);
  for (;;) {
    const gulong h = g_signal_handler_find(
        w.view, static_cast<GSignalMatchType>(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_UNBLOCKED), signal,
        0, nullptr, nullptr, nullptr);
    if (h == 0) break;
    g_signal_handler_block(w.view, h);
    site->engine_handlers.push_back(h);
  }
  site->ours = g_signal_connect(w.view, "drag-drop", G_CALLBACK(on_drag_drop), site);
  g_signal_connect(w.view, "drag-data-received", G_CALLBACK(on_drag_data_received), site);
  g_object_set_data_full(G_OBJECT(w.view), "ql-drop-site", site,
                         [](gpointer p) { delete static_cast<DropSite*>(p); });
}

void ingest_dropped(Shell& shell, ShellWindow& w, const Json& args, Reply reply) {
  const auto arg = [&](const char* key) -> const Json* {
    return args.is_object() && args.contains(key) && !args[key].is_null() ? &args[key] : nullptr;
  };
  const Json* id = arg("id");
  const Json* index = arg("index");
  if (id == nullptr || !id->is_string() || index == nullptr || !index->is_number_unsigned())
    return reply->send(error_answer(400, "ingest needs a drop id and a file index"));
  // Where the page's drop puts a saved file: the target binder.
  std::optional<std::string> binder_id;
  if (const Json* binder = arg("binderId")) {
    if (!binder->is_string()) return reply->send(error_answer(400, "binderId must be a text"));
    binder_id = binder->get<std::string>();
  }
  if (!shell.app) return reply->send(error_answer(400, "Quiplocker is still starting"));
  const std::string drop = id->get<std::string>();
  auto file = registry().take(drop, w.label, index->get<std::size_t>(), DropRegistry::Clock::now());
  if (!file) return reply->send(error_answer(400, "no such dropped file"));
  // Progress goes to the window that took the drop, as its own event.
  auto report = [&shell, label = w.label, drop, at = index->get<std::size_t>()](
                    std::uint64_t done, std::uint64_t size) {
    const Json progress = {{"id", drop}, {"index", at}, {"done", done}, {"size", size}};
    post_to_main([&shell, label, p = util::json_text(progress)] {
      if (ShellWindow* x = shell.windows.find(label))
        shell.windows.deliver_to(*x, "quiplocker://drop-progress", p);
    });
  };
  // Off the main loop (a large file takes a while, and the windows go on),
  // among the copies: slow storage holds no worker of the pool.
  app::App& app = *shell.app;
  app.copies().spawn([&app, reply, report, drop, binder_id = std::move(binder_id),
                      file = std::move(*file)]() mutable {
    try {
      OpenedFile opened = open_dropped_file(file);
      DropProgress progress(opened.size, util::kMaxMediaBytes);
      std::string json = app::ingest_held_file(app, opened.fd.get(), file.name,
                                               std::move(binder_id), [&](std::uint64_t copied) {
                                                 copy_step(file, copied);
                                                 if (progress.advance(copied))
                                                   report(copied, progress.size());
                                               });
      registry().saved(drop, DropRegistry::Clock::now());
      reply->send({200, "application/json", std::move(json)});
    } catch (const std::exception& e) {
      registry().saved(drop, DropRegistry::Clock::now());
      reply->send(error_answer(400, e.what()));
    }
  });
}

}  // namespace ql::shell
