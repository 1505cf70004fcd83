// The GStreamer backend's crossbar naming: which physical connector a V4L2
// input or an "input" enumeration value is, from its name and type.
#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <optional>
#include <string>

#include "backends/gstreamer/connector_type.h"

namespace {

using gst_media::InputNickConnector;
using gst_media::V4l2InputConnector;

// The type is judged first and the name second. A tuner type settles the matter whatever the name,
// a camera type leaves it to the name, and any other type tried here gives no connector at all,
// even for a name such as "Composite".
TEST(gst, crossbar_v4l2_inputs_are_typed_by_type_then_name) {
  struct Case {
    std::string name;
    std::uint32_t type;
    std::optional<PhysicalConnectorType> expected;
  };
  // Rows that differ in one respect show which rule wins: "Composite1" is a tuner under the tuner
  // type but composite under the camera type. Matching ignores case and stray non-ASCII bytes, and
  // a camera name without a known word, or an empty one, counts as a digital camera input.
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
    SCOPED_TRACE("\"" + test.name + "\" type " + std::to_string(test.type));
    EXPECT_EQ(V4l2InputConnector(test.name, test.type), test.expected);
  }
}

// A nick carries no V4L2 type, so its name alone decides and there is always an answer: unlike the
// V4L2 inputs, an unknown or empty nick falls back to AUX.
TEST(gst, crossbar_enum_nicks_are_typed_by_the_same_rules) {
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

TEST(gst, crossbar_names_of_any_length_are_read_safely) {
  // The keyword stands after 100,000 other characters, so a lookup that cut the name short or
  // searched only its start would miss S-Video.
  const std::string long_name = std::string(100000, 'x') + "svideo";
  EXPECT_EQ(V4l2InputConnector(long_name, V4L2_INPUT_TYPE_CAMERA), PhysConn_Video_SVideo);
  // A name made of NUL characters contains no keyword, so the fallback is expected.
  EXPECT_EQ(InputNickConnector(std::string(100000, '\0')), PhysConn_Video_AUX);
}

}  // namespace
