#include "backends/fltk/toolkit/desktop_identity.h"

#include <FL/Fl_PNG_Image.H>
#include <FL/Fl_Window.H>

#include <cstddef>

// The packaging's icon, drawn at 64 x 64 pixels when the program is built.
extern const unsigned char window_icon_png[];
extern const std::size_t window_icon_png_size;

namespace fltk_vcl {

void SetDesktopIdentity() {
  Fl_Window::default_xclass(kWindowClass);
  const Fl_PNG_Image icon("capture-viewer.png", window_icon_png, static_cast<int>(window_icon_png_size));
  // FLTK keeps a copy of the pixels.
  if (icon.w() > 0 && icon.h() > 0) Fl_Window::default_icon(&icon);
}

}  // namespace fltk_vcl
