// Stand-ins for the desktop's notification server and file manager: owns
// org.freedesktop.Notifications and org.freedesktop.FileManager1 on the
// session bus, answers their calls and prints one JSON line per call on
// stdout ("ready" once both names are ours), so a test can read what the
// program asked for.
#include <gio/gio.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The order of the interfaces matters: main registers them by index, notifications as 0 and the
// file manager as 1. GDBus checks the arguments of incoming calls against these signatures, so the
// handlers unpack them without checking types.
const char* kIntrospection = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowFolders"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
    <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
    <method name="ShowItemProperties">
      <arg type="as" direction="in"/><arg type="s" direction="in"/>
    </method>
  </interface>
</node>)";

std::string json_string(const char* s) {
  std::string out = "\"";
  // Read as unsigned, or bytes from 0x80 up could be negative where char is signed and would be
  // taken for control characters.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p) {
    if (*p == '"' || *p == '\\') {
      out += '\\';
      out += static_cast<char>(*p);
    } else if (*p < 0x20) {
      // The escape is six characters and a terminator, so 8 bytes are enough.
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", *p);
      out += buf;
    } else {
      out += static_cast<char>(*p);
    }
  }
  return out + "\"";
}

void print_line(const std::string& line) {
  std::printf("%s\n", line.c_str());
  // Output to a pipe is buffered in blocks, so without the flush a test waiting for the line would
  // not see it in time.
  std::fflush(stdout);
}

// Starts at 1 because 0 in the replaces argument of Notify means that nothing is replaced, so it
// can't name a notification.
guint32 g_next_id = 1;

// Answers the calls on the notifications object. Each branch prints its line before it replies, so
// the line is already out when the caller gets its answer.
void on_notifications(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                      const gchar* method, GVariant* params, GDBusMethodInvocation* invocation,
                      gpointer) {
  if (std::strcmp(method, "Notify") == 0) {
    const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    guint32 replaces = 0;
    // With "&s" the pointers point into params and are not freed; they stay good while params
    // lives. The actions, hints and timeout at 5 to 7 are not read.
    g_variant_get_child(params, 0, "&s", &app);
    g_variant_get_child(params, 1, "u", &replaces);
    g_variant_get_child(params, 2, "&s", &icon);
    g_variant_get_child(params, 3, "&s", &summary);
    g_variant_get_child(params, 4, "&s", &body);
    // A replacement keeps its id and uses up no new one: Notify with 0 gives 1, then with 1 gives
    // 1 again, and the next with 0 gives 2.
    guint32 id = replaces != 0 ? replaces : g_next_id++;
    print_line("{\"call\":\"Notify\",\"app\":" + json_string(app) +
               ",\"summary\":" + json_string(summary) + ",\"body\":" + json_string(body) + "}");
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
  } else if (std::strcmp(method, "GetCapabilities") == 0) {
    print_line("{\"call\":\"GetCapabilities\"}");
    // The null at the end is needed, as "^as" takes a null-terminated array.
    const gchar* caps[] = {"body", nullptr};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
  } else if (std::strcmp(method, "GetServerInformation") == 0) {
    print_line("{\"call\":\"GetServerInformation\"}");
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(ssss)", "fake-notifications", "test", "1.0", "1.2"));
  } else {
    print_line("{\"call\":\"" + std::string(method) + "\"}");
    // CloseNotification ends up here. A null value sends an empty reply, which fits as the method
    // has no out arguments.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
}

// One handler serves all three methods, since they share the signature of a list of URIs and a
// startup id. The method name in the printed line tells them apart.
void on_file_manager(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                     const gchar* method, GVariant* params, GDBusMethodInvocation* invocation,
                     gpointer) {
  GVariantIter* uris = nullptr;
  const gchar* startup = nullptr;
  // "as" allocates an iterator that has to be freed below, while "&s" only borrows the startup id.
  g_variant_get(params, "(as&s)", &uris, &startup);
  std::string list = "[";
  const gchar* uri = nullptr;
  while (g_variant_iter_next(uris, "&s", &uri)) {
    // The list starts as "[" alone, so a length above 1 means an entry is already there and a
    // comma is due.
    if (list.size() > 1) list += ",";
    list += json_string(uri);
  }
  g_variant_iter_free(uris);
  print_line("{\"call\":" + json_string(method) + ",\"uris\":" + list + "]}");
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

// Names acquired so far. The 2 in on_name has to match the number of names main asks for, or
// "ready" would come too early or not at all.
int g_owned = 0;

void on_name(GDBusConnection*, const gchar*, gpointer) {
  if (++g_owned == 2) print_line("ready");
}

// Also called when a name already has an owner, because main asks not to be queued. Quitting the
// loop then ends the program, so a test is not left talking to some other service.
void on_name_lost(GDBusConnection*, const gchar* name, gpointer loop) {
  std::fprintf(stderr, "fake-desktop-services: could not own %s\n", name);
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
}

}  // namespace

int main() {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    std::fprintf(stderr, "fake-desktop-services: %s\n", error->message);
    return 1;
  }
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  static const GDBusInterfaceVTable notifications = {on_notifications, nullptr, nullptr, {}};
  static const GDBusInterfaceVTable file_manager = {on_file_manager, nullptr, nullptr, {}};
  // The index into info->interfaces follows the order in kIntrospection, and the handler table has
  // to belong to the same interface.
  g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", info->interfaces[0],
                                    &notifications, nullptr, nullptr, nullptr);
  g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", info->interfaces[1],
                                    &file_manager, nullptr, nullptr, nullptr);
  // Objects first, names after: a caller never finds a name with nothing behind it.
  for (const char* name : {"org.freedesktop.Notifications", "org.freedesktop.FileManager1"})
    g_bus_own_name_on_connection(bus, name, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, on_name,
                                 on_name_lost, loop, nullptr);
  g_main_loop_run(loop);
  // Only on_name_lost quits the loop, so coming back from it is a failure.
  return 1;
}
