// How the library's colours and fonts map onto FLTK.
#include <gtest/gtest.h>

#include "backends/fltk/toolkit/style.h"

using fltk_vcl::FontChoice;
using fltk_vcl::MapColor;
using fltk_vcl::MapFont;

TEST(vcl, colours_map_to_red_green_blue) {
  const struct {
    TColor color;
    Fl_Color expected;
  } cases[] = {
      {clBtnFace, fl_rgb_color(240, 240, 240)},
      {clBlack, fl_rgb_color(0, 0, 0)},
      {clWhite, fl_rgb_color(255, 255, 255)},
      {0x00332211, fl_rgb_color(0x11, 0x22, 0x33)},  // 0x00BBGGRR
  };
  // Red sits in the lowest byte of a TColor, so 0x00332211 gives red 0x11, green 0x22 and blue
  // 0x33.
  for (const auto& c : cases) EXPECT_EQ(MapColor(c.color), c.expected) << std::hex << c.color;
}

// The sign of the height does not affect the size: -13 gives 13 and 14 gives 14. Height 0 falls
// back to 11, and an unknown name to Helvetica. The lowest int has no positive counterpart in an
// int, so it must not simply be negated; it comes out as 200.
TEST(vcl, fonts_map_to_the_nearest_face_at_their_pixel_height) {
  const struct {
    const char* name;
    int height;
    Fl_Font face;
    Fl_Fontsize size;
  } cases[] = {
      {"MS Sans Serif", -11, FL_HELVETICA, 11}, {"Tahoma", -13, FL_HELVETICA, 13},
      {"Courier New", -12, FL_COURIER, 12},     {"Times New Roman", 14, FL_TIMES, 14},
      {"No Such Font", 0, FL_HELVETICA, 11},    {"MS Sans Serif", -2147483647 - 1, FL_HELVETICA, 200},
  };
  for (const auto& c : cases) {
    const FontChoice choice = MapFont(TFont{c.name, c.height});
    EXPECT_EQ(choice.face, c.face) << c.name << " " << c.height;
    EXPECT_EQ(choice.size, c.size) << c.name << " " << c.height;
  }
}
