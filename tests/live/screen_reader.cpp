/*
 * Reads a pixel by translating the window's point to root coordinates and fetching a 1 x 1 image
 * of the root there, which is why overlapping windows show up in the result.
 */
#include "tests/live/screen_reader.h"

#include <FL/x.H>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// Scales one channel to 0..255: with mask 0xF800 both shift by 11, the mask becomes 31, and a
// value of 16 gives 131. A zero mask would never leave the loop, so it returns first.
int Channel(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  while ((mask & 1) == 0) {
    mask >>= 1;
    pixel >>= 1;
  }
  return static_cast<int>((pixel & mask) * 255 / mask);
}

}  // namespace

ScreenReader::ScreenReader() : display_(XOpenDisplay(nullptr)) {}

ScreenReader::~ScreenReader() {
  if (display_ != nullptr) XCloseDisplay(display_);
}

std::array<int, 3> ScreenReader::Pixel(unsigned long window, int x, int y) const {
  if (display_ == nullptr || window == 0) return {-1, -1, -1};
  const Window root = DefaultRootWindow(display_);
  int root_x = 0;
  int root_y = 0;
  Window child = 0;
  if (!XTranslateCoordinates(display_, window, root, x, y, &root_x, &root_y, &child)) return {-1, -1, -1};
  XImage* image = XGetImage(display_, root, root_x, root_y, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) return {-1, -1, -1};
  const unsigned long pixel = XGetPixel(image, 0, 0);
  const std::array<int, 3> rgb = {Channel(pixel, image->red_mask), Channel(pixel, image->green_mask),
                                  Channel(pixel, image->blue_mask)};
  XDestroyImage(image);
  return rgb;
}

void SyncToolkitConnection() {
  if (fl_display != nullptr) XSync(fl_display, False);
}
