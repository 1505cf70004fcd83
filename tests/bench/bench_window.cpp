/*
 * Runs the real main form inside a benchmark and checks what reaches the screen. The application
 * is initialized before the form is created and shown, and pumping the event loop then lets the
 * window draw. The picture check uses a separate X connection, so it cannot see drawing requests
 * still buffered on FLTK's own connection; syncing that one first settles them.
 */
#include "tests/bench/bench_window.h"
// X11 after the window's header: its macros would clash with the button names.
#include <FL/Fl.H>
#include <FL/x.H>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>

namespace {

// The middle of the virtual camera's red marker at 640 x 480, in the pane.
constexpr int kMarkerX = 80;
constexpr int kMarkerY = 80;

int Channel(unsigned long pixel, unsigned long mask) {
  // With an empty mask the loop below would never end.
  if (mask == 0) return 0;
  while ((mask & 1) == 0) {
    mask >>= 1;
    pixel >>= 1;
  }
  // Scales a channel of any width to 0..255: with five bits, 31 gives 255 and 16 gives 131.
  return static_cast<int>((pixel & mask) * 255 / mask);
}

}  // namespace

BenchWindow::BenchWindow() : application_(std::make_unique<QuietApplication>()) {
  application_->Initialize();
  application_->CreateForm(Form1);
  form_ = Form1;
  form_->Show();
  screen_ = XOpenDisplay(nullptr);
  Pump(std::chrono::milliseconds(50));
}

BenchWindow::~BenchWindow() {
  if (form_->Showing()) form_->Close();
  Pump(std::chrono::milliseconds(5));
  // This destroys the form too, so the global pointer to it is cleared next.
  application_.reset();
  Form1 = nullptr;
  if (screen_ != nullptr) XCloseDisplay(screen_);
}

void BenchWindow::Click(TButton* button) {
  button->Click();
  form_->UpdatePeers();
}

void BenchWindow::Pump(std::chrono::microseconds duration) {
  const auto end = std::chrono::steady_clock::now() + duration;
  do {
    const std::chrono::duration<double> left = end - std::chrono::steady_clock::now();
    // The wait can return early on an event, hence the loop; the clamp covers a deadline that has
    // just passed.
    Fl::wait(std::max(0.0, left.count()));
  } while (std::chrono::steady_clock::now() < end);
}

void BenchWindow::Sync() { XSync(fl_display, False); }

bool BenchWindow::HasFrame() {
  LONG size = 0;
  return form_->SampleGrabber != nullptr && form_->SampleGrabber->GetCurrentBuffer(&size, nullptr) == S_OK &&
         size > 0;
}

bool BenchWindow::PaneShowsPicture() {
  if (screen_ == nullptr || form_->Handle() == 0) return false;
  const Window root = DefaultRootWindow(screen_);
  int x = 0;
  int y = 0;
  Window child = 0;
  if (!XTranslateCoordinates(screen_, static_cast<Window>(form_->Handle()), root, kMarkerX, kMarkerY, &x, &y,
                             &child)) {
    return false;
  }
  // Reads the root window, so anything covering the pane is what gets sampled.
  XImage* image = XGetImage(screen_, root, x, y, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) return false;
  const unsigned long pixel = XGetPixel(image, 0, 0);
  const int red = Channel(pixel, image->red_mask);
  const int green = Channel(pixel, image->green_mask);
  const int blue = Channel(pixel, image->blue_mask);
  XDestroyImage(image);
  return red > 180 && green < 80 && blue < 80;
}
