// The desktop's scale factor: where it is read, which setting wins, and what
// counts as not set.
#include "backends/x11/desktop_scale.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

using desktop_scale::ChooseScale;
using desktop_scale::Scaled;

namespace {

// An absent setting, as distinct from "", which is present but holds no number.
constexpr std::optional<std::string_view> kUnset;

}  // namespace

// Each row gives the three settings in order of precedence and the factor expected. Resources
// count as dpi / 96, so 144 gives 1.5, while 72 (0.75) and 100000 (over 1041) fall outside 1 to 4
// and leave the default of 1.0.
TEST(desktop_scale, the_toolkit_setting_wins_then_gdk_then_xft_dpi) {
  const struct {
    std::optional<std::string_view> fltk, gdk, resources;
    double factor;
  } cases[] = {
      {kUnset, kUnset, kUnset, 1.0},
      {kUnset, kUnset, "Xft.dpi:\t192\n", 2.0},
      {kUnset, kUnset, "Xft.antialias:\t1\nXft.dpi:\t144\nXft.hinting:\t1\n", 1.5},
      {kUnset, kUnset, "Xft.dpi: 96", 1.0},
      {kUnset, "2", "Xft.dpi:\t96\n", 2.0},
      {kUnset, "1", "Xft.dpi:\t192\n", 1.0},
      {"1.25", "2", "Xft.dpi:\t192\n", 1.25},
      {"1", kUnset, "Xft.dpi:\t192\n", 1.0},
      // Not set: no number, a fraction for GDK (whole numbers only), below 1,
      // above 4; the next setting then counts.
      {"large", "2", kUnset, 2.0},
      {"", kUnset, "Xft.dpi:\t192\n", 2.0},
      {"0.5", kUnset, kUnset, 1.0},
      {"12", kUnset, "Xft.dpi:\t192\n", 2.0},
      {kUnset, "1.5", "Xft.dpi:\t192\n", 2.0},
      {kUnset, "2x", kUnset, 1.0},
      {kUnset, kUnset, "Xft.dpi:\t72\n", 1.0},
      {kUnset, kUnset, "Xft.dpi:\t100000\n", 1.0},
      {kUnset, kUnset, "Xft.dpi:\n", 1.0},
      {kUnset, kUnset, "Xft.dpix:\t192\n", 1.0},
      {kUnset, kUnset, "Xft.hinting:\t1\n", 1.0},
  };
  // Exact comparison of doubles works here because 1.0, 1.25, 1.5 and 2.0 are all exact in binary.
  for (const auto& c : cases) {
    EXPECT_EQ(ChooseScale(c.fltk, c.gdk, c.resources), c.factor)
        << "FLTK_SCALING_FACTOR " << c.fltk.value_or("(unset)") << ", GDK_SCALE " << c.gdk.value_or("(unset)")
        << ", resources " << c.resources.value_or("(unset)");
  }
}

// The fractional cases tell rounding from truncation, which would give 163 and 13. The negative
// length shows that the sign is kept, and 641 at 1.0 must come back unchanged.
TEST(desktop_scale, lengths_are_rounded_and_unchanged_at_factor_1) {
  EXPECT_EQ(Scaled(641, 1.0), 641);
  EXPECT_EQ(Scaled(641, 2.0), 1282);
  EXPECT_EQ(Scaled(109, 1.5), 164);  // 163.5
  EXPECT_EQ(Scaled(11, 1.25), 14);   // 13.75
  EXPECT_EQ(Scaled(-240, 2.0), -480);
}
