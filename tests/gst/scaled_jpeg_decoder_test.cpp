// The preview's scaled Motion JPEG decoder on its own: the size each frame
// decodes to, the picture up to its last column and row, and frames that are
// broken, cut short or claim a size they cannot have. Its picture against
// jpegdec's is in the screen converter's tests.
#include "backends/gstreamer/elements/scaled_jpeg_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "backends/gstreamer/base/gst_headers.h"
#include "backends/gstreamer/base/gst_ptr.h"
#include "backends/gstreamer/base/gst_runtime.h"
#include "tests/gst/gst_test_support.h"
#include "tests/jpeg/jpeg_encoding.h"

namespace {

using gst_media::Adopt;
using gst_media::GstPtr;

class ScaledJpegDecoderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    gst_test::UsePrivateHome();
    gst_test::ListOnlyVirtualDevices();
    gst_media::EnsureGstreamer();
    gst_media::ScaledJpegDecoderFactory();
  }
};

// One encoded frame of a launch line that ends in Motion JPEG.
std::vector<std::uint8_t> EncodedFrame(const std::string& launch) {
  GstPtr<GstElement> pipeline = gst_media::SinkObject(
      gst_parse_launch((launch + " ! fakesink name=sink enable-last-sample=true").c_str(), nullptr));
  std::vector<std::uint8_t> bytes;
  if (!pipeline) return bytes;
  gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
  GstPtr<GstBus> bus = Adopt(gst_element_get_bus(pipeline.get()));
  GstMessage* message = gst_bus_timed_pop_filtered(
      bus.get(), 20 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  if (message != nullptr && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
    GstPtr<GstElement> sink = Adopt(gst_bin_get_by_name(GST_BIN(pipeline.get()), "sink"));
    GstSample* sample = nullptr;
    g_object_get(sink.get(), "last-sample", &sample, nullptr);
    GstMapInfo map;
    if (sample != nullptr && gst_buffer_map(gst_sample_get_buffer(sample), &map, GST_MAP_READ)) {
      bytes.assign(map.data, map.data + map.size);
      gst_buffer_unmap(gst_sample_get_buffer(sample), &map);
    }
    if (sample != nullptr) gst_sample_unref(sample);
  }
  if (message != nullptr) gst_message_unref(message);
  gst_element_set_state(pipeline.get(), GST_STATE_NULL);
  return bytes;
}

// A frame of one colour. luma_across and luma_down are the luma's sampling
// factors (2, 1 is 4:2:2); 0 makes a grey frame.
std::vector<std::uint8_t> SolidFrame(int width, int height, int luma_across, int luma_down) {
  const bool grey = luma_across == 0;
  const std::uint8_t colour[] = {0xc0, 0x80, 0x30};
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                                   (grey ? 1 : 3));
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = grey ? colour[1] : colour[i % 3];
  return gst_test::EncodeJpeg(pixels, width, height, grey, luma_across, luma_down);
}

struct Decoded {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // BGRx, rows packed
};

// What the decoder makes of frames pushed one after another: the frames that
// come out, and whether it ended the stream with an error.
struct Outcome {
  std::vector<Decoded> frames;
  int errors = 0;
};

GstFlowReturn KeepFrame(GstElement* sink, gpointer data) {
  GstSample* sample = nullptr;
  g_signal_emit_by_name(sink, "pull-sample", &sample);
  if (sample == nullptr) return GST_FLOW_ERROR;
  GstVideoInfo info;
  GstVideoFrame frame;
  Decoded decoded;
  if (gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) &&
      gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample), GST_MAP_READ)) {
    decoded.width = GST_VIDEO_FRAME_WIDTH(&frame);
    decoded.height = GST_VIDEO_FRAME_HEIGHT(&frame);
    for (int row = 0; row < decoded.height; ++row) {
      const auto* start = reinterpret_cast<const std::uint32_t*>(
          static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)) +
          row * GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0));
      decoded.pixels.insert(decoded.pixels.end(), start, start + decoded.width);
    }
    gst_video_frame_unmap(&frame);
  }
  gst_sample_unref(sample);
  static_cast<Outcome*>(data)->frames.push_back(std::move(decoded));
  return GST_FLOW_OK;
}

Outcome Decode(const std::vector<std::vector<std::uint8_t>>& frames) {
  Outcome outcome;
  const std::string line = std::string("appsrc name=in format=time caps=image/jpeg,framerate=30/1 ! ") +
                           gst_media::ScaledJpegDecoderFactory() +
                           " ! appsink name=out emit-signals=true sync=false";
  GstPtr<GstElement> pipeline = gst_media::SinkObject(gst_parse_launch(line.c_str(), nullptr));
  if (!pipeline) return outcome;
  GstPtr<GstElement> in = Adopt(gst_bin_get_by_name(GST_BIN(pipeline.get()), "in"));
  GstPtr<GstElement> out = Adopt(gst_bin_get_by_name(GST_BIN(pipeline.get()), "out"));
  g_signal_connect(out.get(), "new-sample", G_CALLBACK(KeepFrame), &outcome);
  gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
  GstClockTime time = 0;
  for (const std::vector<std::uint8_t>& bytes : frames) {
    GstBuffer* buffer = gst_buffer_new_memdup(bytes.data(), bytes.size());
    GST_BUFFER_PTS(buffer) = time;
    GST_BUFFER_DURATION(buffer) = GST_SECOND / 30;
    time += GST_SECOND / 30;
    GstFlowReturn pushed = GST_FLOW_OK;
    g_signal_emit_by_name(in.get(), "push-buffer", buffer, &pushed);
    gst_buffer_unref(buffer);
  }
  GstFlowReturn ended = GST_FLOW_OK;
  g_signal_emit_by_name(in.get(), "end-of-stream", &ended);
  GstPtr<GstBus> bus = Adopt(gst_element_get_bus(pipeline.get()));
  GstMessage* message = gst_bus_timed_pop_filtered(
      bus.get(), 20 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  outcome.errors = message == nullptr || GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR;
  if (message != nullptr) gst_message_unref(message);
  gst_element_set_state(pipeline.get(), GST_STATE_NULL);
  return outcome;
}

// The largest difference of any channel between two BGRx pixels.
int Distance(std::uint32_t a, std::uint32_t b) {
  int distance = 0;
  for (int shift = 0; shift < 24; shift += 8)
    distance = std::max(
        distance, std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff)));
  return distance;
}

struct Solid {
  int frame_width;  // the encoded frame
  int frame_height;
  int luma_across;  // as SolidFrame takes them
  int luma_down;
  int width;  // the size it decodes to
  int height;
};

void PrintTo(const Solid& solid, std::ostream* out) {
  *out << solid.frame_width << "x" << solid.frame_height;
  if (solid.luma_across == 0)
    *out << " grey";
  else
    *out << " luma sampled " << solid.luma_across << "x" << solid.luma_down;
}

class ScaledJpegDecoderSizes : public ScaledJpegDecoderTest, public ::testing::WithParamInterface<Solid> {};

// A frame of one colour decodes to that colour up to its last column and
// row: a side that does not divide by the scale ends in a part pixel made
// partly of the blocks past the frame's edge, which must not show.
TEST_P(ScaledJpegDecoderSizes, gst_decodes_at_a_fraction_no_smaller_than_the_picture_and_whole_to_the_edges) {
  const Solid& solid = GetParam();
  const Outcome outcome =
      Decode({SolidFrame(solid.frame_width, solid.frame_height, solid.luma_across, solid.luma_down)});
  ASSERT_EQ(outcome.frames.size(), 1u);
  const Decoded& frame = outcome.frames[0];
  EXPECT_EQ(frame.width, GetParam().width);
  EXPECT_EQ(frame.height, GetParam().height);
  ASSERT_EQ(frame.pixels.size(),
            static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height));
  const std::uint32_t centre =
      frame.pixels[frame.pixels.size() / 2 + static_cast<std::size_t>(frame.width) / 2];
  int worst = 0;
  for (const std::uint32_t pixel : frame.pixels) worst = std::max(worst, Distance(pixel, centre));
  EXPECT_LE(worst, 4);
}

INSTANTIATE_TEST_SUITE_P(gst, ScaledJpegDecoderSizes,
                         ::testing::Values(Solid{1920, 1080, 2, 2, 960, 540},
                                           Solid{1281, 961, 2, 2, 640, 480},
                                           Solid{3843, 2167, 2, 1, 960, 541},
                                           Solid{5121, 3847, 1, 1, 640, 480},
                                           Solid{1279, 959, 0, 0, 1279, 959}, Solid{17, 3, 2, 2, 17, 3}));

// A broken frame is dropped and the stream goes on; a frame cut
// short decodes, its missing part grey, as jpegdec's does.
TEST_F(ScaledJpegDecoderTest, gst_drops_broken_frames_and_decodes_the_next) {
  const std::vector<std::uint8_t> jpeg = EncodedFrame("virtualcamsrc kind=mjpeg1080 num-buffers=1");
  ASSERT_GT(jpeg.size(), 1000u);
  // The first frame header's height and width claim 60000 x 60000.
  std::vector<std::uint8_t> huge = jpeg;
  for (std::size_t i = 0; i + 9 < huge.size(); ++i) {
    if (huge[i] == 0xff && huge[i + 1] == 0xc0) {
      for (std::size_t field : {i + 5, i + 7}) {
        huge[field] = 0xea;
        huge[field + 1] = 0x60;
      }
      break;
    }
  }
  const std::vector<std::uint8_t> garbage(5000, 0x5a);
  const std::vector<std::uint8_t> header_only(jpeg.begin(), jpeg.begin() + 2);
  const std::vector<std::uint8_t> cut_short(jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size() / 2));

  const Outcome outcome = Decode({garbage, header_only, huge, jpeg, cut_short, jpeg});
  EXPECT_EQ(outcome.errors, 0);
  ASSERT_EQ(outcome.frames.size(), 3u);
  for (const Decoded& frame : outcome.frames) {
    EXPECT_EQ(frame.width, 960);
    EXPECT_EQ(frame.height, 540);
  }
  EXPECT_EQ(outcome.frames[0].pixels, outcome.frames[2].pixels);
  // The cut frame: its top as the whole frame's, its bottom rows grey.
  const std::vector<std::uint32_t>& whole = outcome.frames[0].pixels;
  const std::vector<std::uint32_t>& cut = outcome.frames[1].pixels;
  EXPECT_TRUE(std::equal(whole.begin(), whole.begin() + 960 * 10, cut.begin()));
  EXPECT_LE(Distance(cut.back(), 0x808080), 2);
}

// Ten broken frames in a row are dropped; an eleventh ends the stream with an
// error.
TEST_F(ScaledJpegDecoderTest, gst_fails_the_stream_after_more_than_ten_broken_frames_in_a_row) {
  const std::vector<std::uint8_t> jpeg = EncodedFrame("virtualcamsrc kind=mjpeg1080 num-buffers=1");
  const std::vector<std::uint8_t> garbage(5000, 0x5a);
  std::vector<std::vector<std::uint8_t>> frames(10, garbage);
  frames.push_back(jpeg);
  frames.insert(frames.end(), 10, garbage);
  const Outcome tolerated = Decode(frames);
  EXPECT_EQ(tolerated.errors, 0);
  EXPECT_EQ(tolerated.frames.size(), 1u);

  const Outcome failed = Decode(std::vector<std::vector<std::uint8_t>>(11, garbage));
  EXPECT_EQ(failed.errors, 1);
  EXPECT_TRUE(failed.frames.empty());
}

}  // namespace
