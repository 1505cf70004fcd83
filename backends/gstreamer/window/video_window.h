// The renderer's window: an X11 child window of the owner window, made on a
// display connection of its own so that the toolkit's connection is never
// touched from here. Its id goes to the video sink; this class only makes,
// places, shows and destroys it.
#pragma once

#include <X11/Xlib.h>

#include "platform/dshow.h"

namespace gst_media {

class VideoWindow {
 public:
  VideoWindow() = default;
  // Destroys the window, waits for the server, closes the connection.
  ~VideoWindow();
  VideoWindow(const VideoWindow&) = delete;
  VideoWindow& operator=(const VideoWindow&) = delete;

  // Makes the window a child of owner at the set place (creating it, or moving
  // it from its previous owner). E_FAIL when there is no display,
  // E_INVALIDARG when the owner window does not exist (the window, if any,
  // stays where it was).
  HRESULT SetOwner(Window owner);
  // Hides the window and takes it off its owner, keeping it alive for a sink
  // that still draws into it.
  void Detach();
  // Destroys the window (the sink must no longer draw into it).
  void Destroy();

  // Places the window in the owner's client area, in the pixels of the
  // owner's design, which the window, as its owner, shows at the desktop's
  // scale (backends/x11/desktop_scale.h); E_INVALIDARG for a size that is not
  // positive or a place or size beyond 32767, also once scaled, E_FAIL when
  // the server refuses.
  HRESULT SetPosition(LONG left, LONG top, LONG width, LONG height);
  HRESULT SetVisible(bool visible);

  // The window's id, 0 while there is none.
  Window Handle() const { return window_; }

 private:
  HRESULT Connect();
  HRESULT Check() const;

  Display* display_ = nullptr;
  Window window_ = 0;
  // In the owner's design pixels.
  int left_ = 0;
  int top_ = 0;
  unsigned width_ = 640;
  unsigned height_ = 480;
  bool visible_ = false;
};

}  // namespace gst_media
