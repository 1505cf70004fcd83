#include "backends/gstreamer/window/video_window.h"

#include <cmath>

#include "backends/gstreamer/window/x_error_trap.h"
#include "backends/x11/desktop_scale.h"

namespace gst_media {

namespace {

// A length of the owner's design in the server's pixels: the owner's window
// draws its design at the desktop's scale, and the picture goes with it.
int Scaled(long length) {
  return desktop_scale::Scaled(static_cast<int>(length), desktop_scale::DesktopScale());
}

}  // namespace

VideoWindow::~VideoWindow() {
  Destroy();
  if (display_ != nullptr) {
    XErrorTrap::Unwatch(display_);
    XCloseDisplay(display_);
  }
}

HRESULT VideoWindow::Connect() {
  if (display_ != nullptr) return S_OK;
  display_ = XOpenDisplay(nullptr);
  if (display_ == nullptr) return E_FAIL;
  XErrorTrap::Watch(display_);
  return S_OK;
}

HRESULT VideoWindow::Check() const { return XErrorTrap::SyncAndTake(display_) == Success ? S_OK : E_FAIL; }

HRESULT VideoWindow::SetOwner(Window owner) {
  if (FAILED(Connect())) return E_FAIL;
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display_, owner, &attributes) || FAILED(Check())) return E_INVALIDARG;

  if (window_ == 0) {
    const int screen = DefaultScreen(display_);
    // No input is selected: the owner gets the clicks, and the sink may select
    // what it needs without a clash.
    const Window created =
        XCreateSimpleWindow(display_, owner, Scaled(left_), Scaled(top_), Scaled(width_), Scaled(height_), 0,
                            BlackPixel(display_, screen), BlackPixel(display_, screen));
    if (FAILED(Check())) return E_INVALIDARG;
    window_ = created;
  } else {
    XReparentWindow(display_, window_, owner, Scaled(left_), Scaled(top_));
    if (FAILED(Check())) return E_INVALIDARG;
  }
  if (visible_) XMapWindow(display_, window_);
  return Check();
}

void VideoWindow::Detach() {
  if (window_ == 0) return;
  XUnmapWindow(display_, window_);
  XReparentWindow(display_, window_, DefaultRootWindow(display_), 0, 0);
  Check();
}

void VideoWindow::Destroy() {
  if (window_ == 0) return;
  XDestroyWindow(display_, window_);
  window_ = 0;
  Check();
}

HRESULT VideoWindow::SetPosition(LONG left, LONG top, LONG width, LONG height) {
  // The protocol carries positions and sizes in 16 bits.
  constexpr LONG kLimit = 32767;
  if (width <= 0 || height <= 0 || width > kLimit || height > kLimit || left < -kLimit || left > kLimit ||
      top < -kLimit || top > kLimit) {
    return E_INVALIDARG;
  }
  // The same limits once scaled, in the server's pixels.
  const double scale = desktop_scale::DesktopScale();
  if (std::abs(static_cast<double>(left) * scale) > kLimit ||
      std::abs(static_cast<double>(top) * scale) > kLimit || static_cast<double>(width) * scale > kLimit ||
      static_cast<double>(height) * scale > kLimit) {
    return E_INVALIDARG;
  }
  left_ = left;
  top_ = top;
  width_ = static_cast<unsigned>(width);
  height_ = static_cast<unsigned>(height);
  if (window_ == 0) return S_OK;
  XMoveResizeWindow(display_, window_, Scaled(left_), Scaled(top_), Scaled(width_), Scaled(height_));
  return Check();
}

HRESULT VideoWindow::SetVisible(bool visible) {
  visible_ = visible;
  if (window_ == 0) return S_OK;
  if (visible) {
    XMapWindow(display_, window_);
  } else {
    XUnmapWindow(display_, window_);
  }
  return Check();
}

}  // namespace gst_media
