#include "backends/fltk/display.h"

#include <FL/Fl.H>
#include <FL/x.H>

#include <string>

#include "platform/vcl.h"

void ConnectDisplay() {
  if (fl_display != nullptr) return;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    const std::string name = XDisplayName(nullptr);
    throw Exception(name.empty() ? "cannot open display: DISPLAY is not set"
                                 : "cannot open display \"" + name + "\"");
  }
  // FLTK takes the connection over and installs its own X error handler.
  fl_open_display(display);
}

bool DisplayConnected() { return fl_display != nullptr; }
