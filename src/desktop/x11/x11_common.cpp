#include "desktop/x11/x11_common.hpp"

#include <X11/Xatom.h>

#include <chrono>
#include <map>
#include <mutex>

namespace ql::desktop::x11 {

namespace {

std::mutex g_trap_mutex;
struct Trap {
  int depth = 0, code = 0;
};
std::map<Display*, Trap> g_traps;  // our displays; guarded by g_trap_mutex
XErrorHandler g_previous = nullptr;
bool g_installed = false;

int on_error(Display* d, XErrorEvent* e) {
  {
    std::lock_guard lock(g_trap_mutex);
    auto it = g_traps.find(d);
    if (it != g_traps.end()) {
      if (it->second.code == 0) it->second.code = e->error_code;
      return 0;
    }
  }
  // Our connections never exit on an error; other connections keep their handler,
  // except for a window or drawable that another client destroyed while a request
  // naming it was in flight. GDK puts its own handler back while one of its traps
  // is pushed, so an error that reaches us here is one no GDK trap covers, and
  // GDK would end the program on it.
  if (e->error_code == BadWindow || e->error_code == BadDrawable) return 0;
  return g_previous ? g_previous(d, e) : 0;
}

std::mutex g_own_mutex;
int g_own_presses = 0;
std::chrono::steady_clock::time_point g_own_until;

}  // namespace

ErrorTrap::ErrorTrap(Display* display) : display_(display) {
  std::lock_guard lock(g_trap_mutex);
  if (!g_installed) {
    g_previous = XSetErrorHandler(on_error);
    g_installed = true;
  }
  auto& t = g_traps[display_];
  if (t.depth++ == 0) t.code = 0;
}

ErrorTrap::~ErrorTrap() {
  XSync(display_, False);
  std::lock_guard lock(g_trap_mutex);
  // The display stays ours: a late error is still swallowed, never fatal.
  --g_traps[display_].depth;
}

int ErrorTrap::sync() {
  XSync(display_, False);
  std::lock_guard lock(g_trap_mutex);
  return g_traps[display_].code;
}

Display* open_display() {
  Display* d = XOpenDisplay(nullptr);
  if (d) ErrorTrap keep(d);  // registers it as ours
  return d;
}

void close_display(Display* d) {
  if (!d) return;
  XCloseDisplay(d);
  std::lock_guard lock(g_trap_mutex);
  g_traps.erase(d);
}

Atom atom(Display* d, const char* name) {
  return XInternAtom(d, name, False);
}

std::optional<std::vector<unsigned long>> window_property(Display* d, Window w, Atom property,
                                                          Atom type) {
  ErrorTrap trap(d);
  Atom actual = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  int rc =
      XGetWindowProperty(d, w, property, 0, 1024, False, type, &actual, &format, &n, &after, &data);
  std::optional<std::vector<unsigned long>> out;
  if (rc == Success && trap.sync() == 0 && data && format == 32) {
    auto* longs = reinterpret_cast<unsigned long*>(data);
    out.emplace(longs, longs + n);
  }
  if (data) XFree(data);
  return out;
}

WindowId active_window(Display* d) {
  Window root = DefaultRootWindow(d);
  if (auto v = window_property(d, root, atom(d, "_NET_ACTIVE_WINDOW"), XA_WINDOW); v && !v->empty())
    return (*v)[0];
  if (window_property(d, root, atom(d, "_NET_SUPPORTING_WM_CHECK"), XA_WINDOW)) return 0;
  // No window manager: the input focus, as a top-level window.
  ErrorTrap trap(d);
  Window focus = None;
  int revert = 0;
  XGetInputFocus(d, &focus, &revert);
  if (focus == None || focus == PointerRoot) return 0;
  for (;;) {
    Window root_ret = None, parent = None, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, focus, &root_ret, &parent, &children, &n)) return 0;
    if (children) XFree(children);
    if (parent == root_ret || parent == None) break;
    focus = parent;
  }
  return trap.sync() == 0 ? focus : 0;
}

void activate_window(Display* d, WindowId w) {
  if (w == 0) return;
  Window root = DefaultRootWindow(d);
  ErrorTrap trap(d);
  if (window_property(d, root, atom(d, "_NET_SUPPORTING_WM_CHECK"), XA_WINDOW)) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = static_cast<Window>(w);
    e.xclient.message_type = atom(d, "_NET_ACTIVE_WINDOW");
    e.xclient.format = 32;
    e.xclient.data.l[0] = 2;  // from a pager: window managers honour it
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  } else {
    XMapRaised(d, static_cast<Window>(w));
    XSetInputFocus(d, static_cast<Window>(w), RevertToParent, CurrentTime);
  }
  trap.sync();
}

void announce_own_presses(int count) {
  std::lock_guard lock(g_own_mutex);
  g_own_presses += count;
  g_own_until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
}

bool take_own_press() {
  std::lock_guard lock(g_own_mutex);
  if (g_own_presses == 0) return false;
  if (std::chrono::steady_clock::now() > g_own_until) {
    g_own_presses = 0;
    return false;
  }
  --g_own_presses;
  return true;
}

}  // namespace ql::desktop::x11
