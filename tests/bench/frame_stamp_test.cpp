// The latency bench's reading of the virtual camera's frame counter: the
// camera's own picture, scaled into the pane as a preview does and roughened as
// compression does, reads as its counter at every camera size; a frame drawn
// over another part of the way, or a stamp at the wrong place or scale, is
// never read as a counter it does not show.
#include "tests/bench/frame_stamp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "virtualcam_picture.h"

namespace {

constexpr uint8_t kFormGrey = 240;  // the window around the pane

// The camera's picture of one frame at one size, as the camera draws it.
struct Picture {
  Picture(uint64_t frame, int width, int height)
      : width(width), height(height), rgb(static_cast<std::size_t>(width) * height * 3) {
    virtualcam_draw_test_picture(rgb.data(), width, height, frame);
  }
  int width, height;
  std::vector<uint8_t> rgb;
};

// A screen of 32-bit pixels (blue, green, red, unused), as the X server reads back.
class Screen {
 public:
  static constexpr int kWidth = 1400, kHeight = 1200;
  Screen() : pixels_(static_cast<std::size_t>(kWidth) * kHeight * 4, kFormGrey) {}

  // The picture scaled bilinearly into the rectangle at (left, top) of
  // pane_width x pane_height, each channel then moved by up to +-20 as a lossy
  // codec moves it. Only the rectangle's rows from first_row on are drawn, as
  // when a frame is drawn over another from the top and has got that far.
  void Show(const Picture& picture, int left, int top, int pane_width = 640, int pane_height = 480,
            int first_row = 0) {
    const int width = picture.width, height = picture.height;
    uint32_t noise = 12345;
    for (int y = first_row; y < pane_height; y++) {
      for (int x = 0; x < pane_width; x++) {
        const double sx = std::clamp((x + 0.5) * width / pane_width - 0.5, 0.0, width - 1.0);
        const double sy = std::clamp((y + 0.5) * height / pane_height - 0.5, 0.0, height - 1.0);
        const int x0 = static_cast<int>(sx), y0 = static_cast<int>(sy);
        const int x1 = std::min(x0 + 1, width - 1), y1 = std::min(y0 + 1, height - 1);
        const double fx = sx - x0, fy = sy - y0;
        uint8_t* out = At(left + x, top + y);
        for (int c = 0; c < 3; c++) {
          auto in = [&](int px, int py) {
            return picture.rgb[(static_cast<std::size_t>(py) * width + px) * 3 + c];
          };
          const double value = (in(x0, y0) * (1 - fx) + in(x1, y0) * fx) * (1 - fy) +
                               (in(x0, y1) * (1 - fx) + in(x1, y1) * fx) * fy;
          noise = noise * 1103515245u + 12345u;
          const int rough = static_cast<int>(std::lround(value)) + static_cast<int>(noise >> 16) % 41 - 20;
          out[2 - c] = static_cast<uint8_t>(std::clamp(rough, 0, 255));  // BGRx
        }
      }
    }
  }

  frame_stamp::Reading ReadPaneAt(int left, int top) const {
    return frame_stamp::Read(At(left, top + frame_stamp::kTop), static_cast<std::size_t>(kWidth) * 4);
  }

 private:
  uint8_t* At(int x, int y) { return &pixels_[(static_cast<std::size_t>(y) * kWidth + x) * 4]; }
  const uint8_t* At(int x, int y) const { return &pixels_[(static_cast<std::size_t>(y) * kWidth + x) * 4]; }
  std::vector<uint8_t> pixels_;
};

struct CameraSize {
  int width, height;
};
constexpr CameraSize kCameraSizes[] = {{640, 480}, {1280, 720}, {1920, 1080}};
constexpr int kLeft = 100, kTop = 200;  // the pane on the screen

TEST(frame_stamp, reads_the_counter_of_a_whole_picture_at_every_camera_size) {
  const uint64_t frames[] = {0, 1, 0x5555, 0xAAAA, 0x8001, 0xFFFF, 0x12345 /* shows 0x2345 */};
  for (const CameraSize size : kCameraSizes) {
    for (const uint64_t frame : frames) {
      SCOPED_TRACE(::testing::Message() << size.width << "x" << size.height << " frame " << frame);
      Screen screen;
      screen.Show(Picture(frame, size.width, size.height), kLeft, kTop);
      const frame_stamp::Reading reading = screen.ReadPaneAt(kLeft, kTop);
      EXPECT_EQ(reading.verdict, frame_stamp::Verdict::kRead);
      EXPECT_EQ(reading.value, frame & 0xFFFF);
    }
  }
}

// A frame drawn from the top over the one before, caught at every row of the
// stamp's part: the old counter while the stamp is wholly old, the new one
// once it is wholly new, torn in between; never any other value.
TEST(frame_stamp, a_frame_drawn_over_another_part_of_the_way_is_torn_or_one_of_the_two) {
  struct Pair {
    uint64_t before, after;
  };
  const Pair pairs[] = {{5, 6}, {0x7FFF, 0x8000}, {0xFFFF, 0x10000}, {41, 0}};
  for (const CameraSize size : kCameraSizes) {
    for (const Pair pair : pairs) {
      const Picture before(pair.before, size.width, size.height), after(pair.after, size.width, size.height);
      Screen screen;
      for (int row = frame_stamp::kTop; row <= 480; row++) {
        SCOPED_TRACE(::testing::Message() << size.width << "x" << size.height << " " << pair.before << " to "
                                          << pair.after << ", drawn down to row " << row);
        // The new frame's rows above `row` over the old one's.
        screen.Show(after, kLeft, kTop, 640, 480, frame_stamp::kTop);
        screen.Show(before, kLeft, kTop, 640, 480, row);
        const frame_stamp::Reading reading = screen.ReadPaneAt(kLeft, kTop);
        if (row <= 400) {
          EXPECT_EQ(reading.verdict, frame_stamp::Verdict::kRead);
          EXPECT_EQ(reading.value, pair.before & 0xFFFF);
        } else if (row >= 480) {
          EXPECT_EQ(reading.verdict, frame_stamp::Verdict::kRead);
          EXPECT_EQ(reading.value, pair.after & 0xFFFF);
        } else if (row >= 410 && row <= 470) {
          EXPECT_EQ(reading.verdict, frame_stamp::Verdict::kTorn);
        } else {
          // Within a few rows of a band's edge: either frame, or torn.
          EXPECT_NE(reading.verdict, frame_stamp::Verdict::kUnreadable);
          if (reading.verdict == frame_stamp::Verdict::kRead) {
            EXPECT_TRUE(reading.value == (pair.before & 0xFFFF) || reading.value == (pair.after & 0xFFFF));
          }
        }
      }
    }
  }
}

// A stamp whose cells lie elsewhere than the pane's layout says is not read;
// one off by less than the margins of its samples may still give its own
// counter, never another.
TEST(frame_stamp, a_stamp_at_the_wrong_place_or_scale_is_not_read_as_another_counter) {
  struct Case {
    const char* what;
    int left, top, width, height;  // where the picture is shown, against the pane at kLeft, kTop
    bool may_read;                 // its own counter
  } const cases[] = {
      {"a whole cell to the left", kLeft - 40, kTop, 640, 480, false},
      {"a whole cell to the right", kLeft + 40, kTop, 640, 480, false},
      {"20 rows up", kLeft, kTop - 20, 640, 480, false},
      {"20 rows down", kLeft, kTop + 20, 640, 480, false},
      {"at twice the size (a HiDPI pane)", kLeft, kTop, 1280, 960, false},
      {"at half the size", kLeft, kTop, 320, 240, false},
      {"not shown at all", 0, 0, 0, 0, false},
      {"half a cell to the left", kLeft - 20, kTop, 640, 480, true},
      {"a tenth wider", kLeft, kTop, 704, 480, true},
  };
  const uint64_t frames[] = {0, 0x5555, 0xFFFF, 0x0F0F, 0x8001};
  for (const Case c : cases) {
    for (const uint64_t frame : frames) {
      SCOPED_TRACE(::testing::Message() << c.what << ", frame " << frame);
      Screen screen;
      if (c.width > 0) screen.Show(Picture(frame, 640, 480), c.left, c.top, c.width, c.height);
      const frame_stamp::Reading reading = screen.ReadPaneAt(kLeft, kTop);
      if (c.may_read && reading.verdict == frame_stamp::Verdict::kRead)
        EXPECT_EQ(reading.value, frame);
      else
        EXPECT_NE(reading.verdict, frame_stamp::Verdict::kRead);
    }
  }
}

}  // namespace
