/*
 * Reads and moves window focus, fakes key strokes through XTest, watches raw key events through
 * XInput2 and grabs global shortcuts. Injection and monitor meet in a shared press counter: a
 * session announces its presses before faking them, and the monitor takes one off for a press from
 * the XTEST device, so a listener can tell them from the user's. The monitor and the hotkeys each
 * run a thread that drains Xlib's queue, then polls for up to 100 ms before it looks at its stop
 * flag again. Two threads share the hotkey connection, which is why init_threads has to come
 * first.
 */
#include "desktop/x11/x11_desktop.hpp"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>
#include <poll.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>

#include "desktop/x11/x11_common.hpp"

namespace ql::desktop::x11 {

void init_threads() {
  // Concurrent callers wait here until the first one has finished, so none goes on to Xlib before
  // its locking is set up.
  static std::once_flag once;
  std::call_once(once, [] { XInitThreads(); });
}

namespace {

// ---- focus ---------------------------------------------------------------

class X11Focus : public Focus {
 public:
  // A failed connection leaves d_ null; the methods then report no window or no area, and activate
  // does nothing.
  X11Focus() : d_(open_display()) {}
  ~X11Focus() override { close_display(d_); }

  WindowId active_window() override {
    if (!d_) return 0;
    std::lock_guard lock(mutex_);
    // The qualified name is needed, since inside this class the plain one finds the member and
    // hides the helper.
    return x11::active_window(d_);
  }

  bool is_own(WindowId w) override {
    if (!d_ || w == 0) return false;
    std::lock_guard lock(mutex_);
    // Ownership rests on the process id that the window's client put in _NET_WM_PID. A window
    // without the property, or one already destroyed, yields no value and counts as not ours.
    auto pid = window_property(d_, static_cast<Window>(w), atom(d_, "_NET_WM_PID"), XA_CARDINAL);
    return pid && !pid->empty() && static_cast<pid_t>((*pid)[0]) == getpid();
  }

  void activate(WindowId w) override {
    if (!d_) return;
    std::lock_guard lock(mutex_);
    activate_window(d_, w);
  }

  // Starts from the whole screen, narrows it to the monitor under the pointer, then to the part of
  // that inside the work area. The traps in window_property nest in this one and keep its first
  // error, so the sync at the end discards the result for an X error at any step.
  std::optional<Rect> pointer_work_area() override {
    if (!d_) return std::nullopt;
    std::lock_guard lock(mutex_);
    ErrorTrap trap(d_);
    Window root = DefaultRootWindow(d_);
    Window r, child;
    int px = 0, py = 0, wx, wy;
    unsigned mask;
    XQueryPointer(d_, root, &r, &child, &px, &py, &wx, &wy, &mask);
    // Stays in force when no monitor contains the pointer or the monitor list cannot be had.
    Rect area{0, 0, DisplayWidth(d_, DefaultScreen(d_)), DisplayHeight(d_, DefaultScreen(d_))};
    int n = 0;
    if (XRRMonitorInfo* m = XRRGetMonitors(d_, root, True, &n)) {
      for (int i = 0; i < n; ++i) {
        // The right and bottom edges are exclusive, so monitors side by side do not overlap: with
        // two of width 1920, a pointer at x = 1920 is on the second.
        if (px >= m[i].x && px < m[i].x + m[i].width && py >= m[i].y && py < m[i].y + m[i].height) {
          area = {m[i].x, m[i].y, m[i].width, m[i].height};
          break;
        }
      }
      XRRFreeMonitors(m);
    }
    // Panels and docks: the window manager's work area of the first desktop.
    if (auto wa = window_property(d_, root, atom(d_, "_NET_WORKAREA"), XA_CARDINAL);
        wa && wa->size() >= 4) {
      // Intersects the two rectangles through their corners. A monitor {1920, 0, 1920, 1080} and a
      // work area {0, 27, 3840, 1053} give corners (1920, 27) and (3840, 1080), so the result is
      // {1920, 27, 1920, 1053}.
      int x0 = std::max<int>(area.x, static_cast<int>((*wa)[0]));
      int y0 = std::max<int>(area.y, static_cast<int>((*wa)[1]));
      int x1 = std::min<int>(area.x + area.width, static_cast<int>((*wa)[0] + (*wa)[2]));
      int y1 = std::min<int>(area.y + area.height, static_cast<int>((*wa)[1] + (*wa)[3]));
      // A work area that misses this monitor would give an empty or negative size; the monitor's
      // full area is kept instead.
      if (x1 > x0 && y1 > y0) area = {x0, y0, x1 - x0, y1 - y0};
    }
    if (trap.sync() != 0) return std::nullopt;
    return area;
  }

 private:
  std::mutex mutex_;
  Display* d_;
};

// ---- key injection -------------------------------------------------------

KeySym keysym_of(Key k) {
  // Shift, Alt and Control stand for their left-hand key here; send() picks the other side for a
  // release when that is the one held.
  switch (k) {
    case Key::Shift:
      return XK_Shift_L;
    case Key::Alt:
      return XK_Alt_L;
    case Key::SuperL:
      return XK_Super_L;
    case Key::SuperR:
      return XK_Super_R;
    case Key::Control:
      return XK_Control_L;
    case Key::Backspace:
      return XK_BackSpace;
    case Key::V:
      return XK_v;
  }
  return NoSymbol;
}

bool key_down(const char keys[32], KeyCode code) {
  // The server's key map is 256 bits, one for each keycode: code 50 is bit 2 of byte 6. Code 0
  // means the keysym is on no key, so it never counts as down.
  return code != 0 && (keys[code / 8] & (1 << (code % 8)));
}

class X11KeySession : public KeySession {
 public:
  // Takes over the connection and closes it at the end. The methods use it unchecked, so it must
  // be open.
  explicit X11KeySession(Display* d) : d_(d) {}
  ~X11KeySession() override { close_display(d_); }

  WindowId active_window() override { return x11::active_window(d_); }
  void activate(WindowId w) override { activate_window(d_, w); }

  bool exists(WindowId w) override {
    // The window may be gone by now; the trap turns the resulting BadWindow into a plain false.
    ErrorTrap trap(d_);
    XWindowAttributes attributes;
    Status ok = XGetWindowAttributes(d_, static_cast<Window>(w), &attributes);
    return trap.sync() == 0 && ok != 0;
  }

  // Besides answering, this refreshes held_shift_, which send() consults for releases. Call it
  // before sending a release of Shift or Alt, or the side recorded may be stale.
  HeldKeys held() override {
    char keys[32] = {};
    XQueryKeymap(d_, keys);
    auto down = [&](KeySym a, KeySym b) {
      return key_down(keys, XKeysymToKeycode(d_, a)) ||
             (b != NoSymbol && key_down(keys, XKeysymToKeycode(d_, b)));
    };
    // The result merges left and right for Shift and Alt, so the exact keysyms are kept here. With
    // just the right Shift down, the first flag is true and the list is {XK_Shift_R}.
    held_shift_.clear();
    for (KeySym s : {XK_Shift_L, XK_Shift_R, XK_Alt_L, XK_Alt_R, XK_Super_L, XK_Super_R})
      if (down(s, NoSymbol)) held_shift_.push_back(s);
    return {down(XK_Shift_L, XK_Shift_R), down(XK_Alt_L, XK_Alt_R), down(XK_Super_L, NoSymbol),
            down(XK_Super_R, NoSymbol)};
  }

  void send(const std::vector<KeyStroke>& strokes) override {
    ErrorTrap trap(d_);
    int presses = 0;
    for (const auto& s : strokes) presses += s.down;
    // Announced before the first event leaves: the monitor reads on its own connection and thread,
    // and a press it saw ahead of the count would pass for the user's. Releases are left out
    // because the monitor does not look them up.
    announce_own_presses(presses);
    for (const auto& s : strokes) {
      // A released modifier goes up on whichever side is down.
      std::vector<KeySym> syms;
      // With XK_Shift_R recorded, a Shift release goes to the right key; releasing the left one
      // would leave Shift active. If both sides are recorded, both go up. Super has separate left
      // and right keys, so it needs no such search.
      if (!s.down && (s.key == Key::Shift || s.key == Key::Alt)) {
        for (KeySym h : held_shift_)
          if ((s.key == Key::Shift) == (h == XK_Shift_L || h == XK_Shift_R) &&
              (h != XK_Super_L && h != XK_Super_R))
            syms.push_back(h);
      }
      // Presses, other keys and releases with no recorded side use the fixed keysym.
      if (syms.empty()) syms.push_back(keysym_of(s.key));
      for (KeySym sym : syms) {
        KeyCode code = XKeysymToKeycode(d_, sym);
        if (code) XTestFakeKeyEvent(d_, code, s.down ? True : False, CurrentTime);
      }
    }
    // The round trip means the server has processed the faked events when this returns.
    trap.sync();
  }

 private:
  Display* d_;
  std::vector<KeySym> held_shift_;
};

class X11KeyInjector : public KeyInjector {
 public:
  // Returns null without a display or the XTEST extension. On success the session owns the
  // connection, so it is closed here just on the failing path.
  std::unique_ptr<KeySession> session() override {
    Display* d = open_display();
    if (!d) return nullptr;
    int ev, err, major, minor;
    if (!XTestQueryExtension(d, &ev, &err, &major, &minor)) {
      close_display(d);
      return nullptr;
    }
    return std::make_unique<X11KeySession>(d);
  }
};

// ---- keyboard monitor ------------------------------------------------------

bool is_modifier(xkb_keysym_t s) {
  // The lock keys and level shifts belong here too, so that pressing one is not reported as
  // Kind::Other, the kind that can carry text.
  switch (s) {
    case XKB_KEY_Shift_L:
    case XKB_KEY_Shift_R:
    case XKB_KEY_Control_L:
    case XKB_KEY_Control_R:
    case XKB_KEY_Alt_L:
    case XKB_KEY_Alt_R:
    case XKB_KEY_Meta_L:
    case XKB_KEY_Meta_R:
    case XKB_KEY_Super_L:
    case XKB_KEY_Super_R:
    case XKB_KEY_Hyper_L:
    case XKB_KEY_Hyper_R:
    case XKB_KEY_Caps_Lock:
    case XKB_KEY_Shift_Lock:
    case XKB_KEY_Num_Lock:
    case XKB_KEY_ISO_Level3_Shift:
    case XKB_KEY_ISO_Level5_Shift:
    case XKB_KEY_Mode_switch:
      return true;
    default:
      return false;
  }
}

class X11KeyboardMonitor : public KeyboardMonitor {
 public:
  ~X11KeyboardMonitor() override {
    // The thread sees the flag after its current poll and frees what start() handed it; joining
    // first keeps this object alive for as long as run() uses it.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

  // Returns true once the thread is running, and on failure closes whatever was opened. Call it
  // once per object: assigning to a std::thread that is still joinable ends the program.
  bool start(std::function<void(const KeyEvent&)> on_press) override {
    Display* d = open_display();
    if (!d) return false;
    // 2.2: a 2.0 client gets no raw events while a grab is active (our own
    // shortcut's included), and the releases it misses leave modifiers held.
    int opcode, ev, err, major = 2, minor = 2;
    if (!XQueryExtension(d, "XInputExtension", &opcode, &ev, &err) ||
        XIQueryVersion(d, &major, &minor) != Success) {
      close_display(d);
      return false;
    }
    // xkbcommon reads the keyboard over xcb, so a second connection serves to fetch the keymap and
    // state and is closed before the thread starts.
    xcb_connection_t* xcb = xcb_connect(nullptr, nullptr);
    xkb_context* ctx = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    std::int32_t device = -1;
    // xcb_connect returns an object even when it fails, so the error has to be asked for, and the
    // disconnect below is due in both cases.
    if (!xcb_connection_has_error(xcb) &&
        xkb_x11_setup_xkb_extension(
            xcb, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
            XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr))
      device = xkb_x11_get_core_keyboard_device_id(xcb);
    xkb_keymap* keymap = device >= 0 && ctx ? xkb_x11_keymap_new_from_device(
                                                  ctx, xcb, device, XKB_KEYMAP_COMPILE_NO_FLAGS)
                                            : nullptr;
    // Taken from the device rather than started empty, so a modifier held or a lock switched on
    // before the start is already counted.
    xkb_state* state = keymap ? xkb_x11_state_new_from_device(keymap, xcb, device) : nullptr;
    xcb_disconnect(xcb);
    if (!state) {
      if (keymap) xkb_keymap_unref(keymap);
      if (ctx) xkb_context_unref(ctx);
      close_display(d);
      return false;
    }
    unsigned char mask_bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(mask_bits, XI_RawKeyPress);
    XISetMask(mask_bits, XI_RawKeyRelease);
    // Events of a master device name the physical or virtual keyboard behind them in sourceid,
    // which run() compares with the XTEST device.
    XIEventMask mask{XIAllMasterDevices, sizeof(mask_bits), mask_bits};
    XISelectEvents(d, DefaultRootWindow(d), &mask, 1);
    XFlush(d);
    int xtest = xtest_device(d);
    // From here the thread owns the connection and the xkb objects, and releases them when run()
    // returns.
    thread_ = std::thread([this, d, opcode, ctx, keymap, state, xtest, cb = std::move(on_press)] {
      run(d, opcode, state, xtest, cb);
      xkb_state_unref(state);
      xkb_keymap_unref(keymap);
      xkb_context_unref(ctx);
      close_display(d);
    });
    return true;
  }

 private:
  // Returns the last slave keyboard with XTEST in its name, or -1, which matches no source, so
  // that no press is then taken as ours.
  static int xtest_device(Display* d) {
    int n = 0, id = -1;
    XIDeviceInfo* info = XIQueryDevice(d, XIAllDevices, &n);
    for (int i = 0; i < n; ++i)
      if (info[i].use == XISlaveKeyboard && std::strstr(info[i].name, "XTEST"))
        id = info[i].deviceid;
    if (info) XIFreeDeviceInfo(info);
    return id;
  }

  void run(Display* d, int opcode, xkb_state* state, int xtest,
           const std::function<void(const KeyEvent&)>& cb) {
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    while (!stop_) {
      // Drained before polling, because Xlib may already have read events into its own queue, and
      // the socket would not wake poll for those.
      while (XPending(d)) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.xcookie.type != GenericEvent || e.xcookie.extension != opcode) continue;
        if (!XGetEventData(d, &e.xcookie)) continue;
        auto* raw = static_cast<XIRawEvent*>(e.xcookie.data);
        auto code = static_cast<xkb_keycode_t>(raw->detail);
        if (e.xcookie.evtype == XI_RawKeyPress) {
          // The source is tested first so that a key the user presses does not use up an announced
          // press.
          bool ours = raw->sourceid == xtest && take_own_press();
          KeyEvent k;
          // Looked up before the state takes in this press, so the key is read under the modifiers
          // held until then. Raw events carry a keycode and no symbol, hence our own xkb state.
          xkb_keysym_t sym = xkb_state_key_get_one_sym(state, code);
          k.ours = ours;
          k.kind = is_modifier(sym)           ? KeyEvent::Kind::Modifier
                   : sym == XKB_KEY_BackSpace ? KeyEvent::Kind::Backspace
                                              : KeyEvent::Kind::Other;
          // The call returns -1 when the keymap has no such modifier; comparing with 0 makes that
          // count as not held.
          k.ctrl =
              xkb_state_mod_name_is_active(state, XKB_MOD_NAME_CTRL, XKB_STATE_MODS_EFFECTIVE) > 0;
          k.alt =
              xkb_state_mod_name_is_active(state, XKB_MOD_NAME_ALT, XKB_STATE_MODS_EFFECTIVE) > 0;
          if (k.kind == KeyEvent::Kind::Other) {
            // Zero means the key produces no character. With Control held the result can be a
            // control character, so Ctrl+C gives U+0003 and not an empty text.
            char32_t c = xkb_state_key_get_utf32(state, code);
            if (c) k.text.push_back(c);
          }
          k.window = active_window(d);
          xkb_state_update_key(state, code, XKB_KEY_DOWN);
          // Runs on the monitor thread; while it works, no further events are read.
          cb(k);
        } else {
          // Releases are not reported, but the state needs them: without this, a Shift once
          // pressed would apply to later keys.
          xkb_state_update_key(state, code, XKB_KEY_UP);
        }
        XFreeEventData(d, &e.xcookie);
      }
      poll(&p, 1, 100);
    }
  }

  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// ---- hotkeys ---------------------------------------------------------------

KeySym keysym_for(const std::string& key) {
  // Letters map to the lower-case keysym, "C" to XK_a + 2, as Shift is stated in the modifiers. A
  // lone "F" is caught here, and "F5" goes on to become XK_F1 + 4.
  if (key.size() == 1 && key[0] >= 'A' && key[0] <= 'Z') return XK_a + (key[0] - 'A');
  if (key.size() == 1 && key[0] >= '0' && key[0] <= '9') return XK_0 + (key[0] - '0');
  if (key.size() >= 2 && key[0] == 'F') return XK_F1 + (std::stoi(key.substr(1)) - 1);
  static const std::pair<const char*, KeySym> named[] = {{"Space", XK_space},
                                                         {"Enter", XK_Return},
                                                         {"Tab", XK_Tab},
                                                         {"Escape", XK_Escape},
                                                         {"Backspace", XK_BackSpace},
                                                         {"Delete", XK_Delete},
                                                         {"Insert", XK_Insert},
                                                         {"Home", XK_Home},
                                                         {"End", XK_End},
                                                         {"PageUp", XK_Prior},
                                                         {"PageDown", XK_Next},
                                                         {"Up", XK_Up},
                                                         {"Down", XK_Down},
                                                         {"Left", XK_Left},
                                                         {"Right", XK_Right},
                                                         {"Backquote", XK_grave},
                                                         {"Slash", XK_slash},
                                                         {"Period", XK_period},
                                                         {"Comma", XK_comma},
                                                         {"Semicolon", XK_semicolon},
                                                         {"Quote", XK_apostrophe},
                                                         {"BracketLeft", XK_bracketleft},
                                                         {"BracketRight", XK_bracketright},
                                                         {"Backslash", XK_backslash},
                                                         {"Minus", XK_minus},
                                                         {"Equal", XK_equal}};
  // Names must match exactly, case included. An unknown one gives NoSymbol, which add() reports as
  // a key not on this keyboard.
  for (const auto& [n, s] : named)
    if (key == n) return s;
  return NoSymbol;
}

// Control and Shift give ControlMask | ShiftMask, 4 | 1 = 5. run() masks event states down to
// these same four bits, so a modifier added here must be added there.
unsigned x_modifiers(unsigned m) {
  unsigned out = 0;
  if (m & Accelerator::Control) out |= ControlMask;
  if (m & Accelerator::Alt) out |= Mod1Mask;
  if (m & Accelerator::Shift) out |= ShiftMask;
  if (m & Accelerator::Super) out |= Mod4Mask;
  return out;
}

class X11Hotkeys : public Hotkeys {
 public:
  explicit X11Hotkeys(MainLoop* loop) : loop_(loop), d_(open_display()) {
    // Started in the body, when the members declared after d_ exist; run() uses them at once.
    if (d_) thread_ = std::thread([this] { run(); });
  }
  ~X11Hotkeys() override {
    // The thread must be gone before the connection it reads from is closed.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    close_display(d_);
  }

  void set_handler(std::function<void(const Accelerator&, bool)> handler) override {
    // Applies from the next event on; a task already posted keeps the handler it copied.
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
  }

  // Returns nothing on success, else the reason as text.
  std::optional<std::string> add(const Accelerator& a) override {
    if (!d_) return "no connection to the display";
    KeySym sym = keysym_for(a.key);
    KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(d_, sym);
    if (!code) return "the key " + a.key + " is not on this keyboard";
    std::lock_guard lock(mutex_);
    ErrorTrap trap(d_);
    Window root = DefaultRootWindow(d_);
    unsigned mods = x_modifiers(a.modifiers);
    // Caps Lock and Num Lock must not keep the shortcut from firing.
    for (unsigned extra :
         {0u, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)})
      XGrabKey(d_, code, mods | extra, root, False, GrabModeAsync, GrabModeAsync);
    // XGrabKey has no reply, so a refusal shows up after this round trip. The code is kept before
    // the clean-up below.
    int error = trap.sync();
    if (error == 0) {
      grabs_.push_back({code, mods, a});
      return std::nullopt;
    }
    // Some of the four grabs may have succeeded; left in place, they would take the key from other
    // programs with no entry in grabs_ to answer it.
    for (unsigned extra :
         {0u, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)})
      XUngrabKey(d_, code, mods | extra, root);
    trap.sync();
    if (error == BadAccess) return "the key combination is already taken by another program";
    return "the display refused it (X error " + std::to_string(error) + ")";
  }

  void remove(const Accelerator& a) override {
    if (!d_) return;
    std::lock_guard lock(mutex_);
    ErrorTrap trap(d_);
    Window root = DefaultRootWindow(d_);
    for (auto it = grabs_.begin(); it != grabs_.end();) {
      // Drops each entry equal to `a`, so an accelerator added twice is gone after one call; an
      // unknown one changes nothing.
      if (it->accelerator == a) {
        for (unsigned extra :
             {0u, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)})
          XUngrabKey(d_, it->code, it->mods | extra, root);
        it = grabs_.erase(it);
      } else {
        ++it;
      }
    }
    trap.sync();
  }

 private:
  struct Grab {
    KeyCode code;
    unsigned mods;
    Accelerator accelerator;
  };

  void run() {
    pollfd p{ConnectionNumber(d_), POLLIN, 0};
    while (!stop_) {
      while (XPending(d_)) {
        XEvent e;
        XNextEvent(d_, &e);
        if (e.type != KeyPress && e.type != KeyRelease) continue;
        // Removes Caps Lock and Num Lock: Ctrl+Shift with Num Lock arrives as 4 | 1 | 16 = 21 and
        // becomes 5, the value stored in the grab.
        unsigned mods = e.xkey.state & (ControlMask | Mod1Mask | ShiftMask | Mod4Mask);
        std::optional<Accelerator> hit;
        std::function<void(const Accelerator&, bool)> handler;
        {
          // Held for the lookup and the copy of the handler only. The handler runs unlocked, so it
          // may itself call add(), remove() or set_handler().
          std::lock_guard lock(mutex_);
          for (const auto& g : grabs_)
            if (g.code == e.xkey.keycode && g.mods == mods) hit = g.accelerator;
          handler = handler_;
        }
        if (!hit || !handler) continue;
        bool press = e.type == KeyPress;
        auto task = [handler, a = *hit, press] { handler(a, press); };
        if (loop_)
          loop_->post(task);
        else
          task();
      }
      poll(&p, 1, 100);
    }
  }

  // Not owned. When null, handlers run on the hotkey thread; otherwise it must outlive that
  // thread, which posts to it.
  MainLoop* loop_;
  Display* d_;
  std::mutex mutex_;
  std::vector<Grab> grabs_;
  std::function<void(const Accelerator&, bool)> handler_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace

std::unique_ptr<Focus> make_focus() {
  return std::make_unique<X11Focus>();
}
std::unique_ptr<KeyInjector> make_key_injector() {
  return std::make_unique<X11KeyInjector>();
}
std::unique_ptr<KeyboardMonitor> make_keyboard_monitor() {
  return std::make_unique<X11KeyboardMonitor>();
}
std::unique_ptr<Hotkeys> make_hotkeys(MainLoop* main_loop) {
  return std::make_unique<X11Hotkeys>(main_loop);
}

}  // namespace ql::desktop::x11
