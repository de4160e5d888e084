// A window of "another program" for the end-to-end tests: prints
// "ready <window id>" (decimal) once mapped, "key <name> <ms>" for every key it
// receives ("ctrl+" in front while Control is held) and "active <window id>
// <ms>" whenever the window manager's active window changes, the times in
// milliseconds since the epoch, so a test can time what reached the screen.
// With a second argument "grab" it also holds Ctrl+Alt+F7 on the root
// window, as a program with that shortcut of its own would.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

long long now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

unsigned long active_window(Display* d, Atom active) {
  Atom type;
  int format;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  unsigned long w = 0;
  if (XGetWindowProperty(d, DefaultRootWindow(d), active, 0, 1, False, XA_WINDOW, &type, &format,
                         &n, &after, &data) == Success &&
      data != nullptr) {
    if (n == 1 && format == 32) w = *reinterpret_cast<unsigned long*>(data);
    XFree(data);
  }
  return w;
}

}  // namespace

int main(int argc, char** argv) {
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) {
    std::fprintf(stderr, "x-target: no display\n");
    return 1;
  }
  const char* title = argc > 1 ? argv[1] : "ql-target";
  Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 40, 40, 320, 200, 0, 0, 0xffffff);
  XStoreName(d, w, title);
  XSelectInput(d, w, KeyPressMask | StructureNotifyMask);
  XSelectInput(d, DefaultRootWindow(d), PropertyChangeMask);
  if (argc > 2 && std::string(argv[2]) == "grab")
    XGrabKey(d, XKeysymToKeycode(d, XK_F7), ControlMask | Mod1Mask, DefaultRootWindow(d), False,
             GrabModeAsync, GrabModeAsync);
  Atom active = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
  XMapRaised(d, w);
  for (;;) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type == MapNotify && e.xmap.window == w) {
      std::printf("ready %lu\n", w);
    } else if (e.type == KeyPress) {
      KeySym sym = XLookupKeysym(&e.xkey, 0);
      const char* name = XKeysymToString(sym);
      std::string text = name != nullptr ? name : "?";
      if (e.xkey.state & ControlMask) text = "ctrl+" + text;
      std::printf("key %s %lld\n", text.c_str(), now_ms());
    } else if (e.type == PropertyNotify && e.xproperty.atom == active) {
      std::printf("active %lu %lld\n", active_window(d, active), now_ms());
    }
    std::fflush(stdout);
  }
}
