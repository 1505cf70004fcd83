#include "backends/fltk/toolkit/display.h"

#include <FL/Fl.H>
#include <FL/x.H>

#include <cstdio>
#include <string>

#include "backends/fltk/toolkit/desktop_identity.h"
#include "backends/fltk/toolkit/message_delivery.h"
#include "backends/x11/desktop_scale.h"
#include "platform/vcl.h"

namespace fltk_vcl {

namespace {

// An X error (a window destroyed by another client, say) is reported and the
// program goes on; Xlib's default handler would end it.
int ReportXError(Display* display, XErrorEvent* event) {
  char text[256];
  XGetErrorText(display, event->error_code, text, sizeof text);
  std::fprintf(stderr, "X error: %s (request %d)\n", text, event->request_code);
  return 0;
}

}  // namespace

void ConnectDisplay() {
  if (fl_display != nullptr) return;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    const std::string name = XDisplayName(nullptr);
    throw Exception(name.empty() ? "cannot open display: DISPLAY is not set"
                                 : "cannot open display \"" + name + "\"");
  }
  // FLTK takes the connection over; given one, it installs no X error handler.
  fl_open_display(display);
  XSetErrorHandler(&ReportXError);
  SetDesktopIdentity();
  DeliverPostedMessages();
}

bool DisplayConnected() { return fl_display != nullptr; }

int ScaledLength(int length) { return desktop_scale::Scaled(length, desktop_scale::DesktopScale()); }

}  // namespace fltk_vcl
