// The order of a V4L2 device's capabilities: the same whichever way GStreamer
// groups the device's caps, so that Open takes the same format everywhere.
#include "backends/gstreamer/devices/v4l2_format_order.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backends/gstreamer/base/gst_headers.h"
#include "backends/gstreamer/base/gst_runtime.h"

namespace {

class gst : public ::testing::Test {
 protected:
  // Runs once before the first test, since parsing caps needs GStreamer initialised.
  static void SetUpTestSuite() { gst_media::EnsureGstreamer(); }
};

// Each capability as "media/format WIDTHxHEIGHT".
std::vector<std::string> Sorted(const char* caps_text) {
  GstCaps* caps = gst_caps_from_string(caps_text);
  std::vector<gst_media::StreamCapability> capabilities = gst_media::ExpandCapabilities(caps);
  // The capabilities are read after this release, through the caps that each one holds itself.
  gst_caps_unref(caps);
  gst_media::SortByV4l2Preference(capabilities);
  std::vector<std::string> described;
  for (const gst_media::StreamCapability& capability : capabilities) {
    const GstStructure* structure = gst_caps_get_structure(capability.caps.get(), 0);
    // Null for caps without a format field, such as image/jpeg, which is then described as
    // "image/jpeg/ 640x480" with nothing after the slash.
    const char* format = gst_structure_get_string(structure, "format");
    described.push_back(std::string(gst_structure_get_name(structure)) + "/" + (format ? format : "") + " " +
                        std::to_string(capability.width) + "x" + std::to_string(capability.height));
  }
  return described;
}

// GStreamer 1.26 lists vivid's caps by size, Bayer first and a size's raw
// formats in reverse; 1.22 listed one structure a format, in its rank.
TEST_F(gst, v4l2_capabilities_in_the_sources_rank_however_the_caps_are_grouped) {
  // Format counts before size: YUY2 at 640x360 stands ahead of UYVY at 640x480. JPEG and Bayer
  // have their places among the raw formats instead of forming groups of their own.
  const std::vector<std::string> expected = {
      "video/x-raw/YUY2 640x480",  "video/x-raw/YUY2 640x360",  "video/x-raw/UYVY 640x480",
      "image/jpeg/ 640x480",       "video/x-raw/BGRx 640x480",  "video/x-raw/RGB 640x480",
      "video/x-raw/NV12 640x480",  "video/x-raw/RGB16 640x480", "video/x-bayer/bggr 640x480",
      "video/x-raw/GRAY8 640x480",
  };
  // Four structures give ten capabilities, as the list of seven raw formats expands to one for
  // each format. Sorting has to reverse those seven, bring YUY2 640x360 up to second place, move
  // JPEG from last to fourth and Bayer from first to ninth.
  EXPECT_EQ(Sorted("video/x-bayer, format=(string)bggr, width=(int)640, height=(int)480; "
                   "video/x-raw, format=(string){ GRAY8, RGB16, NV12, RGB, BGRx, UYVY, YUY2 }, "
                   "width=(int)640, height=(int)480; "
                   "video/x-raw, format=(string)YUY2, width=(int)640, height=(int)360; "
                   "image/jpeg, width=(int)640, height=(int)480"),
            expected);
  // The same ten capabilities, one structure each and already in the expected order, so here the
  // sort must leave everything where it is. Comparing both groupings with one list shows that the
  // result does not depend on how the caps were written.
  EXPECT_EQ(Sorted("video/x-raw, format=(string)YUY2, width=(int)640, height=(int)480; "
                   "video/x-raw, format=(string)YUY2, width=(int)640, height=(int)360; "
                   "video/x-raw, format=(string)UYVY, width=(int)640, height=(int)480; "
                   "image/jpeg, width=(int)640, height=(int)480; "
                   "video/x-raw, format=(string)BGRx, width=(int)640, height=(int)480; "
                   "video/x-raw, format=(string)RGB, width=(int)640, height=(int)480; "
                   "video/x-raw, format=(string)NV12, width=(int)640, height=(int)480; "
                   "video/x-raw, format=(string)RGB16, width=(int)640, height=(int)480; "
                   "video/x-bayer, format=(string)bggr, width=(int)640, height=(int)480; "
                   "video/x-raw, format=(string)GRAY8, width=(int)640, height=(int)480"),
            expected);
}

}  // namespace
