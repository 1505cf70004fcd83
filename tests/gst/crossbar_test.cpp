// The GStreamer backend's crossbar: which physical connector a V4L2 input or an
// "input" enumeration value is, from its name and type; a capture card's
// crossbar as the viewer's Open finds and routes it; a camera without one.
#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backends/gstreamer/devices/connector_type.h"
#include "platform/com_ptr.h"
#include "platform/dshow.h"
#include "tests/gst/backend_checks.h"

namespace {

using gst_media::InputNickConnector;
using gst_media::V4l2InputConnector;
using gst = gst_test::LiveBackendTest;

// The input type is decided before the name: a tuner-type input is a tuner even when called
// "Composite1", and a type other than tuner or camera gives no connector however telling its name.
// Only for camera-type inputs does the name choose, ignoring case.
TEST_F(gst, crossbar_v4l2_inputs_are_typed_by_type_then_name) {
  struct Case {
    std::string name;
    std::uint32_t type;
    std::optional<PhysicalConnectorType> expected;
  };
  // Where a name holds two words, the order of the rules settles it: "HDTV Component" contains
  // both "component" and "tv", and must come out as component. "Camera 1" and the empty name match
  // no word and take the default, parallel digital. The name with bytes that are not valid UTF-8
  // must still be searched.
  const Case cases[] = {
      {"Television", V4L2_INPUT_TYPE_TUNER, PhysConn_Video_Tuner},
      {"Composite1", V4L2_INPUT_TYPE_TUNER, PhysConn_Video_Tuner},  // a tuner whatever its name
      {"Tuner", V4L2_INPUT_TYPE_CAMERA, PhysConn_Video_Tuner},
      {"Composite1", V4L2_INPUT_TYPE_CAMERA, PhysConn_Video_Composite},
      {"COMPOSITE", V4L2_INPUT_TYPE_CAMERA, PhysConn_Video_Composite},
      {"CVBS in", V4L2_INPUT_TYPE_CAMERA, PhysConn_Video_Composite},
      {"S-Video", V4L2_INPUT_TYPE_CAMERA, PhysConn_Video_SVideo},
      {"SVideo 2", V4L2_INPUT_TYPE_CAMERA, PhysConn_Video_SVideo},
      {"s video", V4L2_INPUT_TYPE_CAMERA, PhysConn_Video_SVideo},
      {"Y/C", V4L2_INPUT_TYPE_CAMERA, PhysConn_Video_SVideo},
      {"Component", V4L2_INPUT_TYPE_CAMERA, PhysConn_Video_YRYBY},
      {"YPbPr", V4L2_INPUT_TYPE_CAMERA, PhysConn_Video_YRYBY},
      {"HDTV Component", V4L2_INPUT_TYPE_CAMERA, PhysConn_Video_YRYBY},  // not "tv"
      {"SCART", V4L2_INPUT_TYPE_CAMERA, PhysConn_Video_SCART},
      {"VGA", V4L2_INPUT_TYPE_CAMERA, PhysConn_Video_RGB},
      {"HDMI 1", V4L2_INPUT_TYPE_CAMERA, PhysConn_Video_SerialDigital},
      {"SDI", V4L2_INPUT_TYPE_CAMERA, PhysConn_Video_SerialDigital},
      {"TV", V4L2_INPUT_TYPE_CAMERA, PhysConn_Video_Tuner},
      {"Camera 1", V4L2_INPUT_TYPE_CAMERA, PhysConn_Video_ParallelDigital},
      {"", V4L2_INPUT_TYPE_CAMERA, PhysConn_Video_ParallelDigital},
      {"\xff\xfe\x80 composite \xc3", V4L2_INPUT_TYPE_CAMERA, PhysConn_Video_Composite},
      {"Touch", V4L2_INPUT_TYPE_TOUCH, std::nullopt},
      {"Composite", 0, std::nullopt},
      {"Composite", 77, std::nullopt},
  };
  for (const Case& test : cases) {
    // Names the row in a failure message, since every row shares the one expectation below.
    SCOPED_TRACE("\"" + test.name + "\" type " + std::to_string(test.type));
    EXPECT_EQ(V4l2InputConnector(test.name, test.type), test.expected);
  }
}

// A nick comes without a type, so the result is a plain connector, not an optional. When no word
// matches, the fallback is auxiliary: "camera" gives AUX here, while a camera-type V4L2 input
// named "Camera 1" gives parallel digital.
TEST_F(gst, crossbar_enum_nicks_are_typed_by_the_same_rules) {
  struct Case {
    const char* nick;
    PhysicalConnectorType expected;
  };
  const Case cases[] = {
      {"tuner", PhysConn_Video_Tuner},
      {"composite", PhysConn_Video_Composite},
      {"composite-2", PhysConn_Video_Composite},
      {"svideo", PhysConn_Video_SVideo},
      {"s-video", PhysConn_Video_SVideo},
      {"component", PhysConn_Video_YRYBY},
      {"usb", PhysConn_Video_USB},
      {"firewire", PhysConn_Video_1394},
      {"black", PhysConn_Video_Black},
      {"camera", PhysConn_Video_AUX},
      {"", PhysConn_Video_AUX},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.nick);
    EXPECT_EQ(InputNickConnector(test.nick), test.expected);
  }
}

TEST_F(gst, crossbar_names_of_any_length_are_read_safely) {
  // The only matching word stands after 100000 other characters, so a search that stopped early
  // would return parallel digital instead of S-Video.
  const std::string long_name = std::string(100000, 'x') + "svideo";
  EXPECT_EQ(V4l2InputConnector(long_name, V4L2_INPUT_TYPE_CAMERA), PhysConn_Video_SVideo);
  EXPECT_EQ(InputNickConnector(std::string(100000, '\0')), PhysConn_Video_AUX);
}

TEST_F(gst, graph_capture_card_is_routed_to_composite) {
  // Must come before the first Viewer() call, which makes the window with the devices chosen by
  // then.
  Devices("card");
  Viewer().Open();
  ASSERT_EQ(Viewer().EnabledButtons(), kStartedButtons);
  ComPtr<IAMCrossbar> crossbar;
  EXPECT_EQ(Form().CaptureBuilder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Interleaved,
                                                 Form().CaptureFilter, IID_IAMCrossbar, crossbar.PutVoid()),
            E_NOINTERFACE);
  ASSERT_EQ(Form().CaptureBuilder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video,
                                                 Form().CaptureFilter, IID_IAMCrossbar, crossbar.PutVoid()),
            S_OK);
  LONG outputs = 0;
  LONG inputs = 0;
  ASSERT_EQ(crossbar->get_PinCounts(&outputs, &inputs), S_OK);
  EXPECT_EQ(outputs, 1);
  // Asserted, not just expected, because the loop below indexes a three-entry array by input
  // number.
  ASSERT_EQ(inputs, 3);
  // Array position is the input pin number: tuner 0, composite 1, S-Video 2. The routing checks
  // further down rely on this order.
  const LONG expected_types[] = {PhysConn_Video_Tuner, PhysConn_Video_Composite, PhysConn_Video_SVideo};
  for (LONG i = 0; i < inputs; ++i) {
    LONG related = -1;
    LONG type = 0;
    ASSERT_EQ(crossbar->get_CrossbarPinInfo(TRUE, i, &related, &type), S_OK);
    EXPECT_EQ(type, expected_types[i]);
  }
  // Starts at -1, which is no pin number, so the 1 expected below has to come from the call.
  LONG related = -1;
  LONG type = 0;
  ASSERT_EQ(crossbar->get_CrossbarPinInfo(FALSE, 0, &related, &type), S_OK);
  EXPECT_EQ(type, PhysConn_Video_VideoDecoder);
  EXPECT_EQ(related, 1) << "Open routed composite to the decoder";
  // Valid pins are inputs 0 to 2 and output 0, so each of these calls goes one past the end. Route
  // takes the output first, then the input.
  EXPECT_EQ(crossbar->get_CrossbarPinInfo(TRUE, 3, &related, &type), E_INVALIDARG);
  EXPECT_EQ(crossbar->get_CrossbarPinInfo(FALSE, 1, &related, &type), E_INVALIDARG);
  EXPECT_EQ(crossbar->Route(0, 3), E_INVALIDARG);
  EXPECT_EQ(crossbar->Route(1, 0), E_INVALIDARG);

  // Composite shows colour bars (Open played the stream): white at the left, blue in the seventh bar.
  const std::vector<std::uint8_t> frame = gst_test::WaitForFrame(Form().SampleGrabber);
  // FramePixel works from the given width and height, so the frame must have its full size before
  // any pixel is read.
  ASSERT_EQ(static_cast<LONG>(frame.size()), gst_test::kFrameBytes);
  EXPECT_TRUE(gst_test::NearColour(gst_test::FramePixel(frame, 640, 480, 40, 240), {255, 255, 255}));
  // If bars are 80 pixels wide, x = 520 is the middle of the seventh, 480 to 559. Blue also shows
  // up swapped red and blue channels, which white cannot.
  EXPECT_TRUE(gst_test::NearColour(gst_test::FramePixel(frame, 640, 480, 520, 240), {0, 0, 255}));
  EXPECT_TRUE(ScreenShows(520, 240, {0, 0, 255}));

  // Routed while playing: the tuner's snow is not bars.
  ASSERT_EQ(crossbar->Route(0, 0), S_OK);
  // Reading output 0 again must show its related input changed from 1 to 0.
  ASSERT_EQ(crossbar->get_CrossbarPinInfo(FALSE, 0, &related, &type), S_OK);
  EXPECT_EQ(related, 0);
}

TEST_F(gst, graph_camera_has_no_crossbar) {
  Viewer().Open();
  ASSERT_EQ(Viewer().EnabledButtons(), kStartedButtons);
  ComPtr<IAMCrossbar> crossbar;
  // The same two queries as for the card; here the video one must be refused as well.
  for (const GUID* type : {&MEDIATYPE_Interleaved, &MEDIATYPE_Video}) {
    EXPECT_EQ(Form().CaptureBuilder->FindInterface(&PIN_CATEGORY_CAPTURE, type, Form().CaptureFilter,
                                                   IID_IAMCrossbar, crossbar.PutVoid()),
              E_NOINTERFACE);
    // A refused query must also leave the pointer null.
    EXPECT_FALSE(crossbar);
  }
}

}  // namespace
