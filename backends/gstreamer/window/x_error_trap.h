// X errors on this backend's own display connections become result codes.
// The handler is process-wide (Xlib has only one): errors on a connection we do
// not watch go on to the handler that was there before ours (FLTK's), so the
// toolkit's own errors are handled as they were; Xlib's default handler, which
// ends the process, is never called.
#pragma once

#include <X11/Xlib.h>

namespace gst_media {

class XErrorTrap {
 public:
  // Catches errors on display from now on. Puts our handler in front of the
  // one installed now (call it after the toolkit has connected).
  static void Watch(Display* display);
  // Stops catching errors on display (before it is closed).
  static void Unwatch(Display* display);
  // Flushes display, waits for the server to process every request, and gives
  // the code of the first error on display since the last call (Success when
  // there was none).
  static int SyncAndTake(Display* display);
};

}  // namespace gst_media
