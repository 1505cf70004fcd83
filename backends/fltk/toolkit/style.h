// How the library's colours and fonts look on FLTK.
#pragma once

#include <FL/Enumerations.H>

#include <string_view>

#include "platform/vcl.h"

namespace fltk_vcl {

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

// A face that has Hangul as well as Latin letters (NanumGothic, from
// fonts-nanum). FLTK draws a text in one face with no fallback for missing
// glyphs, so texts that may be Korean are drawn in it.
Fl_Font HangulFace();
// face where it can draw the text (Latin, Greek and Cyrillic letters), the
// Hangul face for anything beyond them.
Fl_Font FaceFor(std::string_view text, Fl_Font face);

}  // namespace fltk_vcl
