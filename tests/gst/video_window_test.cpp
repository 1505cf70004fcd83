// The GStreamer backend's video window under the viewer's real window: a child
// of the main window at 0,0 that shows the live picture upright, scaled to
// 640 x 480, moved by Position Down and Up, gone with Device Close; devices
// of other sizes, whose picture fills the window and is what the grabber
// keeps; and an owner that does not exist refused.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/com_ptr.h"
#include "platform/dshow.h"
#include "tests/gst/backend_checks.h"

namespace {

using gst = gst_test::LiveBackendTest;
using gst_test::ChildWindow;
using gst_test::FramePixel;
using gst_test::kCameraLandmarks;
using gst_test::kFrameBytes;
using gst_test::Landmark;
using gst_test::NearColour;

// An X window id that no client of the test's server has.
constexpr OAHWND kNoSuchWindow = 0x7FFFFF0;

TEST_F(gst, graph_shows_the_live_picture_upright_and_copies_it) {
  LiveViewer& viewer = Viewer();
  const auto started = std::chrono::steady_clock::now();
  viewer.Open();
  ASSERT_EQ(viewer.EnabledButtons(), kStartedButtons);

  // The video window: a child of the main window at 0,0, 640 x 480, shown.
  const std::optional<ChildWindow> video = VideoWindow();
  ASSERT_TRUE(video);
  EXPECT_EQ(video->y, 0);
  EXPECT_EQ(video->width, 640);
  EXPECT_EQ(video->height, 480);
  EXPECT_TRUE(video->viewable);
  EXPECT_EQ(video->event_mask, 0);  // the child takes no input from the main window

  const std::vector<std::uint8_t> frame = gst_test::WaitForFrame(Form().SampleGrabber);
  ASSERT_EQ(static_cast<LONG>(frame.size()), kFrameBytes);
  for (const Landmark& mark : kCameraLandmarks) {
    EXPECT_TRUE(NearColour(FramePixel(frame, 640, 480, mark.x, mark.y), mark.colour))
        << "copy: " << mark.what;
  }
  for (const Landmark& mark : kCameraLandmarks) {
    EXPECT_TRUE(ScreenShows(mark.x, mark.y, mark.colour)) << "screen: " << mark.what;
  }
  // A figure for the record (the shared machines are too noisy to assert it).
  RecordProperty("open_to_first_frame_on_screen_ms",
                 std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now() - started)
                                    .count()));

  // The picture moves: the white bar's place changes from frame to frame.
  std::vector<std::uint8_t> later;
  gst_test::WaitFor([&] {
    later = gst_test::Grab(Form().SampleGrabber);
    return later != frame;
  });
  EXPECT_NE(later, frame);

  // Paused, Position Down: the top edge at row 240, cut off by the main
  // window; then Position Up, and playing again.
  viewer.Pause();
  viewer.Click(Form().Button4);
  ASSERT_TRUE(VideoWindow());
  EXPECT_EQ(VideoWindow()->y, 240);
  EXPECT_TRUE(ScreenShows(80, 240 + 80, {255, 0, 0})) << "paused picture redrawn after the move";
  viewer.Click(Form().Button3);
  ASSERT_TRUE(VideoWindow());
  EXPECT_EQ(VideoWindow()->y, 0);
  EXPECT_TRUE(ScreenShows(80, 80, {255, 0, 0}));
  viewer.Play();

  // Device Close: hidden, then detached; the video window goes, the main
  // window stays.
  viewer.CloseDevice();
  EXPECT_FALSE(VideoWindow());
  EXPECT_TRUE(Form().Showing());
  EXPECT_EQ(XErrorsSeen(), 0);
}

// Devices that do not run at 640 x 480: smaller (320 x 240, the first format
// of a device without 640 x 480) and larger (the HD Motion JPEG and H.264
// cameras). The live picture fills the window, and the grabber hands out that
// same picture, 640 x 480 upright, whatever the device's size.
class DeviceOfAnotherSize : public gst_test::LiveBackendTest,
                            public ::testing::WithParamInterface<const char*> {};

TEST_P(DeviceOfAnotherSize, fills_the_window_and_the_grabber_keeps_the_window_picture) {
  Devices(GetParam());
  Viewer().Open();
  ASSERT_EQ(Viewer().EnabledButtons(), kStartedButtons);
  EXPECT_EQ(gst_test::ConnectedSize(Form().SampleGrabber), std::make_pair(640, 480));

  const std::vector<std::uint8_t> frame = gst_test::WaitForFrame(Form().SampleGrabber);
  ASSERT_EQ(static_cast<LONG>(frame.size()), kFrameBytes);
  EXPECT_EQ(gst_test::ConnectedSize(Form().SampleGrabber), std::make_pair(640, 480));
  for (const Landmark& mark : kCameraLandmarks) {
    EXPECT_TRUE(NearColour(FramePixel(frame, 640, 480, mark.x, mark.y), mark.colour))
        << "copy: " << mark.what;
    EXPECT_TRUE(ScreenShows(mark.x, mark.y, mark.colour)) << "screen: " << mark.what;
  }
}

INSTANTIATE_TEST_SUITE_P(gst, DeviceOfAnotherSize,
                         ::testing::Values("no640", "mjpeg720", "mjpeg1080", "h264_720"));

// A device that streams a size near the one asked for (libcamera gives 636 x
// 480 of vimc's sensor for 640 x 480): the open takes what comes, and the
// picture is scaled to the window, as the grabber keeps it.
TEST_F(gst, graph_device_that_adjusts_the_size_asked_for_streams_it_and_fills_the_window) {
  Devices("adjusting");
  Viewer().Open();
  ASSERT_EQ(Viewer().EnabledButtons(), kStartedButtons);
  EXPECT_TRUE(Viewer().Recorder().messages.empty());
  EXPECT_EQ(gst_test::ConnectedSize(Form().SampleGrabber), std::make_pair(640, 480));
  const std::vector<std::uint8_t> frame = gst_test::WaitForFrame(Form().SampleGrabber);
  EXPECT_EQ(frame.size(), 640u * 3 * 480);
  for (const Landmark& mark : kCameraLandmarks) {
    EXPECT_TRUE(ScreenShows(mark.x, mark.y, mark.colour)) << "screen: " << mark.what;
  }
}

TEST_F(gst, graph_owner_that_does_not_exist_is_refused) {
  // The graph built, not yet playing.
  Form().EnumerateDevices();
  ASSERT_TRUE(Form().OpenDevice(0));
  EXPECT_LT(Form().VideoWindow->put_Owner(kNoSuchWindow), 0);
  // The window stays with its owner and keeps working.
  ASSERT_TRUE(VideoWindow());
  Viewer().Play();
  EXPECT_TRUE(ScreenShows(80, 80, {255, 0, 0}));
  EXPECT_EQ(XErrorsSeen(), 0) << "the backend's X errors reached the process's handler";

  // A video window that has no owner yet refuses it as well.
  ComPtr<IGraphBuilder> other = gst_test::Create<IGraphBuilder>(CLSID_FilterGraph, IID_IGraphBuilder);
  ASSERT_TRUE(other);
  ComPtr<IVideoWindow> window;
  ASSERT_EQ(other->QueryInterface(IID_IVideoWindow, window.PutVoid()), S_OK);
  EXPECT_LT(window->put_Owner(kNoSuchWindow), 0);
  EXPECT_EQ(XErrorsSeen(), 0);
}

}  // namespace
