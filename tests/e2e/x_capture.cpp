// Captures what the X server shows of one window, for the screenshot tests:
// "x-capture <window id>" writes the window's pixels as a binary PPM to
// stdout. Reads the server's copy, so it sees what was painted on screen,
// not what the page thinks it drew. "x-capture <window id> watch <x> <y>
// <width> <height>" captures that part of the window over and over and prints
// "frame <ms since the epoch> <hash>" whenever it changes, every 8 ms at most so the server keeps
// up ("hidden" while the window is not viewable), for benchmarks that time a change from outside.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

int shift_of(unsigned long mask) {
  int s = 0;
  while (mask != 0 && (mask & 1UL) == 0) {
    mask >>= 1;
    ++s;
  }
  return s;
}

unsigned char channel(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  const int s = shift_of(mask);
  const unsigned long max = mask >> s;
  return static_cast<unsigned char>(((pixel & mask) >> s) * 255 / max);
}

long long now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

int ignore_errors(Display*, XErrorEvent*) {
  return 0;
}

// FNV-1a over the image bytes: enough to tell one painted state from another.
std::uint64_t hash_of(const XImage* img) {
  std::uint64_t h = 1469598103934665603ULL;
  const auto* p = reinterpret_cast<const unsigned char*>(img->data);
  const std::size_t n = static_cast<std::size_t>(img->bytes_per_line) * img->height;
  for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ULL;
  return h;
}

int watch(Display* d, Window w, int x, int y, int width, int height) {
  XSetErrorHandler(ignore_errors);
  std::string last;
  for (;;) {
    std::string now = "hidden";
    XWindowAttributes a;
    if (XGetWindowAttributes(d, w, &a) != 0 && a.map_state == IsViewable) {
      const int rx = std::clamp(x, 0, a.width - 1), ry = std::clamp(y, 0, a.height - 1);
      const int rw = std::clamp(width, 1, a.width - rx), rh = std::clamp(height, 1, a.height - ry);
      if (XImage* img = XGetImage(d, w, rx, ry, rw, rh, AllPlanes, ZPixmap)) {
        now = std::to_string(hash_of(img));
        XDestroyImage(img);
      }
    }
    if (now != last) {
      std::printf("frame %lld %s\n", now_ms(), now.c_str());
      std::fflush(stdout);
      last = now;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(8));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: x-capture <window id>\n");
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) {
    std::fprintf(stderr, "x-capture: no display\n");
    return 1;
  }
  const Window w = std::strtoul(argv[1], nullptr, 0);
  if (argc > 6 && std::strcmp(argv[2], "watch") == 0)
    return watch(d, w, std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]),
                 std::atoi(argv[6]));
  XWindowAttributes a;
  if (XGetWindowAttributes(d, w, &a) == 0 || a.map_state != IsViewable) {
    std::fprintf(stderr, "x-capture: window not viewable\n");
    return 1;
  }
  XImage* img = XGetImage(d, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  if (img == nullptr) {
    std::fprintf(stderr, "x-capture: no image\n");
    return 1;
  }
  std::vector<unsigned char> out;
  out.reserve(static_cast<std::size_t>(a.width) * a.height * 3);
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      const unsigned long p = XGetPixel(img, x, y);
      out.push_back(channel(p, img->red_mask));
      out.push_back(channel(p, img->green_mask));
      out.push_back(channel(p, img->blue_mask));
    }
  }
  std::printf("P6\n%d %d\n255\n", a.width, a.height);
  std::fwrite(out.data(), 1, out.size(), stdout);
  XDestroyImage(img);
  XCloseDisplay(d);
  return 0;
}
