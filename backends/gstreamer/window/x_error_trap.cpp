#include "backends/gstreamer/window/x_error_trap.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace gst_media {

namespace {

struct WatchedDisplay {
  Display* display;
  int first_error;
};

std::mutex watch_mutex;
std::vector<WatchedDisplay> watched;          // guarded by watch_mutex
XErrorHandler handler_before_ours = nullptr;  // guarded by watch_mutex
XErrorHandler xlib_default = nullptr;         // guarded by watch_mutex

// Xlib's own handler, which ends the process. Setting none installs it and
// gives back what was there; setting none again gives the default itself.
XErrorHandler XlibDefaultHandler() {
  const XErrorHandler current = XSetErrorHandler(nullptr);
  const XErrorHandler fallback = XSetErrorHandler(current);
  return fallback;
}

int OnXError(Display* display, XErrorEvent* event) {
  XErrorHandler before = nullptr;
  {
    std::lock_guard lock(watch_mutex);
    for (WatchedDisplay& entry : watched) {
      if (entry.display != display) continue;
      if (entry.first_error == Success) entry.first_error = event->error_code;
      return 0;
    }
    before = handler_before_ours;
    // The video sink draws into our window on a connection of its own; when the
    // window goes away under it (its owner was destroyed), that is no reason to
    // end the program, which Xlib's default handler would do.
    if (before == xlib_default) before = nullptr;
  }
  return before != nullptr ? before(display, event) : 0;
}

}  // namespace

void XErrorTrap::Watch(Display* display) {
  std::lock_guard lock(watch_mutex);
  if (xlib_default == nullptr) xlib_default = XlibDefaultHandler();
  // Reinstalled on every watch: a toolkit that connected after us has put its
  // own handler in front, and ours goes back in front of it.
  const XErrorHandler current = XSetErrorHandler(&OnXError);
  if (current != &OnXError) handler_before_ours = current;
  watched.push_back({display, Success});
}

void XErrorTrap::Unwatch(Display* display) {
  std::lock_guard lock(watch_mutex);
  std::erase_if(watched, [display](const WatchedDisplay& entry) { return entry.display == display; });
}

int XErrorTrap::SyncAndTake(Display* display) {
  XSync(display, False);
  std::lock_guard lock(watch_mutex);
  for (WatchedDisplay& entry : watched) {
    if (entry.display == display) return std::exchange(entry.first_error, Success);
  }
  return Success;
}

}  // namespace gst_media
