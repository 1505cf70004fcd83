// The factor by which the desktop asks programs to draw larger on a dense
// screen, read where desktops set it; the FLTK and GStreamer backends both
// scale by it, so that the window's controls, its fonts, the live picture and
// the still grow alike. FLTK 1.3 does not scale by itself.
#pragma once

#include <optional>
#include <string_view>

namespace desktop_scale {

// The factor, from the first of these that gives one: the toolkit's own
// setting FLTK_SCALING_FACTOR (a number), GTK's GDK_SCALE (a whole number), the
// X resource Xft.dpi of the display named by DISPLAY (dots per inch / 96).
// Factors below 1 or above 4, and texts that are no number, count as not set;
// without any, 1. Read once, on the first call; safe from any thread.
double DesktopScale();

// The same choice from given texts (absent: not set), for the tests.
double ChooseScale(std::optional<std::string_view> fltk_scaling_factor,
                   std::optional<std::string_view> gdk_scale, std::optional<std::string_view> x_resources);

// Lengths in the window's design, in pixels at that factor, rounded to the
// nearest; at factor 1 the length itself.
int Scaled(int length, double factor);

}  // namespace desktop_scale
