// The virtual devices' pictures: marker positions and colours, the moving bar,
// the frame counter, the colour bars and the snow, as the end-to-end tests
// expect to find them in screenshots.
#include "virtualcam_picture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Draws the virtual devices' pictures into guarded buffers and checks single pixels against
// positions worked out here with integer arithmetic. Picture owns the packed RGB bytes, hands them
// to the drawing functions through data() and returns pixels as Rgb through at(). Most tests probe
// the first and last pixel of an area and its neighbours, so an edge that is off by one fails. The
// last test compares whole frames, to show that incremental drawing equals drawing afresh.
struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};

constexpr Rgb kGrey{128, 128, 128}, kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255},
    kWhite{255, 255, 255}, kBlack{0, 0, 0};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Rgb;
// without it, a failed comparison would print the raw bytes.
void PrintTo(const Rgb& c, std::ostream* os) { *os << "(" << c.r << "," << c.g << "," << c.b << ")"; }

// A picture with a guard band after its last pixel, to catch writes past the end.
class Picture {
 public:
  // Rows follow each other without padding, so the guard reveals writes past the end of the
  // picture but not past the end of a row.
  Picture(int width, int height)
      : width_(width), pixels_(static_cast<size_t>(width) * height * 3 + kGuard, kGuardByte) {}
  uint8_t* data() { return pixels_.data(); }
  // Does no range check: x equal to the width reads the first pixel of the next row, so callers
  // must stay inside the picture.
  Rgb at(int x, int y) const {
    const uint8_t* p = &pixels_[(static_cast<size_t>(y) * width_ + x) * 3];
    return {p[0], p[1], p[2]};
  }
  bool guard_intact() const {
    for (size_t i = pixels_.size() - kGuard; i < pixels_.size(); i++)
      if (pixels_[i] != kGuardByte) return false;
    return true;
  }

 private:
  static constexpr size_t kGuard = 64;
  static constexpr uint8_t kGuardByte = 0xA5;
  int width_;
  std::vector<uint8_t> pixels_;
};

struct Size {
  int width, height;
};
// In 97x61 neither side divides by 8, 10, 12 or 16, which brings out differences in rounding.
const Size kSizes[] = {{640, 480}, {320, 240}, {1280, 720}, {800, 600}, {97, 61}};

struct Rect {
  const char* name;
  int x0, y0, x1, y1;  // half-open
  Rgb colour;
};

// The layout, written out from the picture's description.
std::vector<Rect> Markers(int w, int h) {
  // At 640x480 red covers columns 40 to 119 and rows 40 to 119, green columns 520 to 599 in the
  // same rows, and blue the columns of red in rows 280 to 359. Each division truncates on its own,
  // so the order of operations matters at sizes such as 97x61, where red spans columns 6 to 17.
  return {{"red", w / 16, h / 12, w / 16 + w / 8, h / 12 + h / 6, kRed},
          {"green", w - w / 16 - w / 8, h / 12, w - w / 16, h / 12 + h / 6, kGreen},
          {"blue", w / 16, h * 7 / 12, w / 16 + w / 8, h * 7 / 12 + h / 6, kBlue}};
}

TEST(virtualcam_picture, markers_have_their_colour_up_to_their_edges_and_grey_around) {
  for (const Size s : kSizes) {
    SCOPED_TRACE(::testing::Message() << s.width << "x" << s.height);
    Picture picture(s.width, s.height);
    // At frame 0 the bar stands at the left edge, in rows between the red and blue markers, so it
    // does not touch the grey pixels probed below.
    virtualcam_draw_test_picture(picture.data(), s.width, s.height, 0);
    for (const Rect& m : Markers(s.width, s.height)) {
      SCOPED_TRACE(m.name);
      EXPECT_EQ(picture.at(m.x0, m.y0), m.colour);
      EXPECT_EQ(picture.at(m.x1 - 1, m.y1 - 1), m.colour);
      // One pixel beyond each of the four sides; x1 and y1 are exclusive, so they already lie
      // outside the marker.
      EXPECT_EQ(picture.at(m.x0 - 1, m.y0), kGrey);
      EXPECT_EQ(picture.at(m.x1, m.y1 - 1), kGrey);
      EXPECT_EQ(picture.at(m.x0, m.y0 - 1), kGrey);
      EXPECT_EQ(picture.at(m.x1 - 1, m.y1), kGrey);
    }
    // Nothing at the bottom right: a mirrored or upside-down frame shows.
    const Rect blue = Markers(s.width, s.height)[2];
    // The blue marker's mirror image: at 640x480 its corner would be at column 599, row 280, and
    // its centre at column 559, row 320.
    EXPECT_EQ(picture.at(s.width - 1 - blue.x0, blue.y0), kGrey);
    EXPECT_EQ(picture.at(s.width - 1 - (blue.x0 + blue.x1) / 2, (blue.y0 + blue.y1) / 2), kGrey);
    EXPECT_TRUE(picture.guard_intact());
  }
}

TEST(virtualcam_picture, bar_moves_eight_pixels_a_frame_and_wraps) {
  const int w = 320, h = 240, bar_width = w / 10, row = h * 5 / 12;
  struct Case {
    uint64_t frame;
    // Eight times the frame number, modulo the width of 320. Frame 38 gives 304, so the bar covers
    // 304 to 319 and 0 to 15. Frame 1000000007 gives 8000000056, which leaves 56; the product does
    // not fit in 32 bits, and cut to 32 bits it would leave 120.
    int left;
  } const cases[] = {{0, 0}, {1, 8}, {10, 80}, {36, 288}, {38, 304}, {40, 0}, {1000000007, 56}};
  for (const Case c : cases) {
    SCOPED_TRACE(::testing::Message() << "frame " << c.frame);
    Picture picture(w, h);
    virtualcam_draw_test_picture(picture.data(), w, h, c.frame);
    EXPECT_EQ(picture.at(c.left, row), kWhite);
    EXPECT_EQ(picture.at((c.left + bar_width - 1) % w, row), kWhite);
    EXPECT_EQ(picture.at((c.left + bar_width) % w, row), kGrey);
    // Adding w - 1 instead of subtracting 1 keeps the column from going negative: left 0 gives
    // 319.
    EXPECT_EQ(picture.at((c.left + w - 1) % w, row), kGrey);
    // The bar fills rows 80 to 119 here, so rows 79 and 120 must be grey.
    EXPECT_EQ(picture.at(c.left, h * 4 / 12), kWhite);
    EXPECT_EQ(picture.at(c.left, h * 4 / 12 - 1), kGrey);
    EXPECT_EQ(picture.at(c.left, h * 6 / 12 - 1), kWhite);
    EXPECT_EQ(picture.at(c.left, h * 6 / 12), kGrey);
  }
}

TEST(virtualcam_picture, counter_shows_the_frame_number_most_significant_bit_first_over_its_check_band) {
  const uint64_t frames[] = {0, 1, 2, 0x8000, 0xA5A5, 0xFFFF, 0x10003 /* shows 0x0003 */};
  for (const Size s : kSizes) {
    for (const uint64_t frame : frames) {
      SCOPED_TRACE(::testing::Message() << s.width << "x" << s.height << " frame " << frame);
      Picture picture(s.width, s.height);
      virtualcam_draw_test_picture(picture.data(), s.width, s.height, frame);
      const int w = s.width, h = s.height;
      for (int i = 0; i < 16; i++) {
        // Cell i shows bit 15 - i: frame 2 lights only cell 14. Higher bits are dropped, so
        // 0x10003 lights cells 14 and 15, just as 3 would.
        const Rgb expected = (frame >> (15 - i)) & 1 ? kWhite : kBlack;
        // Multiplying before dividing makes the cells meet without gaps and end exactly at the
        // width. At 97 pixels cell 0 covers columns 0 to 5 and cell 15 covers 90 to 96.
        EXPECT_EQ(picture.at(w * i / 16, h * 10 / 12), expected) << "cell " << i;
        EXPECT_EQ(picture.at(w * (i + 1) / 16 - 1, h * 11 / 12 - 1), expected) << "cell " << i;
        // The check band: every even cell inverted, every odd one as it is.
        const Rgb check = i % 2 == 0 ? (expected == kWhite ? kBlack : kWhite) : expected;
        // At frame 0 the counter is all black and the band below it alternates white and black
        // from the left; at 0xFFFF it alternates black and white.
        EXPECT_EQ(picture.at(w * i / 16, h * 11 / 12), check) << "cell " << i;
        EXPECT_EQ(picture.at(w * (i + 1) / 16 - 1, h - 1), check) << "cell " << i;
      }
      EXPECT_EQ(picture.at(0, h * 10 / 12 - 1), kGrey);
      EXPECT_TRUE(picture.guard_intact());
    }
  }
}

TEST(virtualcam_picture, colour_bars_run_from_white_to_black) {
  const Rgb bars[8] = {kWhite, {255, 255, 0}, {0, 255, 255}, kGreen, {255, 0, 255}, kRed, kBlue, kBlack};
  for (const Size s : kSizes) {
    SCOPED_TRACE(::testing::Message() << s.width << "x" << s.height);
    Picture picture(s.width, s.height);
    virtualcam_draw_colour_bars(picture.data(), s.width, s.height);
    for (int i = 0; i < 8; i++) {
      // Bars share out the width as the counter cells do: at 97 pixels the first covers columns 0
      // to 11 and the last 84 to 96. The two probes are the top-left and bottom-right corners of
      // each bar.
      EXPECT_EQ(picture.at(s.width * i / 8, 0), bars[i]) << "bar " << i;
      EXPECT_EQ(picture.at(s.width * (i + 1) / 8 - 1, s.height - 1), bars[i]) << "bar " << i;
    }
    EXPECT_TRUE(picture.guard_intact());
  }
}

TEST(virtualcam_picture, snow_is_grey_noise_that_changes_every_frame) {
  const int w = 64, h = 48;
  Picture first(w, h), second(w, h);
  uint32_t state = 0;  // zero must not get the generator stuck
  virtualcam_draw_snow(first.data(), w, h, &state);
  // Continues from the state that the first call left behind; that is what makes the second
  // picture differ.
  virtualcam_draw_snow(second.data(), w, h, &state);
  int differing = 0, dark = 0, light = 0;
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      const Rgb c = first.at(x, y);
      ASSERT_TRUE(c.r == c.g && c.g == c.b) << x << "," << y;
      differing += !(c == second.at(x, y));
      dark += c.r < 64;
      light += c.r >= 192;
    }
  }
  // Of 3072 pixels, more than 2764 must differ, and more than 384 each must be dark and light.
  // Evenly spread grey levels would put about 768 in each of those two ranges, so the limits leave
  // a wide margin.
  EXPECT_GT(differing, w * h * 9 / 10);
  EXPECT_GT(dark, w * h / 8);
  EXPECT_GT(light, w * h / 8);
  EXPECT_TRUE(second.guard_intact());
}

TEST(virtualcam_picture, degenerate_sizes_draw_within_bounds) {
  // At 15x11 some counter cells are empty, since 15 * 1 / 16 is 0. With a zero side the buffer is
  // nothing but guard, so any changed byte fails.
  const Size sizes[] = {{1, 1}, {2, 1}, {1, 7}, {15, 11}, {0, 10}, {10, 0}};
  for (const Size s : sizes) {
    SCOPED_TRACE(::testing::Message() << s.width << "x" << s.height);
    Picture picture(s.width, s.height);
    uint32_t state = 1;
    virtualcam_draw_test_picture(picture.data(), s.width, s.height, 12345);
    virtualcam_draw_colour_bars(picture.data(), s.width, s.height);
    virtualcam_draw_snow(picture.data(), s.width, s.height, &state);
    EXPECT_TRUE(picture.guard_intact());
  }
}

// Drawing only what changed gives, frame after frame, the picture drawn
// afresh, at sizes where the bar wraps at an odd column and where parts are
// empty; the parts it names hold every pixel that changed, inside the frame.
TEST(virtualcam_picture, changes_drawn_over_the_frame_before_give_the_whole_picture) {
  const Size sizes[] = {{640, 480}, {641, 479}, {15, 11}, {1, 1}};
  for (const Size s : sizes) {
    SCOPED_TRACE(::testing::Message() << s.width << "x" << s.height);
    // Two sweeps of the bar, and the counter's carry into its highest bit.
    std::vector<uint64_t> frames;
    // The bar crosses the width in about width / 8 frames, so 640 gives frames 1 to 162, a little
    // over two sweeps. Starting at 1 keeps frame - 1 below from wrapping round.
    for (uint64_t frame = 1; frame <= static_cast<uint64_t>(s.width) / 4 + 2; ++frame)
      frames.push_back(frame);
    frames.push_back(32767);
    // Going from 0x7FFF to 0x8000 flips all 16 counter bits at once, whereas the step to 32767
    // changes only the lowest.
    frames.push_back(32768);
    // Three buffers per step: updated takes the incremental drawing, afresh is the reference, and
    // before keeps the previous frame for finding what changed.
    Picture updated(s.width, s.height);
    Picture afresh(s.width, s.height);
    Picture before(s.width, s.height);
    for (const uint64_t frame : frames) {
      SCOPED_TRACE(::testing::Message() << "frame " << frame);
      // The incremental call is told only the new frame number, so the buffer must already hold
      // the frame before it.
      virtualcam_draw_test_picture(updated.data(), s.width, s.height, frame - 1);
      virtualcam_draw_test_picture(before.data(), s.width, s.height, frame - 1);
      VirtualcamRect changed[VIRTUALCAM_MAX_CHANGES];
      const size_t count =
          virtualcam_draw_test_picture_changes(updated.data(), s.width, s.height, frame, changed);
      // Has to come before changed is read: a larger count would send the loop below past the end
      // of the array.
      ASSERT_LE(count, static_cast<size_t>(VIRTUALCAM_MAX_CHANGES));
      virtualcam_draw_test_picture(afresh.data(), s.width, s.height, frame);
      ASSERT_TRUE(updated.guard_intact());
      for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x < s.width; ++x) {
          ASSERT_EQ(updated.at(x, y), afresh.at(x, y)) << "at " << x << "," << y;
          // One containing part is enough, so parts may overlap, and they may also cover pixels
          // that stayed the same. An empty part names no pixel.
          bool named = false;
          for (size_t i = 0; i < count; ++i) {
            const VirtualcamRect& part = changed[i];
            ASSERT_TRUE(part.x0 >= 0 && part.y0 >= 0 && part.x1 <= s.width && part.y1 <= s.height);
            named = named || (x >= part.x0 && x < part.x1 && y >= part.y0 && y < part.y1);
          }
          if (!(before.at(x, y) == afresh.at(x, y))) {
            ASSERT_TRUE(named) << "at " << x << "," << y;
          }
        }
      }
    }
  }
}

}  // namespace
