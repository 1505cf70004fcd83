#include "backends/fltk/toolkit/style.h"

#include <FL/Fl.H>

#include <algorithm>
#include <array>
#include <string_view>

namespace fltk_vcl {

namespace {

constexpr TColor kSystemColorFlag = 0xFF000000;

struct FaceName {
  std::string_view name;
  Fl_Font face;
};

// The fonts of the Windows desktop that have a near FLTK face other than sans.
constexpr std::array kSerifAndFixedFaces = {
    FaceName{"Times New Roman", FL_TIMES}, FaceName{"Times", FL_TIMES},
    FaceName{"Courier New", FL_COURIER},   FaceName{"Courier", FL_COURIER},
    FaceName{"Fixedsys", FL_COURIER},      FaceName{"Lucida Console", FL_COURIER},
};

constexpr Fl_Fontsize kDefaultFontSize = 11;
constexpr Fl_Fontsize kLargestFontSize = 200;

}  // namespace

Fl_Color MapColor(TColor color) {
  if ((color & kSystemColorFlag) == kSystemColorFlag) return fl_rgb_color(240, 240, 240);
  const auto red = static_cast<uchar>(color & 0xFF);
  const auto green = static_cast<uchar>((color >> 8) & 0xFF);
  const auto blue = static_cast<uchar>((color >> 16) & 0xFF);
  return fl_rgb_color(red, green, blue);
}

FontChoice MapFont(const TFont& font) {
  Fl_Font face = FL_HELVETICA;
  for (const FaceName& known : kSerifAndFixedFaces) {
    if (font.Name == known.name) face = known.face;
  }
  // A negative height is the character height in pixels, a positive one the
  // cell height; both are near enough to FLTK's size. 0 is the default size.
  const long long height = font.Height;
  long long size = height < 0 ? -height : height;
  if (size == 0) size = kDefaultFontSize;
  return {face, static_cast<Fl_Fontsize>(std::min(size, static_cast<long long>(kLargestFontSize)))};
}

Fl_Font HangulFace() {
  static const Fl_Font face = [] {
    Fl::set_font(FL_FREE_FONT, " NanumGothic");  // the leading space: regular weight
    return FL_FREE_FONT;
  }();
  return face;
}

Fl_Font FaceFor(std::string_view text, Fl_Font face) {
  // The sans face covers everything below U+0500; a UTF-8 byte of 0xD4 or more
  // starts a character above it.
  for (const char byte : text) {
    if (static_cast<unsigned char>(byte) >= 0xD4) return HangulFace();
  }
  return face;
}

}  // namespace fltk_vcl
