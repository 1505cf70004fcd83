// The GStreamer backend's preview chain: what it lays between a device's
// source and the grabber for a compressed stream, and the picture the grabber
// then keeps.
#include "backends/gstreamer/stream/preview_chain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "backends/gstreamer/base/gst_headers.h"
#include "backends/gstreamer/base/gst_ptr.h"
#include "backends/gstreamer/devices/stream_capabilities.h"
#include "backends/gstreamer/objects/internal_interfaces.h"
#include "platform/com_ptr.h"
#include "platform/dshow.h"
#include "tests/gst/backend_checks.h"

namespace {

struct JpegStream {
  const char* size;     // width=W,height=H
  const char* decoder;  // the factory of the decoder laid for it
};

void PrintTo(const JpegStream& stream, std::ostream* out) { *out << stream.size; }

// The factory names of bin's elements.
std::vector<std::string> FactoriesIn(GstBin* bin) {
  std::vector<std::string> names;
  GstIterator* elements = gst_bin_iterate_elements(bin);
  GValue item = G_VALUE_INIT;
  while (gst_iterator_next(elements, &item) == GST_ITERATOR_OK) {
    GstElementFactory* factory = gst_element_get_factory(static_cast<GstElement*>(g_value_get_object(&item)));
    if (factory != nullptr) names.push_back(GST_OBJECT_NAME(factory));
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(elements);
  return names;
}

class JpegChain : public gst_test::LiveBackendTest, public ::testing::WithParamInterface<JpegStream> {};

// A live JPEG encoder at a size of its own stands in for a device, laid behind
// the same chain as a device's source: the grabber keeps the decoded frames
// as the renderer shows them, scaled to 640 x 480. Frames at least twice that
// each way are decoded scaled, smaller ones by jpegdec.
TEST_P(JpegChain, graph_jpeg_stream_is_decoded_and_scaled_before_the_grabber) {
  using gst_media::GstPtr;
  const GstPtr<GstElement> pipeline = gst_media::SinkObject(gst_pipeline_new(nullptr));
  GError* error = nullptr;
  const std::string size = GetParam().size;
  GstElement* source = gst_parse_bin_from_description(
      ("videotestsrc is-live=true ! video/x-raw," + size + ",framerate=30/1 ! jpegenc").c_str(), TRUE,
      &error);
  ASSERT_NE(source, nullptr) << (error != nullptr ? error->message : "");
  gst_bin_add(GST_BIN(pipeline.get()), source);
  GstCaps* jpeg = gst_caps_from_string(("image/jpeg," + size + ",framerate=30/1").c_str());
  std::vector<gst_media::StreamCapability> formats = gst_media::ExpandCapabilities(jpeg);
  gst_caps_unref(jpeg);
  ASSERT_EQ(formats.size(), 1u);
  ASSERT_TRUE(formats[0].compressed);

  ComPtr<IBaseFilter> grabber_filter = gst_test::Create<IBaseFilter>(CLSID_SampleGrabber, IID_IBaseFilter);
  ASSERT_TRUE(grabber_filter);
  ComPtr<gst_media::IGstGrabberFilter> ours;
  ASSERT_EQ(grabber_filter->QueryInterface(gst_media::IID_IGstGrabberFilter, ours.PutVoid()), S_OK);
  ComPtr<ISampleGrabber> grabber;
  ASSERT_EQ(grabber_filter->QueryInterface(IID_ISampleGrabber, grabber.PutVoid()), S_OK);
  grabber->SetBufferSamples(TRUE);
  gst_bin_add(GST_BIN(pipeline.get()), ours->Element());

  gst_media::PreviewChain chain;
  ASSERT_EQ(chain.Lay(GST_BIN(pipeline.get()), source, &formats[0], ours->Element()), S_OK);
  const std::vector<std::string> factories = FactoriesIn(GST_BIN(pipeline.get()));
  EXPECT_NE(std::find(factories.begin(), factories.end(), GetParam().decoder), factories.end());
  ASSERT_NE(gst_element_set_state(pipeline.get(), GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
  std::vector<std::uint8_t> frame;
  gst_test::WaitFor([&] {
    LONG size = 0;
    if (grabber->GetCurrentBuffer(&size, nullptr) != S_OK) return false;
    frame.resize(static_cast<std::size_t>(size));
    return grabber->GetCurrentBuffer(&size, reinterpret_cast<LONG*>(frame.data())) == S_OK;
  });
  // The kept frame may be one of the renderer's own images: it goes back
  // while the renderer still has its display, which it closes on the way to
  // NULL (as the filter graph's Stop does).
  gst_element_set_state(pipeline.get(), GST_STATE_READY);
  grabber->SetBufferSamples(FALSE);
  gst_element_set_state(pipeline.get(), GST_STATE_NULL);
  ASSERT_EQ(frame.size(), 640u * 3 * 480);
  // The test pattern's first and seventh bars: white at the left, blue at the
  // right (their levels differ with the JPEG range; their hues do not).
  const gst_test::Rgb white = gst_test::FramePixel(frame, 640, 480, 40, 40);
  EXPECT_TRUE(white.red > 160 && white.green > 160 && white.blue > 160)
      << "(" << white.red << "," << white.green << "," << white.blue << ")";
  const gst_test::Rgb blue = gst_test::FramePixel(frame, 640, 480, 600, 40);
  EXPECT_TRUE(blue.blue > 160 && blue.red < 64 && blue.green < 64)
      << "(" << blue.red << "," << blue.green << "," << blue.blue << ")";
}

INSTANTIATE_TEST_SUITE_P(gst, JpegChain,
                         ::testing::Values(JpegStream{"width=320,height=240", "jpegdec"},
                                           JpegStream{"width=1280,height=720", "jpegdec"},
                                           JpegStream{"width=1920,height=1080", "viewerjpegdec"}));

}  // namespace
