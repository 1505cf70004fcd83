// The preview's screen converter against GStreamer's own converter and scaler
// (videoscale ! videoconvert): the same first frame of each source through
// both, compared pixel by pixel. Every format the virtual devices offer (raw
// at each size, GRAY8, Bayer, Motion JPEG and H.264 through their decoders,
// the HD cameras), the YUV layouts libyuv takes at each colorimetry (BT.601,
// BT.709, BT.2020; limited and full range), the packed RGB layouts, and formats
// libyuv does not take, which go through GStreamer's converter. Large Motion
// JPEG frames, which the preview decodes scaled, against jpegdec and the same.
#include "backends/gstreamer/elements/screen_converter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "backends/gstreamer/base/gst_headers.h"
#include "backends/gstreamer/base/gst_ptr.h"
#include "backends/gstreamer/base/gst_runtime.h"
#include "backends/gstreamer/elements/scaled_jpeg_decoder.h"
#include "tests/gst/gst_test_support.h"

namespace {

using gst_media::Adopt;
using gst_media::GstPtr;

// How far the two pictures may lie apart. Both scale and convert with the
// same matrix, but libyuv repeats each chroma sample where GStreamer
// interpolates, places its filter taps a little differently and works with
// coefficients of fewer bits: sharp colour edges move by up to a pixel, flat
// colours by a few levels. So each of our pixels is compared with the nearest
// in colour of the other picture's pixels around it (3 x 3), its distance the
// largest of its three channels' differences. A wrong matrix, range, channel
// order, orientation or size moves flat areas by tens of levels.
constexpr double kMeanLevels = 4.0;
constexpr int kFarLevels = 20;
constexpr double kFarShare = 0.02;
// libyuv's 8-bit rows hold the blue coefficient in a signed byte, so for the
// BT.709 and BT.2020 matrices (whose coefficient is larger) it is cut: a
// saturated blue comes out up to 12 levels darker, and yellow's blue up to 12
// levels lighter, than GStreamer makes them.
constexpr double kWideMatrixMeanLevels = 9.0;

struct Source {
  const char* launch;  // a launch line that ends in raw video, one frame
  double mean_levels;  // the mean distance allowed
};

void PrintTo(const Source& source, std::ostream* out) { *out << source.launch; }

struct Picture {
  std::vector<std::uint8_t> bgrx;  // 640 x 480, rows packed
  std::string failure;
};

// The first frame of source (a launch line that ends in raw video) through
// converter, as 640 x 480 BGRx.
Picture FirstFrame(const std::string& source, const std::string& converter) {
  const std::string line =
      source + " ! " + converter + " ! fakesink name=sink sync=false enable-last-sample=true";
  GError* error = nullptr;
  GstPtr<GstElement> pipeline = gst_media::SinkObject(gst_parse_launch(line.c_str(), &error));
  if (!pipeline) {
    Picture failed{{}, line + ": " + (error != nullptr ? error->message : "no pipeline")};
    g_clear_error(&error);
    return failed;
  }
  gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
  GstPtr<GstBus> bus = Adopt(gst_element_get_bus(pipeline.get()));
  GstMessage* message = gst_bus_timed_pop_filtered(
      bus.get(), 20 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  Picture picture;
  if (message == nullptr || GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
    picture.failure = line + ": no frame";
    if (message != nullptr) {
      GError* stream_error = nullptr;
      gst_message_parse_error(message, &stream_error, nullptr);
      picture.failure += std::string(": ") + stream_error->message;
      g_error_free(stream_error);
    }
  } else {
    GstPtr<GstElement> sink = Adopt(gst_bin_get_by_name(GST_BIN(pipeline.get()), "sink"));
    GstSample* sample = nullptr;
    g_object_get(sink.get(), "last-sample", &sample, nullptr);
    GstVideoInfo info;
    GstVideoFrame frame;
    if (sample != nullptr && gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) &&
        GST_VIDEO_INFO_FORMAT(&info) == GST_VIDEO_FORMAT_BGRx && GST_VIDEO_INFO_WIDTH(&info) == 640 &&
        GST_VIDEO_INFO_HEIGHT(&info) == 480 &&
        gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample), GST_MAP_READ)) {
      const auto* data = static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
      for (int row = 0; row < 480; ++row) {
        const std::uint8_t* start = data + row * GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
        picture.bgrx.insert(picture.bgrx.end(), start, start + 640 * 4);
      }
      gst_video_frame_unmap(&frame);
    } else {
      picture.failure = line + ": the frame is not 640 x 480 BGRx";
    }
    if (sample != nullptr) gst_sample_unref(sample);
  }
  if (message != nullptr) gst_message_unref(message);
  gst_element_set_state(pipeline.get(), GST_STATE_NULL);
  return picture;
}

// How far two 640 x 480 BGRx pictures lie apart; success when within the
// tolerance above.
::testing::AssertionResult Alike(const Picture& ours, const Picture& theirs, double mean_levels) {
  if (!ours.failure.empty()) return ::testing::AssertionFailure() << ours.failure;
  if (!theirs.failure.empty()) return ::testing::AssertionFailure() << theirs.failure;
  const auto at = [](const Picture& picture, int x, int y) { return &picture.bgrx[(y * 640 + x) * 4]; };
  long long total = 0;
  long long far = 0;
  int worst = 0;
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      const std::uint8_t* mine = at(ours, x, y);
      int nearest = 255;
      for (int near_y = std::max(0, y - 1); near_y <= std::min(479, y + 1); ++near_y) {
        for (int near_x = std::max(0, x - 1); near_x <= std::min(639, x + 1); ++near_x) {
          const std::uint8_t* other = at(theirs, near_x, near_y);
          int distance = 0;
          for (int channel = 0; channel < 3; ++channel)
            distance = std::max(distance, std::abs(mine[channel] - other[channel]));
          nearest = std::min(nearest, distance);
        }
      }
      total += nearest;
      far += nearest > kFarLevels;
      worst = std::max(worst, nearest);
    }
  }
  const double mean = static_cast<double>(total) / (640.0 * 480.0);
  const double far_share = static_cast<double>(far) / (640.0 * 480.0);
  std::ostringstream figures;
  figures << "mean distance " << mean << " levels, " << 100 * far_share << " % of pixels farther than "
          << kFarLevels << ", farthest " << worst;
  if (mean <= mean_levels && far_share <= kFarShare) return ::testing::AssertionSuccess() << figures.str();
  return ::testing::AssertionFailure() << figures.str();
}

// Today's converter and scaler in front of the renderer, and the screen
// converter in their place.
const char* const kReference =
    "videoscale add-borders=false ! videoconvert ! "
    "video/x-raw,format=BGRx,width=640,height=480,pixel-aspect-ratio=1/1";

class ScreenConverter : public ::testing::TestWithParam<Source> {
 protected:
  static void SetUpTestSuite() {
    gst_test::UsePrivateHome();
    gst_test::ListOnlyVirtualDevices();
    gst_media::EnsureGstreamer();
  }
};

TEST_P(ScreenConverter, gives_the_picture_videoscale_and_videoconvert_give) {
  const Picture theirs = FirstFrame(GetParam().launch, kReference);
  const Picture ours = FirstFrame(GetParam().launch, gst_media::ScreenConverterFactory());
  const ::testing::AssertionResult alike = Alike(ours, theirs, GetParam().mean_levels);
  EXPECT_TRUE(alike);
  std::printf("%s: %s\n", GetParam().launch, alike.message());
}

// The virtual devices' formats, each as the device delivers it (the camera's
// raw formats at each of its sizes) and through the decoder the preview lays.
INSTANTIATE_TEST_SUITE_P(
    gst_virtual_devices, ScreenConverter,
    ::testing::Values(
        Source{"virtualcamsrc num-buffers=1 ! video/x-raw,format=YUY2,width=640,height=480", kMeanLevels},
        Source{"virtualcamsrc num-buffers=1 ! video/x-raw,format=I420,width=640,height=480", kMeanLevels},
        Source{"virtualcamsrc num-buffers=1 ! video/x-raw,format=BGR,width=640,height=480", kMeanLevels},
        Source{"virtualcamsrc num-buffers=1 ! video/x-raw,format=YUY2,width=320,height=240", kMeanLevels},
        Source{"virtualcamsrc num-buffers=1 ! video/x-raw,format=I420,width=320,height=240", kMeanLevels},
        Source{"virtualcamsrc num-buffers=1 ! video/x-raw,format=BGR,width=320,height=240", kMeanLevels},
        Source{"virtualcamsrc num-buffers=1 ! video/x-raw,format=YUY2,width=1280,height=720", kMeanLevels},
        Source{"virtualcamsrc num-buffers=1 ! video/x-raw,format=I420,width=1280,height=720", kMeanLevels},
        Source{"virtualcamsrc num-buffers=1 ! video/x-raw,format=BGR,width=1280,height=720", kMeanLevels},
        Source{"virtualcamsrc kind=no640 num-buffers=1 ! video/x-raw,format=YUY2,width=800,height=600",
               kMeanLevels},
        Source{"virtualcardsrc input=composite num-buffers=1", kMeanLevels},
        Source{"virtualcardsrc input=svideo num-buffers=1 ! video/x-raw,width=320,height=240", kMeanLevels},
        Source{"virtualcamsrc kind=gray num-buffers=1", kMeanLevels},
        // bayer2rgb held to RGBx: GStreamer 1.26 gives BGRx frames of the Bayer
        // frame's size when the element after it lends no buffer pool.
        Source{"virtualcamsrc kind=bayer num-buffers=1 ! video/x-bayer,format=bggr ! bayer2rgb ! "
               "video/x-raw,format=RGBx",
               kMeanLevels},
        Source{"virtualcamsrc kind=bayer num-buffers=1 ! video/x-bayer,format=rggb,width=320,height=240 ! "
               "bayer2rgb",
               kMeanLevels},
        Source{"virtualcamsrc kind=mjpeg720 num-buffers=1 ! jpegdec", kMeanLevels},
        Source{"virtualcamsrc kind=mjpeg1080 num-buffers=1 ! jpegdec", kMeanLevels},
        Source{"virtualcamsrc kind=h264 num-buffers=1 ! h264parse ! avdec_h264", kMeanLevels},
        Source{"virtualcamsrc kind=h264_720 num-buffers=1 ! h264parse ! avdec_h264", kMeanLevels}));

// The YUV layouts libyuv takes, at both ranges of each matrix, scaled down,
// up and not at all.
INSTANTIATE_TEST_SUITE_P(
    gst_colorimetry, ScreenConverter,
    ::testing::Values(
        Source{"videotestsrc num-buffers=1 ! video/x-raw,format=YUY2,width=640,height=480,colorimetry=bt601",
               kMeanLevels},
        Source{"videotestsrc num-buffers=1 ! video/x-raw,format=YUY2,width=640,height=480,colorimetry=bt709",
               kWideMatrixMeanLevels},
        Source{
            "videotestsrc num-buffers=1 ! video/x-raw,format=YUY2,width=640,height=480,colorimetry=1:4:0:0",
            kMeanLevels},
        Source{"videotestsrc num-buffers=1 ! video/x-raw,format=UYVY,width=1280,height=720,colorimetry=bt709",
               kWideMatrixMeanLevels},
        Source{"videotestsrc num-buffers=1 ! video/x-raw,format=UYVY,width=640,height=480,colorimetry=bt601",
               kMeanLevels},
        Source{
            "videotestsrc num-buffers=1 ! video/x-raw,format=I420,width=1920,height=1080,colorimetry=bt709",
            kWideMatrixMeanLevels},
        Source{
            "videotestsrc num-buffers=1 ! video/x-raw,format=I420,width=1920,height=1080,colorimetry=1:3:5:1",
            kWideMatrixMeanLevels},
        Source{"videotestsrc num-buffers=1 ! video/x-raw,format=I420,width=640,height=480,colorimetry=bt2020",
               kWideMatrixMeanLevels},
        Source{"videotestsrc num-buffers=1 ! video/x-raw,format=YV12,width=1280,height=720,colorimetry=bt601",
               kMeanLevels},
        Source{"videotestsrc num-buffers=1 ! video/x-raw,format=NV12,width=640,height=480,colorimetry=bt601",
               kMeanLevels},
        Source{
            "videotestsrc num-buffers=1 ! video/x-raw,format=NV12,width=1920,height=1080,colorimetry=bt709",
            kWideMatrixMeanLevels},
        Source{
            "videotestsrc num-buffers=1 ! video/x-raw,format=NV21,width=1280,height=720,colorimetry=1:4:0:0",
            kMeanLevels},
        Source{
            "videotestsrc num-buffers=1 ! video/x-raw,format=Y42B,width=1280,height=720,colorimetry=1:4:0:0",
            kMeanLevels},
        Source{"videotestsrc num-buffers=1 ! video/x-raw,format=Y444,width=320,height=240,colorimetry=bt709",
               kWideMatrixMeanLevels},
        Source{"videotestsrc num-buffers=1 ! video/x-raw,format=I420,width=637,height=479,colorimetry=bt601",
               kMeanLevels},
        // Frames of odd and tiny sizes: the last column and row share chroma.
        Source{"videotestsrc num-buffers=1 ! video/x-raw,format=I420,width=1,height=1", kMeanLevels},
        Source{"videotestsrc num-buffers=1 ! video/x-raw,format=YUY2,width=321,height=241", kMeanLevels},
        Source{"videotestsrc num-buffers=1 ! video/x-raw,format=NV12,width=319,height=239", kMeanLevels},
        Source{"videotestsrc num-buffers=1 ! video/x-raw,format=BGR,width=1,height=1", kMeanLevels}));

// The packed RGB layouts, and formats libyuv does not take (GStreamer's
// converter does them), and the renderer's own picture, which passes through.
INSTANTIATE_TEST_SUITE_P(
    gst_other_layouts, ScreenConverter,
    ::testing::Values(
        Source{"videotestsrc num-buffers=1 ! video/x-raw,format=RGB,width=1280,height=720", kMeanLevels},
        Source{"videotestsrc num-buffers=1 ! video/x-raw,format=RGBx,width=320,height=240", kMeanLevels},
        Source{"videotestsrc num-buffers=1 ! video/x-raw,format=xRGB,width=640,height=480", kMeanLevels},
        Source{"videotestsrc num-buffers=1 ! video/x-raw,format=xBGR,width=800,height=600", kMeanLevels},
        Source{"videotestsrc num-buffers=1 ! video/x-raw,format=BGRA,width=1280,height=720", kMeanLevels},
        Source{"videotestsrc num-buffers=1 ! video/x-raw,format=BGRx,width=640,height=480", kMeanLevels},
        Source{"videotestsrc num-buffers=1 ! video/x-raw,format=RGB16,width=1280,height=720", kMeanLevels},
        Source{"videotestsrc num-buffers=1 ! video/x-raw,format=GRAY16_LE,width=320,height=240", kMeanLevels},
        Source{"videotestsrc num-buffers=1 ! video/x-raw,format=YVYU,width=640,height=480", kMeanLevels},
        Source{"videotestsrc num-buffers=1 ! video/x-raw,format=I420_10LE,width=1280,height=720",
               kMeanLevels},
        Source{"videotestsrc num-buffers=1 ! video/x-raw,format=YUY2,width=640,height=480,"
               "colorimetry=smpte240m",
               kMeanLevels}));

// A TV input's frames: both fields in one buffer, through libyuv and through
// GStreamer's converter.
INSTANTIATE_TEST_SUITE_P(
    gst_interlaced, ScreenConverter,
    ::testing::Values(Source{"videotestsrc num-buffers=1 ! video/x-raw,format=YUY2,width=720,height=480,"
                             "interlace-mode=interleaved",
                             kMeanLevels},
                      Source{"videotestsrc num-buffers=1 ! video/x-raw,format=YVYU,width=720,height=480,"
                             "interlace-mode=interleaved",
                             kMeanLevels}));

// The scaled decoder and the screen converter in place of jpegdec and today's
// converter and scaler. Each launch line ends in Motion JPEG: the HD camera's
// 4:2:2, and jpegenc's 4:2:0, 4:2:2, 4:4:4 and grey at sizes that decode at a
// half, a quarter, an eighth and at full size, odd ones among them. The
// decoder's smaller picture is the average of the frame's pixels where
// videoscale's bilinear one samples them, so fine detail differs a little more.
using ScaledJpegDecoder = ScreenConverter;

TEST_P(ScaledJpegDecoder, gives_the_picture_jpegdec_videoscale_and_videoconvert_give) {
  const std::string source = GetParam().launch;
  const Picture theirs = FirstFrame(source + " ! jpegdec", kReference);
  const Picture ours =
      FirstFrame(source + " ! " + gst_media::ScaledJpegDecoderFactory(), gst_media::ScreenConverterFactory());
  const ::testing::AssertionResult alike = Alike(ours, theirs, GetParam().mean_levels);
  EXPECT_TRUE(alike);
  std::printf("%s: %s\n", GetParam().launch, alike.message());
}

INSTANTIATE_TEST_SUITE_P(gst_jpeg_frames, ScaledJpegDecoder,
                         ::testing::Values(Source{"virtualcamsrc kind=mjpeg1080 num-buffers=1", kMeanLevels},
                                           Source{"videotestsrc num-buffers=1 pattern=smpte75 ! "
                                                  "video/x-raw,format=I420,width=1920,height=1080 ! jpegenc",
                                                  kMeanLevels},
                                           Source{"videotestsrc num-buffers=1 pattern=smpte75 ! "
                                                  "video/x-raw,format=I420,width=1281,height=961 ! jpegenc",
                                                  kMeanLevels},
                                           Source{"videotestsrc num-buffers=1 pattern=smpte75 ! "
                                                  "video/x-raw,format=Y42B,width=2560,height=1440 ! jpegenc",
                                                  kMeanLevels},
                                           Source{"videotestsrc num-buffers=1 pattern=smpte75 ! "
                                                  "video/x-raw,format=Y444,width=3840,height=2160 ! jpegenc",
                                                  kMeanLevels},
                                           Source{"videotestsrc num-buffers=1 pattern=smpte75 ! "
                                                  "video/x-raw,format=I420,width=5121,height=3843 ! jpegenc",
                                                  kMeanLevels},
                                           Source{"videotestsrc num-buffers=1 pattern=smpte75 ! "
                                                  "video/x-raw,format=GRAY8,width=637,height=479 ! jpegenc",
                                                  kMeanLevels}));

}  // namespace
