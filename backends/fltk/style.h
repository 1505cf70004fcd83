// How the library's colours and fonts look on FLTK.
#pragma once

#include <FL/Enumerations.H>

#include "platform/vcl.h"

// A colour as FLTK draws it. The only system colour in use is the button face,
// (240, 240, 240); any system colour is drawn as it.
Fl_Color MapColor(TColor color);

struct FontChoice {
  Fl_Font face;
  Fl_Fontsize size;  // pixels
};
// The nearest FLTK face for a font name (sans serif unless the name says
// otherwise), at the font's height in pixels.
FontChoice MapFont(const TFont& font);
