// Conversion of the RGB picture into the delivered formats: byte order,
// BT.601 / BT.709 values of the marker colours, chroma sharing, strides, and
// no write outside the planes for odd sizes.
#include "virtualcam_convert.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// Runs small synthetic RGB pictures through the virtualcam_convert_to_ functions and compares
// chosen output bytes with known values. The source comes from Solid or a literal pixel list, and
// the target is a Plane filled with guard bytes, handed over through view() and read back with
// at(). YUV and grey values go through ExpectNear, which tolerates a difference of one, while BGR
// and Bayer bytes must match exactly. Where padding_intact follows a conversion, it shows that
// nothing outside the row data changed.
constexpr uint8_t kGuardByte = 0xA5;

// An image of one colour, packed RGB.
std::vector<uint8_t> Solid(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  for (size_t i = 0; i < rgb.size(); i += 3) {
    rgb[i] = r;
    rgb[i + 1] = g;
    rgb[i + 2] = b;
  }
  return rgb;
}

// A plane of rows with padding and a guard row after them, all guard bytes.
struct Plane {
  Plane(size_t row_bytes, size_t rows, size_t padding)
      : stride(row_bytes + padding), bytes((rows + 1) * stride, kGuardByte) {}
  // The view points into bytes without owning it, so it is valid only as long as this Plane lives.
  VirtualcamPlane view() { return {bytes.data(), stride}; }
  // x counts bytes, not pixels: in a BGR row, at(6, y) is the first byte of the third pixel.
  uint8_t at(size_t x, size_t y) const { return bytes[y * stride + x]; }
  // Every byte past each row's @row_bytes, and the whole guard row, untouched.
  bool padding_intact(size_t row_bytes) const {
    for (size_t i = 0; i < bytes.size(); i++) {
      // The last stride-long row is the guard row, so it never counts as row data. With 9 row
      // bytes, 3 of padding and 2 rows, stride is 12 and bytes holds 36: 9 to 11, 21 to 23 and 24
      // to 35 must still be guard bytes.
      const bool in_row = i / stride < bytes.size() / stride - 1 && i % stride < row_bytes;
      if (!in_row && bytes[i] != kGuardByte) return false;
    }
    return true;
  }
  // Must stay declared before bytes: members are initialised in declaration order, and the
  // constructor sizes bytes from stride.
  size_t stride;
  std::vector<uint8_t> bytes;
};

struct Colour {
  const char* name;
  uint8_t r, g, b;
  int y601, u601, v601;  // published limited-range values
  int y709, u709, v709;
};
const Colour kColours[] = {
    {"white", 255, 255, 255, 235, 128, 128, 235, 128, 128}, {"black", 0, 0, 0, 16, 128, 128, 16, 128, 128},
    {"grey", 128, 128, 128, 126, 128, 128, 126, 128, 128},  {"red", 255, 0, 0, 81, 90, 240, 63, 102, 240},
    {"green", 0, 255, 0, 145, 54, 34, 173, 42, 26},         {"blue", 0, 0, 255, 41, 240, 110, 32, 240, 118},
};

// Leaves room for rounding: an expected 81 accepts 80, 81 and 82.
void ExpectNear(int actual, int expected, const char* what) {
  EXPECT_LE(std::abs(actual - expected), 1) << what << ": " << actual << " vs " << expected;
}

TEST(virtualcam_convert, bgr_swaps_red_and_blue_and_keeps_row_padding) {
  const int w = 3, h = 2;  // 9 bytes a row, padded to 12 as GStreamer does
  std::vector<uint8_t> rgb = Solid(w, h, 0, 0, 0);
  rgb[0] = 255;                    // top-left red
  rgb[(w * h - 1) * 3 + 2] = 255;  // bottom-right blue
  Plane out(w * 3, h, 3);
  virtualcam_convert_to_bgr(rgb.data(), w, h, out.view());
  // Blue comes first in each BGR pixel, so the red of the top-left pixel lands in byte 2. The
  // bottom-right pixel starts at byte 6 of row 1, where its blue is expected.
  EXPECT_EQ(out.at(0, 0), 0);
  EXPECT_EQ(out.at(2, 0), 255);
  EXPECT_EQ(out.at(6, 1), 255);
  EXPECT_EQ(out.at(8, 1), 0);
  EXPECT_TRUE(out.padding_intact(w * 3));
}

TEST(virtualcam_convert, yuy2_and_i420_give_the_published_values_for_each_matrix) {
  for (const VirtualcamMatrix matrix : {VIRTUALCAM_MATRIX_BT601, VIRTUALCAM_MATRIX_BT709}) {
    for (const Colour& c : kColours) {
      SCOPED_TRACE(::testing::Message() << c.name << (matrix == VIRTUALCAM_MATRIX_BT709 ? " 709" : " 601"));
      const bool bt709 = matrix == VIRTUALCAM_MATRIX_BT709;
      const int y = bt709 ? c.y709 : c.y601, u = bt709 ? c.u709 : c.u601, v = bt709 ? c.v709 : c.v601;
      const int w = 4, h = 2;
      const std::vector<uint8_t> rgb = Solid(w, h, c.r, c.g, c.b);

      Plane yuy2(w * 2, h, 4);
      virtualcam_convert_to_yuy2(rgb.data(), w, h, matrix, yuy2.view());
      // Reading row 1 also tests the stride: the row starts at byte 12 here, but would start at
      // byte 8 if the padding were ignored.
      ExpectNear(yuy2.at(0, 1), y, "YUY2 Y0");
      ExpectNear(yuy2.at(1, 1), u, "YUY2 U");
      ExpectNear(yuy2.at(2, 1), y, "YUY2 Y1");
      ExpectNear(yuy2.at(3, 1), v, "YUY2 V");

      // I420 halves the chroma in both directions, so a 4 x 2 picture has 2 x 1 samples in each
      // chroma plane.
      Plane py(w, h, 4), pu(w / 2, h / 2, 4), pv(w / 2, h / 2, 4);
      virtualcam_convert_to_i420(rgb.data(), w, h, matrix, py.view(), pu.view(), pv.view());
      ExpectNear(py.at(3, 1), y, "I420 Y");
      ExpectNear(pu.at(1, 0), u, "I420 U");
      ExpectNear(pv.at(1, 0), v, "I420 V");
    }
  }
}

TEST(virtualcam_convert, neighbouring_pixels_share_the_mean_of_their_chroma) {
  // Left pixel red, right pixel blue: the shared chroma lies between theirs.
  std::vector<uint8_t> rgb = {255, 0, 0, 0, 0, 255};
  Plane yuy2(4, 1, 0);
  virtualcam_convert_to_yuy2(rgb.data(), 2, 1, VIRTUALCAM_MATRIX_BT601, yuy2.view());
  ExpectNear(yuy2.at(0, 0), 81, "Y of red");
  ExpectNear(yuy2.at(2, 0), 41, "Y of blue");
  // The means are 165 for U and 175 for V; taking the left pixel's chroma alone would give 90 and
  // 240.
  ExpectNear(yuy2.at(1, 0), (90 + 240) / 2, "shared U");
  ExpectNear(yuy2.at(3, 0), (240 + 110) / 2, "shared V");
}

TEST(virtualcam_convert, odd_sizes_write_only_inside_the_planes) {
  const struct {
    int w, h;
  } sizes[] = {{1, 1}, {3, 3}, {5, 2}, {2, 5}, {7, 1}};
  for (const auto s : sizes) {
    SCOPED_TRACE(::testing::Message() << s.w << "x" << s.h);
    const std::vector<uint8_t> rgb = Solid(s.w, s.h, 255, 0, 0);
    // Rounded up, so a last column or row without a partner still gets a chroma sample: 5 x 2
    // gives 3 x 1.
    const size_t chroma_w = (s.w + 1) / 2, chroma_h = (s.h + 1) / 2;

    // YUY2 stores pixels in pairs of four bytes, so an odd width still fills its last group: 5
    // pixels take 12 bytes, not 10.
    Plane yuy2(chroma_w * 4, s.h, 3);
    virtualcam_convert_to_yuy2(rgb.data(), s.w, s.h, VIRTUALCAM_MATRIX_BT601, yuy2.view());
    EXPECT_TRUE(yuy2.padding_intact(chroma_w * 4));
    // The last byte of the last group is V. It must be the full 240 of red, not a mean with a
    // pixel beyond the edge.
    ExpectNear(yuy2.at(chroma_w * 4 - 1, s.h - 1), 240, "last V");

    Plane py(s.w, s.h, 3), pu(chroma_w, chroma_h, 3), pv(chroma_w, chroma_h, 3);
    virtualcam_convert_to_i420(rgb.data(), s.w, s.h, VIRTUALCAM_MATRIX_BT601, py.view(), pu.view(),
                               pv.view());
    EXPECT_TRUE(py.padding_intact(s.w));
    EXPECT_TRUE(pu.padding_intact(chroma_w));
    EXPECT_TRUE(pv.padding_intact(chroma_w));
    ExpectNear(pv.at(chroma_w - 1, chroma_h - 1), 240, "last V");

    Plane bgr(s.w * 3, s.h, 1);
    virtualcam_convert_to_bgr(rgb.data(), s.w, s.h, bgr.view());
    EXPECT_TRUE(bgr.padding_intact(s.w * 3));
  }
}

TEST(virtualcam_convert, gray_is_the_full_range_luma) {
  for (const Colour& c : kColours) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> rgb = Solid(2, 1, c.r, c.g, c.b);
    Plane out(2, 1, 2);
    virtualcam_convert_to_gray(rgb.data(), 2, 1, out.view());
    // Adding 500 before the division rounds to nearest. Red gives 76745 / 1000 = 76, unlike its
    // limited-range Y of 81.
    ExpectNear(out.at(0, 0), (299 * c.r + 587 * c.g + 114 * c.b + 500) / 1000, "luma");
    EXPECT_TRUE(out.padding_intact(2));
  }
}

TEST(virtualcam_convert, bayer_keeps_the_patterns_colour_at_each_pixel) {
  // A 2 x 2 picture of four colours; each pattern keeps one component of each.
  const std::vector<uint8_t> rgb = {10, 11, 12, 20, 21, 22, 30, 31, 32, 40, 41, 42};
  // In the source the tens digit tells the pixel and the units digit the component: 0 red, 1
  // green, 2 blue. So bggr expects 12, 21, 31, 40: blue of the first pixel, green of the second
  // and third, red of the fourth.
  const struct {
    const char* pattern;
    uint8_t expected[4];  // top left, top right, bottom left, bottom right
  } cases[] = {
      {"bggr", {12, 21, 31, 40}},
      {"gbrg", {11, 22, 30, 41}},
      {"grbg", {11, 20, 32, 41}},
      {"rggb", {10, 21, 31, 42}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    Plane out(2, 2, 2);
    ASSERT_TRUE(virtualcam_convert_to_bayer(rgb.data(), 2, 2, c.pattern, out.view()));
    EXPECT_EQ(out.at(0, 0), c.expected[0]);
    EXPECT_EQ(out.at(1, 0), c.expected[1]);
    EXPECT_EQ(out.at(0, 1), c.expected[2]);
    EXPECT_EQ(out.at(1, 1), c.expected[3]);
    EXPECT_TRUE(out.padding_intact(2));
  }
  for (const char* pattern : {"bgg", "bggrx", "xyzw", ""}) {
    SCOPED_TRACE(pattern);
    Plane out(2, 2, 2);
    EXPECT_FALSE(virtualcam_convert_to_bayer(rgb.data(), 2, 2, pattern, out.view()));
    // With zero row bytes no position counts as row data, so this demands that a refused pattern
    // leaves the entire plane unwritten.
    EXPECT_TRUE(out.padding_intact(0));
  }
}

}  // namespace
