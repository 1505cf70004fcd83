// What the GStreamer backend says when a step fails: one line on standard
// error naming the step, the device and the reason, whatever the device calls
// itself; the system's reason taken from an element's error; V4L2 input lists
// that end in an error other than EINVAL; and the element or decoder that a
// preview stream lacks, named with the package that brings it.
#include "backends/gstreamer/base/failure_report.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "backends/gstreamer/base/gst_headers.h"
#include "backends/gstreamer/base/gst_ptr.h"
#include "backends/gstreamer/base/gst_runtime.h"
#include "backends/gstreamer/devices/stream_capabilities.h"
#include "backends/gstreamer/objects/v4l2_crossbar.h"
#include "backends/gstreamer/stream/preview_chain.h"
#include "tests/gst/gst_test_support.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

class gst : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    gst_test::UsePrivateHome();
    gst_media::EnsureGstreamer();
  }
};

TEST_F(gst, failures_one_line_with_step_device_and_reason) {
  const struct {
    const char* what;
    std::string device;
    std::string reason;
    std::string line;
  } cases[] = {
      {"plain", "/dev/video0", "Device or resource busy", "open /dev/video0: Device or resource busy\n"},
      {"control characters written out", "Cam\nera\x1b[2J", "bad\rreason\x7f",
       "open Cam\\x0aera\\x1b[2J: bad\\x0dreason\\x7f\n"},
      {"long parts cut", std::string(500, 'n'), std::string(300, 'r'),
       "open " + std::string(200, 'n') + "...: " + std::string(200, 'r') + "...\n"},
      {"UTF-8 kept", "가상 카메라", "", "open 가상 카메라: \n"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    CaptureStderr();
    gst_media::ReportFailure("open", test.device, test.reason);
    EXPECT_EQ(GetCapturedStderr(), test.line);
  }
}

TEST_F(gst, failures_system_reason_taken_from_an_elements_error) {
  const struct {
    const char* debug;
    const char* reason;
  } cases[] = {
      {"../sys/v4l2/v4l2_calls.c(637): gst_v4l2_open (): /GstPipeline:p/GstV4l2Src:s:\n"
       "system error: Device or resource busy",
       "Device or resource busy"},
      {"system error: No such file or directory\nmore", "No such file or directory"},
      {"the virtual busy camera never opens", "Device is busy"},
      {nullptr, "Device is busy"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.reason);
    GError* error = g_error_new_literal(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_BUSY, "Device is busy");
    GstMessage* message = gst_message_new_error(nullptr, error, test.debug);
    EXPECT_EQ(gst_media::ErrorReason(message), test.reason);
    gst_message_unref(message);
    g_error_free(error);
  }
}

// Whether VIDIOC_ENUMINPUT reaches the kernel: a user-mode emulator that does
// not know the video ioctls (qemu-user) answers it with ENOSYS itself, which
// the kernel never does (it says ENOTTY for /dev/null).
bool VideoIoctlsReachTheKernel() {
  int fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (fd < 0) return true;
  v4l2_input input{};
  bool reached = ioctl(fd, VIDIOC_ENUMINPUT, &input) == 0 || errno != ENOSYS;
  close(fd);
  return reached;
}

// /dev/null answers VIDIOC_ENUMINPUT with ENOTTY: not the end of a list but a
// failure, which is said, and the device has no crossbar.
TEST_F(gst, failures_v4l2_inputs_end_only_at_einval) {
  gst_media::GstPtr<GstElement> source = gst_media::SinkObject(gst_element_factory_make("fakesrc", nullptr));
  ASSERT_TRUE(source);
  const bool ioctls_reach_the_kernel = VideoIoctlsReachTheKernel();
  const struct {
    const char* path;
    bool needs_the_kernel;
    const char* line;
  } cases[] = {
      {"/dev/null", true, "enumerate inputs /dev/null: Inappropriate ioctl for device\n"},
      {"/nonexistent/video9", false, "open /nonexistent/video9: No such file or directory\n"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.path);
    if (test.needs_the_kernel && !ioctls_reach_the_kernel) continue;
    CaptureStderr();
    EXPECT_EQ(gst_media::V4l2Crossbar::Create(source.get(), test.path), nullptr);
    EXPECT_EQ(GetCapturedStderr(), test.line);
  }
  if (!ioctls_reach_the_kernel)
    GTEST_SKIP() << "/dev/null not checked: this emulator answers video ioctls with ENOSYS";
}

// Takes every element factory of these names out of this process's registry.
void HideFromRegistry(const std::vector<const char*>& names) {
  GstRegistry* registry = gst_registry_get();
  for (const char* name : names) {
    if (GstPluginFeature* feature = gst_registry_lookup_feature(registry, name)) {
      gst_registry_remove_feature(registry, feature);
      gst_object_unref(feature);
    }
  }
}

TEST_F(gst, failures_missing_element_or_decoder_named_with_its_package) {
  HideFromRegistry({"bayer2rgb", "avdec_h264", "openh264dec"});
  const struct {
    const char* caps;
    const char* failure;
  } cases[] = {
      {"video/x-bayer,format=bggr,width=640,height=480,framerate=30/1",
       "no element 'bayer2rgb': install gstreamer1.0-plugins-bad"},
      {"video/x-h264,width=640,height=480,framerate=30/1",
       "no decoder for video/x-h264: install gstreamer1.0-libav"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.caps);
    gst_media::GstPtr<GstElement> pipeline = gst_media::SinkObject(gst_pipeline_new(nullptr));
    GstElement* source = gst_element_factory_make("videotestsrc", nullptr);
    ASSERT_NE(source, nullptr);
    gst_bin_add(GST_BIN(pipeline.get()), source);
    gst_media::GstPtr<GstCaps> caps = gst_media::Adopt(gst_caps_from_string(test.caps));
    std::vector<gst_media::StreamCapability> formats = gst_media::ExpandCapabilities(caps.get());
    ASSERT_EQ(formats.size(), 1u);

    gst_media::PreviewChain chain;
    EXPECT_EQ(chain.Lay(GST_BIN(pipeline.get()), source, &formats[0], nullptr), VFW_E_CANNOT_RENDER);
    EXPECT_EQ(chain.Failure(), test.failure);
    EXPECT_EQ(GST_BIN(pipeline.get())->numchildren, 1) << "the chain left elements behind";
  }
}

}  // namespace
