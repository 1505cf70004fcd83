/*
 * Compares partly converted YUYV frames with frames drawn and converted from scratch, and checks
 * that an MJPEG frame has its start and end markers, fits the declared size and differs from the
 * next. WholeYuyvFrame carries no state over, so a stale row in FrameSource's kept buffer shows as
 * a mismatch.
 */
#include "tests/uvc/frame_source.h"

#include <gtest/gtest.h>

#include <vector>

#include "virtualcam_convert.h"
#include "virtualcam_picture.h"

namespace {

// The test picture of that frame drawn and converted whole.
std::vector<uint8_t> WholeYuyvFrame(int width, int height, uint64_t number) {
  std::vector<uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
  std::vector<uint8_t> yuyv(static_cast<std::size_t>(width) * height * 2);
  virtualcam_draw_test_picture(rgb.data(), width, height, number);
  virtualcam_convert_to_yuy2(rgb.data(), width, height, VIRTUALCAM_MATRIX_BT601,
                             VirtualcamPlane{yuyv.data(), static_cast<std::size_t>(width) * 2});
  return yuyv;
}

TEST(frame_source, yuyv_frames_redrawn_in_part_are_the_whole_picture_of_each_frame) {
  struct Size {
    int width, height;
  };
  for (const Size size : {Size{640, 480}, Size{320, 240}}) {
    // One source serves all 90 frames, since only frames after the first take the partial path.
    FrameSource source(PixelFormat::kYuyv, size.width, size.height);
    // Past a sweep of the bar, so that it wraps round the right edge.
    for (uint64_t number = 0; number < 90; ++number) {
      const std::span<const uint8_t> frame = source.Frame(number);
      const std::vector<uint8_t> whole = WholeYuyvFrame(size.width, size.height, number);
      ASSERT_TRUE(std::equal(frame.begin(), frame.end(), whole.begin(), whole.end()))
          << size.width << " x " << size.height << ", frame " << number;
    }
  }
}

TEST(frame_source, mjpeg_frames_are_whole_jpegs_that_change_from_frame_to_frame) {
  FrameSource source(PixelFormat::kMjpeg, 1280, 720);
  const std::span<const uint8_t> first = source.Frame(0);
  // Must hold before the first and last two bytes are indexed below.
  ASSERT_GT(first.size(), 4u);
  // Copied because the next Frame call frees the JPEG that the span points to.
  const std::vector<uint8_t> kept(first.begin(), first.end());
  EXPECT_EQ(kept[0], 0xFF);
  EXPECT_EQ(kept[1], 0xD8) << "start of image";
  EXPECT_EQ(kept[kept.size() - 2], 0xFF);
  EXPECT_EQ(kept[kept.size() - 1], 0xD9) << "end of image";
  // The bound is 1280 * 720 * 2 = 1843200 bytes.
  EXPECT_LE(kept.size(), MaxFrameBytes(FrameSize{1280, 720, {}})) << "more than the camera declares";
  const std::span<const uint8_t> second = source.Frame(1);
  EXPECT_FALSE(std::equal(second.begin(), second.end(), kept.begin(), kept.end()));
}

}  // namespace
