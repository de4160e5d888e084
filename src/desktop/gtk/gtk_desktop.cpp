/*
 * Talks to the clipboard, notification server, file manager and URL handler registry through GTK,
 * GLib and libnotify. Clipboard work is passed to the GTK main loop by on_main, which waits for a
 * limited time, so callers may be on other threads; the other backends do their work on the
 * calling thread and can block it. Clipboard writes are staged under a mutex and published in one
 * go by close(). Failures come back as false, empty or nullopt, except that a notification is
 * dropped silently and a failed reveal throws.
 */
#include "desktop/gtk/gtk_desktop.hpp"

#include <gio/gdesktopappinfo.h>
#include <gtk/gtk.h>
#include <libnotify/notify.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>

namespace ql::desktop::gtk {

namespace {

// Runs `fn` on the GTK main loop and waits for it at most `limit`; on the
// main loop itself it runs at once.
template <class T>
std::optional<T> on_main(std::function<T()> fn, std::chrono::milliseconds limit) {
  // Queuing the call here and then waiting would block the very loop that has to run it.
  if (g_main_context_is_owner(g_main_context_default())) return fn();
  struct Call {
    std::function<T()> fn;
    std::promise<T> promise;
  };
  // The queued call owns its state on the heap, because it may run after the wait below has given
  // up. The destroy callback frees it, so `call` must not be touched once it has been handed over.
  auto call = new std::shared_ptr<Call>(std::make_shared<Call>());
  (*call)->fn = std::move(fn);
  auto future = (*call)->promise.get_future();
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto& c = *static_cast<std::shared_ptr<Call>*>(data);
        c->promise.set_value(c->fn());
        return G_SOURCE_REMOVE;
      },
      call, [](gpointer data) { delete static_cast<std::shared_ptr<Call>*>(data); });
  // Giving up doesn't cancel the call: `fn` may still run later, so it must own what it captures
  // and hold no references to the caller's locals.
  if (future.wait_for(limit) != std::future_status::ready) return std::nullopt;
  return future.get();
}

constexpr std::chrono::milliseconds kClipboardWait{2000};

// ---- clipboard -------------------------------------------------------------

struct Offer {
  std::vector<std::pair<std::string, std::string>> items;
};

void offer_get(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer data) {
  auto* offer = static_cast<Offer*>(data);
  // `info` is the index given to each target in close(), so it leads straight to the matching
  // item.
  if (info >= offer->items.size()) return;
  const auto& [target, bytes] = offer->items[info];
  gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
                         reinterpret_cast<const guchar*>(bytes.data()),
                         static_cast<gint>(bytes.size()));
}

void offer_clear(GtkClipboard*, gpointer data) {
  delete static_cast<Offer*>(data);
}

class GtkClipboardBackend : public Clipboard {
 public:
  bool open() override {
    // Only resets the staging area; the real clipboard isn't touched before close().
    std::lock_guard lock(mutex_);
    staged_.clear();
    cleared_ = false;
    return true;
  }

  void close() override {
    std::vector<std::pair<std::string, std::string>> items;
    bool publish;
    {
      // Takes the staged items out and releases the lock before the wait on the main loop. If it
      // were held, a main loop blocked in open() or put() could not run the call until the wait
      // timed out.
      std::lock_guard lock(mutex_);
      items = std::move(staged_);
      publish = cleared_;
      cleared_ = false;
    }
    if (!publish) return;
    on_main<bool>(
        [items = std::move(items)]() mutable {
          GtkClipboard* cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
          // clear() without a put() ends up here and empties the clipboard. With neither,
          // `publish` was false and the content stays.
          if (items.empty()) {
            gtk_clipboard_clear(cb);
            return true;
          }
          std::vector<GtkTargetEntry> targets;
          for (std::size_t i = 0; i < items.size(); ++i)
            targets.push_back(
                {const_cast<gchar*>(items[i].first.c_str()), 0, static_cast<guint>(i)});
          auto* offer = new Offer{items};
          // The entries' names are copied by GTK; the offer owns the data.
          for (std::size_t i = 0; i < offer->items.size(); ++i)
            targets[i].target = const_cast<gchar*>(offer->items[i].first.c_str());
          // On success GTK owns the offer until offer_clear runs, when the content is replaced or
          // cleared. On failure it ignores both callbacks, so the offer is deleted here.
          if (!gtk_clipboard_set_with_data(cb, targets.data(), static_cast<guint>(targets.size()),
                                           offer_get, offer_clear, offer)) {
            delete offer;
            return false;
          }
          // A null list means all targets: a clipboard manager may keep the data after the program
          // exits.
          gtk_clipboard_set_can_store(cb, nullptr, 0);
          return true;
        },
        kClipboardWait);
  }

  void clear() override {
    std::lock_guard lock(mutex_);
    staged_.clear();
    cleared_ = true;
  }

  bool put(std::string_view target, std::string data) override {
    std::lock_guard lock(mutex_);
    cleared_ = true;
    staged_.emplace_back(std::string(target), std::move(data));
    return true;
  }

  std::vector<std::string> targets() override {
    auto out = on_main<std::vector<std::string>>(
        [] {
          std::vector<std::string> names;
          GdkAtom* atoms = nullptr;
          gint n = 0;
          if (gtk_clipboard_wait_for_targets(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), &atoms,
                                             &n)) {
            for (gint i = 0; i < n; ++i) {
              gchar* name = gdk_atom_name(atoms[i]);
              names.emplace_back(name);
              g_free(name);
            }
            g_free(atoms);
          }
          return names;
        },
        kClipboardWait);
    // A timeout gives an empty list, which the caller can't tell from an empty clipboard.
    return out.value_or(std::vector<std::string>{});
  }

  std::optional<std::string> get(std::string_view target) override {
    // Copied because the call may outlive the caller's view after a timeout.
    std::string name(target);
    auto out = on_main<std::optional<std::string>>(
        [name]() -> std::optional<std::string> {
          GtkSelectionData* data = gtk_clipboard_wait_for_contents(
              gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), gdk_atom_intern(name.c_str(), FALSE));
          if (!data) return std::nullopt;
          gint len = gtk_selection_data_get_length(data);
          std::optional<std::string> bytes;
          // A length of zero gives an empty string, not nullopt; a negative length means there is
          // no data.
          if (len >= 0)
            bytes.emplace(reinterpret_cast<const char*>(gtk_selection_data_get_data(data)),
                          static_cast<std::size_t>(len));
          gtk_selection_data_free(data);
          return bytes;
        },
        kClipboardWait);
    // Flattens the two levels: a timeout and a missing target both become nullopt.
    return out.value_or(std::nullopt);
  }

 private:
  std::mutex mutex_;
  bool cleared_ = false;
  std::vector<std::pair<std::string, std::string>> staged_;
};

// ---- notifications ---------------------------------------------------------

class LibnotifyNotifier : public Notifier {
 public:
  void notify(std::string_view title, std::string_view body) override {
    std::lock_guard lock(mutex_);
    // libnotify is set up at the first notification. If that fails, the note is dropped.
    if (!notify_is_initted() && !notify_init("Quiplocker")) return;
    std::string text(body);
    // Servers that read markup would take "<b>" in an error text as markup.
    if (server_reads_markup()) {
      gchar* escaped = g_markup_escape_text(text.c_str(), static_cast<gssize>(text.size()));
      text = escaped;
      g_free(escaped);
    }
    NotifyNotification* n =
        notify_notification_new(std::string(title).c_str(), text.c_str(), nullptr);
    GError* error = nullptr;
    notify_notification_show(n, &error);
    if (error) g_error_free(error);
    g_object_unref(n);
  }

 private:
  bool server_reads_markup() {
    bool markup = false;
    GList* caps = notify_get_server_caps();
    for (GList* c = caps; c; c = c->next)
      if (g_strcmp0(static_cast<const char*>(c->data), "body-markup") == 0) markup = true;
    // The caller owns both the list and its strings. A null list, as after a failed query, means
    // no markup support.
    g_list_free_full(caps, g_free);
    return markup;
  }
  std::mutex mutex_;
};

// ---- reveal ------------------------------------------------------------------

class DbusFileReveal : public FileReveal {
 public:
  void reveal(const std::filesystem::path& file) override {
    GError* error = nullptr;
    GFile* gfile = g_file_new_for_path(file.c_str());
    gchar* uri = g_file_get_uri(gfile);
    g_object_unref(gfile);
    // Asks the file manager to show the file selected in its folder, waiting at most 5000 ms for
    // the reply. Without a bus or a reply, control falls through to opening the folder.
    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error)) {
      const gchar* uris[] = {uri, nullptr};
      GVariant* reply = g_dbus_connection_call_sync(
          bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
          "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
          G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
      g_object_unref(bus);
      if (reply) {
        g_variant_unref(reply);
        g_free(uri);
        return;
      }
    }
    // GLib wants the error to be null before it is passed to another call, as it is below.
    g_clear_error(&error);
    g_free(uri);
    // No file manager on the bus: open the folder with the default handler.
    GFile* folder = g_file_new_for_path(file.parent_path().c_str());
    gchar* folder_uri = g_file_get_uri(folder);
    g_object_unref(folder);
    gboolean ok = g_app_info_launch_default_for_uri(folder_uri, nullptr, &error);
    g_free(folder_uri);
    if (!ok) {
      std::string message = error ? error->message : "Couldn't open the folder";
      g_clear_error(&error);
      throw std::runtime_error(message);
    }
  }
};

// ---- URL scheme ----------------------------------------------------------------

std::string desktop_quote(const std::string& arg) {
  std::string out = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += "\\\\";
    if (c == '%') {
      out += "%%";
      continue;
    }
    out.push_back(c);
  }
  return out + "\"";
}

class DesktopFileScheme : public UrlScheme {
 public:
  bool register_scheme(std::string_view scheme) override {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return false;
    std::filesystem::path dir = std::filesystem::path(g_get_user_data_dir()) / "applications";
    std::filesystem::create_directories(dir, ec);
    std::string name = "com.quiplocker.app.desktop";
    std::filesystem::path file = dir / name;
    std::string mime = "x-scheme-handler/" + std::string(scheme);
    {
      // The file is written anew each time, so Exec follows the program if it has moved. The inner
      // scope closes the stream, so the text is on disk before GIO reads the file below.
      std::ofstream out(file, std::ios::trunc);
      out << "[Desktop Entry]\nType=Application\nName=Quiplocker\nExec="
          << desktop_quote(exe.string()) << " %u\nTerminal=false\nNoDisplay=true\nMimeType=" << mime
          << ";\n";
      if (!out) return false;
    }
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(file.c_str());
    if (!info) return false;
    GError* error = nullptr;
    gboolean ok = g_app_info_set_as_default_for_type(G_APP_INFO(info), mime.c_str(), &error);
    g_clear_error(&error);
    g_object_unref(info);
    return ok;
  }
};

}  // namespace

// Creating a backend contacts neither GTK nor the bus; that waits until a method is called.
std::unique_ptr<Clipboard> make_clipboard() {
  return std::make_unique<GtkClipboardBackend>();
}
std::unique_ptr<Notifier> make_notifier() {
  return std::make_unique<LibnotifyNotifier>();
}
std::unique_ptr<FileReveal> make_file_reveal() {
  return std::make_unique<DbusFileReveal>();
}
std::unique_ptr<UrlScheme> make_url_scheme() {
  return std::make_unique<DesktopFileScheme>();
}

}  // namespace ql::desktop::gtk
