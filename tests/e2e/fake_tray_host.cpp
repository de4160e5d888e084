// A stand-in for the desktop's tray: owns org.kde.StatusNotifierWatcher on
// the session bus and prints "item <bus name> <object path> <pid>" for every
// item that registers. With "click BUS PATH LABEL" it instead clicks the
// menu entry with that label over com.canonical.dbusmenu, as a tray would.
#include <gio/gio.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// GDBus uses this to check calls and property reads before on_call and on_get see them. serve
// registers the first and only interface.
const char* kIntrospection = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

// One entry per registration, the bus name and object path run together, such as
// ":1.42/StatusNotifierItem". on_call adds to it and on_get hands it out as a property.
std::vector<std::string> g_items;

// Handles both register methods. For an item it works out the address, looks up the process,
// prints the line and emits the signal, and only then replies.
void on_call(GDBusConnection* bus, const gchar* sender, const gchar*, const gchar*,
             const gchar* method, GVariant* params, GDBusMethodInvocation* invocation, gpointer) {
  if (std::strcmp(method, "RegisterStatusNotifierItem") == 0) {
    const gchar* service = nullptr;
    g_variant_get(params, "(&s)", &service);
    std::string name = sender, path = "/StatusNotifierItem";
    // The argument may be an object path or a bus name. "/my/item" is taken as a path on the
    // sender's own connection; "org.example.Item" is taken as a name, with the default path kept.
    if (service[0] == '/')
      path = service;
    else
      name = service;
    g_items.push_back(name + path);
    guint32 pid = 0;
    // Asks the bus about the sender, not about the name in the argument, so the pid is that of the
    // process that made the call. If the lookup fails or takes over 2 seconds, the pid is printed
    // as 0 and the item still counts as registered.
    if (GVariant* r = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "GetConnectionUnixProcessID", g_variant_new("(s)", sender), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr)) {
      g_variant_get(r, "(u)", &pid);
      g_variant_unref(r);
    }
    std::printf("item %s %s %u\n", name.c_str(), path.c_str(), pid);
    std::fflush(stdout);
    // No destination is given, so the signal goes to everyone on the bus who listens for it.
    g_dbus_connection_emit_signal(bus, nullptr, "/StatusNotifierWatcher",
                                  "org.kde.StatusNotifierWatcher", "StatusNotifierItemRegistered",
                                  g_variant_new("(s)", (name + path).c_str()), nullptr);
  }
  // Registering a host does nothing but get this empty reply.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* prop,
                 GError**, gpointer) {
  // Says that a tray is present, since a program may choose not to show its item without one.
  if (std::strcmp(prop, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
  if (std::strcmp(prop, "ProtocolVersion") == 0) return g_variant_new_int32(0);
  GVariantBuilder b;
  // The type is given up front, so an empty g_items still makes a valid empty array.
  g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
  for (const auto& i : g_items) g_variant_builder_add(&b, "s", i.c_str());
  return g_variant_builder_end(&b);
}

// Runs as the watcher. GLib calls the first callback once the bus is connected but before it asks
// for the name, so the object exists by the time "ready" is printed.
int serve() {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  static const GDBusInterfaceVTable vtable = {on_call, on_get, nullptr, {}};
  g_bus_own_name(
      G_BUS_TYPE_SESSION, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection* bus, const gchar*, gpointer data) {
        g_dbus_connection_register_object(bus, "/StatusNotifierWatcher",
                                          static_cast<GDBusNodeInfo*>(data)->interfaces[0], &vtable,
                                          nullptr, nullptr, nullptr);
      },
      [](GDBusConnection*, const gchar*, gpointer) {
        std::printf("ready\n");
        std::fflush(stdout);
      },
      [](GDBusConnection*, const gchar*, gpointer) {
        // Reached as well when there is no connection to the session bus at all, so a failed start
        // ends with status 1 instead of hanging.
        std::fprintf(stderr, "fake-tray-host: lost the watcher name\n");
        std::exit(1);
      },
      info, nullptr);
  // Nothing quits this loop: the process runs until it is killed or the callback above exits.
  g_main_loop_run(loop);
  return 0;
}

// Depth-first search of a dbusmenu layout (ia{sv}av) for a label.
int find_label(GVariant* node, const char* label) {
  gint32 id = 0;
  GVariant* props = nullptr;
  GVariant* children = nullptr;
  // The "@" forms give new references to the properties and the children, which are released at
  // the end of the function.
  g_variant_get(node, "(i@a{sv}@av)", &id, &props, &children);
  // Menu ids start at 0 for the root, so "not found" has to be negative.
  int found = -1;
  const gchar* text = nullptr;
  // A node is tested before its children, so of two entries with the same label the one met first
  // wins.
  if (g_variant_lookup(props, "label", "&s", &text) && std::strcmp(text, label) == 0) found = id;
  GVariantIter it;
  g_variant_iter_init(&it, children);
  GVariant* child = nullptr;
  // "v" unpacks each child from its variant as a new reference. It is released after the search,
  // whether or not the label was found, and the loop stops at the first match.
  while (found < 0 && g_variant_iter_next(&it, "v", &child)) {
    found = find_label(child, label);
    g_variant_unref(child);
  }
  g_variant_unref(props);
  g_variant_unref(children);
  return found;
}

// Takes three calls: read the item's Menu property for the path of its menu, fetch the layout to
// turn the label into an id, then send the "clicked" event for that id. Returns the exit status, 1
// if a step before the event fails.
int click(const char* name, const char* path, const char* label) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) return std::fprintf(stderr, "%s\n", error->message), 1;
  GVariant* menu = g_dbus_connection_call_sync(
      bus, name, path, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (menu == nullptr) return std::fprintf(stderr, "Menu: %s\n", error->message), 1;
  GVariant* inner = nullptr;
  // The reply is a tuple around a variant, so the object path has to be unwrapped from it first.
  g_variant_get(menu, "(v)", &inner);
  const std::string menu_path = g_variant_get_string(inner, nullptr);
  const gchar* none[] = {nullptr};
  // Asks for the tree from the root (0) down to any depth (-1). The empty list of names means all
  // properties, among them the labels find_label needs.
  GVariant* layout = g_dbus_connection_call_sync(
      bus, name, menu_path.c_str(), "com.canonical.dbusmenu", "GetLayout",
      g_variant_new("(ii^as)", 0, -1, none), G_VARIANT_TYPE("(u(ia{sv}av))"),
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (layout == nullptr) return std::fprintf(stderr, "GetLayout: %s\n", error->message), 1;
  guint32 revision = 0;
  GVariant* root = nullptr;
  g_variant_get(layout, "(u@(ia{sv}av))", &revision, &root);
  const int id = find_label(root, label);
  if (id < 0) return std::fprintf(stderr, "no menu entry labelled %s\n", label), 1;
  // The event carries a dummy 0 as its data and 0 as its timestamp.
  GVariant* r = g_dbus_connection_call_sync(
      bus, name, menu_path.c_str(), "com.canonical.dbusmenu", "Event",
      g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (r == nullptr) {
    // The program may exit before it answers: that is what "Quit" does.
    std::printf("clicked %d (%s)\n", id, error->message);
    return 0;
  }
  std::printf("clicked %d\n", id);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Five arguments are the program's name, "click" and its three values.
  if (argc == 5 && std::strcmp(argv[1], "click") == 0) return click(argv[2], argv[3], argv[4]);
  if (argc == 1) return serve();
  std::fprintf(stderr, "usage: fake-tray-host | fake-tray-host click BUS PATH LABEL\n");
  // Status 2 marks wrong usage, apart from the 1 of a click or a watcher that failed.
  return 2;
}
