// Faults of the devices and the window system on the real viewer in this
// process (the GStreamer backend, the virtual devices, a private Xvfb): a
// device that vanishes mid-stream, one that cannot be opened, one whose caps
// cannot be turned into a picture or give no capability, and an owner window
// that no longer exists (before any device was opened, when one opens, or
// while it streams). Each gives the program's outcome for it (the Open
// message, or nothing at all), never a crash or a hang, leaves no object
// alive, and a good device opens afterwards.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/com_object.h"
#include "tests/gst/gst_test_support.h"
#include "tests/live/live_viewer.h"
#include "tests/soak/odd_caps_provider.h"
// Xlib last: its macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>

namespace {

using namespace std::chrono_literals;

class fault : public ::testing::Test {
 protected:
  void TearDown() override {
    unsetenv("VIRTUALCAM_DEVICES");
    SetOddCapsDevices({});
  }
  static void Devices(const char* list) { setenv("VIRTUALCAM_DEVICES", list, 1); }
};

// The picture of the captured frame, byte for byte.
std::vector<BYTE> CapturedBytes(LiveViewer& viewer) {
  const TBitmap& picture = *viewer.Form().ImageCal->Picture->Bitmap;
  std::vector<BYTE> bytes;
  for (int row = 0; row < picture.Height(); ++row) {
    const BYTE* line = picture.ScanLine(row);
    bytes.insert(bytes.end(), line, line + picture.Width() * 3);
  }
  return bytes;
}

void ExpectOpenFailedMessage(const LiveViewer& viewer) {
  ASSERT_EQ(viewer.Recorder().messages.size(), 1u);
  EXPECT_EQ(viewer.Recorder().messages[0].text, kOpenFailedText);
  EXPECT_EQ(viewer.Recorder().messages[0].caption, "Error");
  EXPECT_EQ(viewer.EnabledButtons(), kNoDeviceButtons);
  EXPECT_EQ(viewer.Form().Graph, nullptr);
  EXPECT_EQ(LiveComObjects(), 0);
}

// The virtual camera, plugged in now, opens and shows fresh, upright frames.
void ExpectGoodDeviceOpens(LiveViewer& viewer) {
  setenv("VIRTUALCAM_DEVICES", "camera", 1);
  const std::size_t messages_before = viewer.Recorder().messages.size();
  viewer.Open();
  ASSERT_EQ(viewer.EnabledButtons(), kStartedButtons);
  ASSERT_TRUE(viewer.WaitForFrame());
  viewer.Capture();
  EXPECT_TRUE(viewer.PictureIsUpright());
  const std::vector<BYTE> first = CapturedBytes(viewer);
  viewer.Pump(200ms);
  viewer.Capture();
  EXPECT_NE(CapturedBytes(viewer), first) << "the good device's picture does not move";
  viewer.CloseDevice();
  EXPECT_EQ(viewer.Recorder().messages.size(), messages_before);
  EXPECT_EQ(LiveComObjects(), 0);
}

// Destroys a window from another client of the display, as a window manager
// or a stray tool may.
void DestroyElsewhere(Window window) {
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  XDestroyWindow(other, window);
  XSync(other, False);
  XCloseDisplay(other);
}

TEST_F(fault, main_window_gone_before_any_open) {
  Devices("camera");
  {
    LiveViewer viewer;
    // No device was opened yet in this process (this test comes first), so
    // only the toolkit's own connection sees the errors of drawing into the
    // window that is gone.
    ASSERT_NO_FATAL_FAILURE(DestroyElsewhere(viewer.Form().Handle()));
    viewer.Pump(100ms);
    EXPECT_FALSE(viewer.Form().Showing());
    EXPECT_TRUE(viewer.Recorder().messages.empty());
    EXPECT_TRUE(viewer.Recorder().exceptions.empty());
  }
  LiveViewer viewer;
  ExpectGoodDeviceOpens(viewer);
}

TEST_F(fault, unplug) {
  Devices("unplug:10");
  LiveViewer viewer;
  viewer.Open();
  ASSERT_EQ(viewer.EnabledButtons(), kStartedButtons);
  ASSERT_TRUE(viewer.WaitForFrame());
  // Ten frames are a third of a second; then the device is gone.
  viewer.Pump(1000ms);
  viewer.Capture();
  const std::vector<BYTE> last = CapturedBytes(viewer);
  viewer.Pump(300ms);
  viewer.Capture();
  EXPECT_EQ(CapturedBytes(viewer), last) << "frames still came from the unplugged device";
  // The user goes on pressing buttons; the window stays as it was, quietly.
  viewer.Pause();
  viewer.Play();
  viewer.Capture();
  EXPECT_TRUE(viewer.Recorder().messages.empty());
  EXPECT_TRUE(viewer.Recorder().exceptions.empty());
  EXPECT_EQ(viewer.EnabledButtons(), kStartedButtons);
  viewer.CloseDevice();
  EXPECT_EQ(viewer.Form().Graph, nullptr);
  EXPECT_EQ(LiveComObjects(), 0);
  ExpectGoodDeviceOpens(viewer);
}

TEST_F(fault, busy) {
  Devices("busy");
  LiveViewer viewer;
  viewer.Open();
  ExpectOpenFailedMessage(viewer);
  ExpectGoodDeviceOpens(viewer);
}

// Caps held to a format the device's element (raw video here) cannot deliver
// fail the open; caps that give no capability leave the device to its own
// format, which it then delivers.
TEST_F(fault, odd_caps) {
  const struct {
    const char* caps;
    const char* what;
    bool opens;
  } cases[] = {
      {"video/x-h264,width=640,height=480,framerate=30/1", "H.264 that the device does not deliver", false},
      {"image/jpeg,width=640,height=480,framerate=30/1", "JPEG that the device does not deliver", false},
      {"video/x-raw(memory:DMABuf),format=NV12,width=640,height=480,framerate=30/1", "frames outside memory",
       true},
      {"video/x-theora,width=640,height=480,framerate=30/1", "a format of no capability", true},
      {"ANY", "ANY", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Devices("");
    SetOddCapsDevices({c.caps});
    LiveViewer viewer;
    viewer.Open();
    if (c.opens) {
      EXPECT_TRUE(viewer.Recorder().messages.empty());
      ASSERT_EQ(viewer.EnabledButtons(), kStartedButtons);
      EXPECT_TRUE(viewer.WaitForFrame());
      viewer.CloseDevice();
      EXPECT_EQ(LiveComObjects(), 0);
    } else {
      ExpectOpenFailedMessage(viewer);
    }
    SetOddCapsDevices({});
    ExpectGoodDeviceOpens(viewer);
  }
}

TEST_F(fault, owner_window_gone) {
  Devices("camera");
  {
    LiveViewer viewer;
    // Another client destroys the main window; the toolkit has not heard of
    // it yet when Open hands the window's id to the video window.
    ASSERT_NO_FATAL_FAILURE(DestroyElsewhere(viewer.Form().Handle()));
    viewer.Open();
    ExpectOpenFailedMessage(viewer);
    // Once it has, the window is closed as if by its close button.
    viewer.Pump(100ms);
    EXPECT_FALSE(viewer.Form().Showing());
    EXPECT_TRUE(viewer.Recorder().exceptions.empty());
  }
  LiveViewer viewer;
  ExpectGoodDeviceOpens(viewer);
}

TEST_F(fault, owner_window_gone_while_streaming) {
  Devices("camera");
  {
    LiveViewer viewer;
    viewer.Open();
    ASSERT_TRUE(viewer.WaitForFrame());
    ASSERT_NO_FATAL_FAILURE(DestroyElsewhere(viewer.Form().Handle()));
    // The video window went with its owner while the sink drew into it; the
    // window closes as if by its close button and releases the graph.
    viewer.Pump(300ms);
    EXPECT_FALSE(viewer.Form().Showing());
    EXPECT_EQ(viewer.Form().Graph, nullptr);
    EXPECT_EQ(LiveComObjects(), 0);
    EXPECT_TRUE(viewer.Recorder().messages.empty());
    EXPECT_TRUE(viewer.Recorder().exceptions.empty());
  }
  LiveViewer viewer;
  ExpectGoodDeviceOpens(viewer);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  gst_test::UsePrivateHome();
  RegisterOddCapsProvider();
  gst_test::PrivateXServer server;
  if (!server.Running()) {
    std::fprintf(stderr, "fault_test: Xvfb did not start\n");
    return 1;
  }
  return RUN_ALL_TESTS();
}
