// The screen converter's libyuv step on frames halved across, which it scales
// its own faster way: the picture libyuv's own bilinear scaling and conversion
// give, to a level, on noise, where every pixel counts.
#include "backends/gstreamer/pixels/screen_fit.h"

#include <gtest/gtest.h>
#include <libyuv/convert_argb.h>
#include <libyuv/scale.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <random>
#include <vector>

#include "backends/gstreamer/base/gst_headers.h"
#include "backends/gstreamer/base/gst_runtime.h"
#include "tests/gst/gst_test_support.h"

namespace {

// One case. Every case listed below has in_width exactly twice width, while the heights are free
// to shrink, stay or grow. The test takes a format other than I420 as 4:2:2.
struct Halving {
  GstVideoFormat format;  // I420 or Y42B
  int in_width, in_height, width, height;
};

// GoogleTest finds this by argument-dependent lookup and names a case with it, such as "I420
// 1280x720 to 640x480", instead of dumping its bytes.
void PrintTo(const Halving& c, std::ostream* out) {
  *out << gst_video_format_to_string(c.format) << " " << c.in_width << "x" << c.in_height << " to " << c.width
       << "x" << c.height;
}

class ScreenFitHalving : public ::testing::TestWithParam<Halving> {
 protected:
  static void SetUpTestSuite() {
    gst_test::UsePrivateHome();
    gst_media::EnsureGstreamer();
  }
};

TEST_P(ScreenFitHalving, gst_gives_libyuvs_bilinear_picture) {
  const Halving& c = GetParam();
  GstVideoInfo info;
  // Besides strides and plane offsets, this picks a default colorimetry from the frame's size, so
  // the override has to come after it.
  ASSERT_TRUE(gst_video_info_set_format(&info, c.format, static_cast<guint>(c.in_width),
                                        static_cast<guint>(c.in_height)));
  // BT.601 at every size, as the conversion below has it.
  ASSERT_TRUE(gst_video_colorimetry_from_string(&info.colorimetry, GST_VIDEO_COLORIMETRY_BT601));
  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info), nullptr);
  GstVideoFrame frame;
  ASSERT_TRUE(gst_video_frame_map(&frame, &info, buffer, GST_MAP_READWRITE));
  // A fixed seed gives the same noise on every run, so a failure repeats.
  std::mt19937 noise(7);
  for (guint plane = 0; plane < GST_VIDEO_FRAME_N_PLANES(&frame); ++plane) {
    auto* data = static_cast<std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, plane));
    // In these planar formats plane n holds component n, so the component's height is the plane's
    // row count. Whole strides are filled, padding included.
    const int bytes =
        GST_VIDEO_FRAME_PLANE_STRIDE(&frame, plane) * GST_VIDEO_FRAME_COMP_HEIGHT(&frame, plane);
    for (int i = 0; i < bytes; ++i) data[i] = static_cast<std::uint8_t>(noise());
  }

  const int stride = c.width * 4;
  std::vector<std::uint8_t> ours(static_cast<std::size_t>(stride) * static_cast<std::size_t>(c.height));
  gst_media::ScreenFit fit;
  // The frame stays mapped after this, as the reference below is made from the same planes.
  ASSERT_TRUE(fit.Fit(frame, ours.data(), stride, c.width, c.height));

  // libyuv's own: its planar scaler, then its conversion with the same matrix.
  const bool k420 = c.format == GST_VIDEO_FORMAT_I420;
  // Odd sizes round up, so the last column keeps a chroma sample: 641 luma columns take 321. Only
  // I420 halves the chroma rows too.
  const int chroma_width = (c.width + 1) / 2;
  const int chroma_height = k420 ? (c.height + 1) / 2 : c.height;
  std::vector<std::uint8_t> y(static_cast<std::size_t>(c.width) * c.height);
  std::vector<std::uint8_t> u(static_cast<std::size_t>(chroma_width) * chroma_height);
  std::vector<std::uint8_t> v(u.size());
  const auto plane = [&](int index) {
    return static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, index));
  };
  const auto plane_stride = [&](int index) { return GST_VIDEO_FRAME_PLANE_STRIDE(&frame, index); };
  const auto scale = k420 ? &libyuv::I420Scale : &libyuv::I422Scale;
  ASSERT_EQ(scale(plane(0), plane_stride(0), plane(1), plane_stride(1), plane(2), plane_stride(2), c.in_width,
                  c.in_height, y.data(), c.width, u.data(), chroma_width, v.data(), chroma_width, c.width,
                  c.height, libyuv::kFilterBilinear),
            0);
  std::vector<std::uint8_t> theirs(ours.size());
  const auto convert = k420 ? &libyuv::I420ToARGBMatrix : &libyuv::I422ToARGBMatrix;
  // libyuv's ARGB lies in memory as B, G, R, A, the byte order the comparison expects of Fit.
  ASSERT_EQ(convert(y.data(), c.width, u.data(), chroma_width, v.data(), chroma_width, theirs.data(), stride,
                    &libyuv::kYuvI601Constants, c.width, c.height),
            0);
  gst_video_frame_unmap(&frame);
  gst_buffer_unref(buffer);

  int farthest = 0;
  // All four bytes of each pixel count, the fourth included. The bytes promote to int, so 3 - 5
  // gives -2 and not a wrapped value.
  for (std::size_t i = 0; i < ours.size(); ++i) farthest = std::max(farthest, std::abs(ours[i] - theirs[i]));
  EXPECT_LE(farthest, 1);
}

// Rows go 3 to 2, stay as they are, shrink from an odd 961, and grow 3 to 4. At 1282 to 641 the
// chroma goes from 641 columns to 321, not quite a half.
INSTANTIATE_TEST_SUITE_P(gst, ScreenFitHalving,
                         ::testing::Values(Halving{GST_VIDEO_FORMAT_I420, 1280, 720, 640, 480},
                                           Halving{GST_VIDEO_FORMAT_Y42B, 1280, 720, 640, 480},
                                           Halving{GST_VIDEO_FORMAT_I420, 1280, 480, 640, 480},
                                           Halving{GST_VIDEO_FORMAT_I420, 1282, 961, 641, 480},
                                           Halving{GST_VIDEO_FORMAT_I420, 1280, 360, 640, 480}));

}  // namespace
