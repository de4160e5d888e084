// Captures what the X server shows of one window, for the screenshot tests:
// "x-capture <window id>" writes the window's pixels as a binary PPM to
// stdout. Reads the server's copy, so it sees what was painted on screen,
// not what the page thinks it drew.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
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
