// The extension operations the page calls ("plugin:<extension>|<op>"),
// each checked against the grant first.
#include <fmt/format.h>
#include <unistd.h>

#include "shell/core/autostart.hpp"
#include "shell/core/grants.hpp"
#include "shell/core/scope.hpp"
#include "shell/internal.hpp"

namespace ql::shell {

namespace {

using ipc::Json;

constexpr std::size_t kMaxManifestBytes = 1 << 20;
constexpr std::size_t kMaxPackageBytes = 512u << 20;

HttpAnswer value(const Json& v) {
  return {200, "application/json", v.dump()};
}
HttpAnswer failure(std::string text) {
  return error_answer(400, std::move(text));
}

// Options come either at the top level or under "options".
const Json& options_of(const Json& args) {
  if (args.is_object() && args.contains("options") && args["options"].is_object())
    return args["options"];
  return args;
}

std::string text_arg(const Json& o, const char* key) {
  if (o.is_object() && o.contains(key) && o[key].is_string()) return o[key].get<std::string>();
  return {};
}

bool bool_arg(const Json& o, const char* key) {
  return o.is_object() && o.contains(key) && o[key].is_boolean() && o[key].get<bool>();
}

// --- dialogs ----------------------------------------------------------------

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

void on_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<DialogJob> job(static_cast<DialogJob*>(data));
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  Json answer = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (job->multiple) {
      answer = Json::array();
      GSList* files = gtk_file_chooser_get_filenames(chooser);
      for (GSList* f = files; f != nullptr; f = f->next) {
        answer.push_back(static_cast<char*>(f->data));
        g_free(f->data);
      }
      g_slist_free(files);
    } else if (char* name = gtk_file_chooser_get_filename(chooser)) {
      answer = name;
      g_free(name);
    }
  }
  job->reply->send(value(answer));
  g_object_unref(dialog);
}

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

// --- drag-out ---------------------------------------------------------------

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
  for (auto& u : job->uris) uris.push_back(u.data());
  uris.push_back(nullptr);
  gtk_selection_data_set_uris(data, uris.data());
}

void on_drag_end(GtkWidget* source, GdkDragContext*, gpointer p) {
  std::erase(live_drags(), static_cast<DragJob*>(p));
  delete static_cast<DragJob*>(p);
  gtk_widget_destroy(source);
}

void start_drag(Shell& shell, ShellWindow& w, const Json& args, Reply reply) {
  std::vector<std::string> paths;
  const Json* items = nullptr;
  for (const char* key : {"item", "items", "paths"}) {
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
    if (!real) {
      delete job;
      return reply->send(failure("That file can't be dragged out"));
    }
    gchar* uri = g_filename_to_uri(real->c_str(), nullptr, nullptr);
    job->uris.emplace_back(uri);
    g_free(uri);
    job->files.push_back(*real);
  }
  job->meme = text_arg(args, "meme");
  GtkWidget* source = gtk_invisible_new();
  gtk_widget_show(source);
  GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_uri_targets(targets, 0);
  g_signal_connect(source, "drag-data-get", G_CALLBACK(on_drag_data_get), job);
  g_signal_connect(source, "drag-end", G_CALLBACK(on_drag_end), job);
  gint x = 0, y = 0;
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(w.window)));
  gdk_window_get_device_position(gtk_widget_get_window(GTK_WIDGET(w.window)),
                                 gdk_seat_get_pointer(seat), &x, &y, nullptr);
  GdkDragContext* ctx =
      gtk_drag_begin_with_coordinates(source, targets, GDK_ACTION_COPY, 1, nullptr, x, y);
  gtk_target_list_unref(targets);
  if (ctx == nullptr) {
    delete job;
    gtk_widget_destroy(source);
    return reply->send(failure("Couldn't start the drag"));
  }
  live_drags().push_back(job);
  reply->send(value(nullptr));
}

// --- windows ----------------------------------------------------------------

void start_dragging(Shell& shell, ShellWindow& w, Reply reply) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w.window));
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  gint x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  GdkModifierType mods{};
  gdk_window_get_device_position(gdk_get_default_root_window(), pointer, nullptr, nullptr, &mods);
  if (!(mods & GDK_BUTTON1_MASK)) return reply->send(value(nullptr));  // button already released
  gtk_window_begin_move_drag(w.window, 1, x, y, gtk_get_current_event_time());
  shell.windows.watch_move(w);
  reply->send(value(nullptr));
}

// --- updater ----------------------------------------------------------------

void updater_check(Shell& shell, Reply reply) {
  shell.app->runtime().spawn([&shell, reply] {
    try {
      const std::string manifest =
          http_get(std::string(config().updater_endpoint), kMaxManifestBytes);
      Release r = parse_manifest(manifest, platform_key());
      if (!is_newer(r.version, config().version)) return reply->send(value(nullptr));
      Json offer = {{"version", r.version},
                    {"currentVersion", std::string(config().version)},
                    {"body", r.notes},
                    {"date", r.date}};
      std::lock_guard lock(shell.release_mutex);
      shell.offered = std::move(r);
      reply->send(value(offer));
    } catch (const std::exception& e) {
      reply->send(failure(e.what()));
    }
  });
}

void updater_install(Shell& shell, ShellWindow& w, const Json& args, Reply reply) {
  std::optional<Release> r;
  {
    std::lock_guard lock(shell.release_mutex);
    r = shell.offered;
  }
  if (!r) return reply->send(failure("No update has been found to install"));
  std::string channel = text_arg(args, "channel");
  if (channel.empty()) channel = "updater-progress";
  const std::string label = w.label;
  auto progress_event = [&shell, label, channel](Json payload) {
    post_to_main([&shell, label, channel, p = payload.dump()] {
      if (ShellWindow* x = shell.windows.find(label)) shell.windows.deliver_to(*x, channel, p);
    });
  };
  shell.app->runtime().spawn([&shell, r = *r, reply, progress_event] {
    try {
      Progress progress;
      progress.started = [&](std::optional<std::uint64_t> len) {
        Json data = Json::object();
        if (len && *len > 0) data["contentLength"] = *len;
        progress_event({{"event", "Started"}, {"data", data}});
      };
      progress.chunk = [&](std::uint64_t n) {
        progress_event({{"event", "Progress"}, {"data", {{"chunkLength", n}}}});
      };
      const std::string package = http_get(r.url, kMaxPackageBytes, &progress);
      progress_event({{"event", "Finished"}});
      verify_and_install(package, r.signature, config().updater_pubkey, shell.program);
      reply->send(value(nullptr));
    } catch (const std::exception& e) {
      reply->send(failure(e.what()));
    }
  });
}

// --- process ----------------------------------------------------------------

void restart(Shell& shell, Reply reply) {
  std::vector<char*> argv;
  for (auto& a : shell.args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The new process becomes the first instance again.
  shell.guard.release();
  ::execv(shell.program.c_str(), argv.data());
  reply->send(failure(fmt::format("Couldn't restart: {}", g_strerror(errno))));
}

}  // namespace

std::optional<std::string> dragged_out_meme(const std::filesystem::path& real_path) {
  for (const DragJob* job : live_drags()) {
    if (job->meme.empty()) continue;
    for (const auto& f : job->files) {
      if (f == real_path) return job->meme;
    }
  }
  return std::nullopt;
}

void handle_plugin(Shell& shell, ShellWindow& w, const std::string& op, const Json& args,
                   Reply reply) {
  if (!may_call(op, w.label, shows_app_origin(w.view)))
    return reply->send(failure(op + " not allowed"));
  const Config& c = config();
  const Json& o = options_of(args);

  if (op == "plugin:app|version") return reply->send(value(std::string(c.version)));
  if (op == "plugin:app|name") return reply->send(value(std::string(c.product_name)));
  if (op == "plugin:app|identifier") return reply->send(value(std::string(c.identifier)));
  if (op == "plugin:app|shell_version")
    return reply->send(value(fmt::format("{}.{}.{}", webkit_get_major_version(),
                                         webkit_get_minor_version(), webkit_get_micro_version())));

  if (op == "plugin:event|listen") {
    static std::uint64_t next_id = 1;
    const std::string name = text_arg(args, "event");
    if (name.empty()) return reply->send(failure("listen needs an event name"));
    shell.windows.listened(w, name);
    return reply->send(value(next_id++));
  }
  if (op == "plugin:event|unlisten" || op == "plugin:event|emit" || op == "plugin:event|emit_to")
    return reply->send(value(nullptr));

  if (op == "plugin:window|hide") {
    gtk_widget_hide(GTK_WIDGET(w.window));
    return reply->send(value(nullptr));
  }
  if (op == "plugin:window|show" || op == "plugin:window|set_focus") {
    gtk_widget_show(GTK_WIDGET(w.window));
    gtk_window_present(w.window);
    return reply->send(value(nullptr));
  }
  if (op == "plugin:window|start_dragging") return start_dragging(shell, w, std::move(reply));
  if (op == "plugin:window|is_visible") return reply->send(value(static_cast<bool>(w.visible)));
  if (op == "plugin:window|is_focused")
    return reply->send(value(gtk_window_is_active(w.window) != 0));
  if (op == "plugin:window|title")
    return reply->send(value(std::string(gtk_window_get_title(w.window))));
  if (op == "plugin:window|inner_size") {
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w.window));
    GtkAllocation a;
    gtk_widget_get_allocation(GTK_WIDGET(w.view), &a);
    return reply->send(value({{"width", a.width * scale}, {"height", a.height * scale}}));
  }
  if (op == "plugin:window|scale_factor")
    return reply->send(value(gtk_widget_get_scale_factor(GTK_WIDGET(w.window))));

  try {
    if (op == "plugin:autostart|enable") {
      autostart_enable(autostart_entry_path(), shell.program, c.autostart_arg);
      return reply->send(value(nullptr));
    }
    if (op == "plugin:autostart|disable") {
      autostart_disable(autostart_entry_path());
      return reply->send(value(nullptr));
    }
    if (op == "plugin:autostart|is_enabled")
      return reply->send(value(autostart_is_enabled(autostart_entry_path())));
  } catch (const std::exception& e) {
    return reply->send(failure(e.what()));
  }

  if (op == "plugin:dialog|open") return file_dialog(w, false, args, std::move(reply));
  if (op == "plugin:dialog|save") return file_dialog(w, true, args, std::move(reply));
  if (op == "plugin:drag|start_drag") return start_drag(shell, w, o, std::move(reply));
  if (op == "plugin:drop|read") return read_dropped(shell, w, args, std::move(reply));
  if (op == "plugin:media|stream_base") {
    const std::string base = shell.media ? shell.media->base() : std::string();
    if (base.empty())
      return reply->send(failure("Videos can't play: no local port could be opened."));
    return reply->send(value(base));
  }

  if (op == "plugin:opener|open_url") {
    const std::string url = text_arg(args, "url");
    if (!is_web_address(url))
      return reply->send(failure("Only web addresses (http, https) can be opened"));
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
      std::string why = error ? error->message : "no application opens web addresses";
      g_clear_error(&error);
      return reply->send(failure(why));
    }
    return reply->send(value(nullptr));
  }
  // Links given at start go to the back end's own handler, not the page.
  if (op == "plugin:deep-link|get_current") return reply->send(value(nullptr));
  if (op == "plugin:process|restart") return restart(shell, std::move(reply));
  if (op == "plugin:updater|check") return updater_check(shell, std::move(reply));
  if (op == "plugin:updater|download_and_install")
    return updater_install(shell, w, args, std::move(reply));

  reply->send(failure(op + " is not available on this desktop"));
}

}  // namespace ql::shell
