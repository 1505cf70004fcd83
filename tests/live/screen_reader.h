// What the X server shows: a connection of its own to the display named by
// DISPLAY, for reading back single pixels of a window.
#pragma once

#include <array>

struct _XDisplay;  // Xlib's Display; its macros would clash with the window's names

class ScreenReader {
 public:
  ScreenReader();
  ~ScreenReader();
  ScreenReader(const ScreenReader&) = delete;
  ScreenReader& operator=(const ScreenReader&) = delete;

  // Red, green and blue at a point of the window, as the screen shows it (what
  // covers the window included); all -1 when it cannot be read.
  std::array<int, 3> Pixel(unsigned long window, int x, int y) const;

 private:
  _XDisplay* display_ = nullptr;
};

// Waits until the X server has carried out everything the toolkit's own
// connection sent it (the window's drawing).
void SyncToolkitConnection();
