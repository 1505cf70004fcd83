// What the GStreamer backend's tests share: waiting for something to happen,
// the colours and landmarks of the virtual camera's picture, the listed
// devices, the grabber's frames, and a fixture that runs the viewer's real
// window (tests/live) on a private X server with the backend in this process.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/com_ptr.h"
#include "platform/dshow.h"
#include "tests/gst/gst_test_support.h"
#include "tests/live/live_viewer.h"

struct _XDisplay;  // Xlib's Display; its macros would clash with the platform's names

namespace gst_test {

// A frame of the viewer's size, 640 x 480 at 24 bits.
inline constexpr LONG kFrameBytes = 640 * 480 * 3;

// Polls until done() or the time runs out (limit times E2E_TIME_SCALE, where
// set); true when done.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5));

struct Rgb {
  int red;
  int green;
  int blue;
};

// Whether a colour is about the one wanted, allowing for the way through YUV and back.
bool Near(const Rgb& got, const Rgb& want);
::testing::AssertionResult NearColour(const Rgb& got, const Rgb& want);

// A pixel of a bottom-up 24-bit frame, by picture coordinates (0,0 top left).
Rgb FramePixel(const std::vector<std::uint8_t>& frame, int width, int height, int x, int y);

// Places in the virtual camera's 640 x 480 test picture and their colours:
// the markers tell up from down and left from right, and red from blue.
struct Landmark {
  const char* what;
  int x;
  int y;
  Rgb colour;
};
inline constexpr Landmark kCameraLandmarks[] = {
    {"red marker, top left", 80, 80, {255, 0, 0}},
    {"green marker, top right", 560, 80, {0, 255, 0}},
    {"blue marker, bottom left", 80, 320, {0, 0, 255}},
    {"nothing at the bottom right", 560, 320, {128, 128, 128}},
};

// A new object of the backend's class table as the interface iid names; null
// unless CoCreateInstance answered S_OK.
template <class Interface>
ComPtr<Interface> Create(REFCLSID clsid, REFIID iid) {
  ComPtr<Interface> object;
  if (CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, object.PutVoid()) != S_OK) object.Reset();
  return object;
}

// The video input devices' monikers, in the listed order, and the first one
// bound to its filter (null when there is none).
std::vector<ComPtr<IMoniker>> ListedMonikers();
ComPtr<IBaseFilter> BindFirstDevice();

// The newest frame a grabber holds, as the Capture command copies it; empty
// when none. WaitForFrame waits for one.
std::vector<std::uint8_t> Grab(ISampleGrabber* grabber);
std::vector<std::uint8_t> WaitForFrame(ISampleGrabber* grabber);
// The width and height of the grabber's connected type; 0 x 0 without one.
std::pair<LONG, LONG> ConnectedSize(ISampleGrabber* grabber);

// A child X window of the viewer's main window, as this test's own connection
// sees it.
struct ChildWindow {
  unsigned long id;
  int x;
  int y;
  int width;
  int height;
  bool viewable;
  long event_mask;  // what this connection selected on it
};

// The backend under the real viewer, on an X server started for the suite: the
// window is made at the first call of Viewer(), after the test chose its
// devices (the virtual camera unless told otherwise). At the end of every test
// the window is closed and no object of the backend may be left alive.
class LiveBackendTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  void TearDown() override;

  // The virtual devices listed from now on (VIRTUALCAM_DEVICES).
  static void Devices(const char* list);
  LiveViewer& Viewer();
  TForm1& Form() { return Viewer().Form(); }

  // The main window's child windows, and among them the video window: the one
  // at x = 0 (the image pane may have a window of its own further right).
  std::vector<ChildWindow> Children() const;
  std::optional<ChildWindow> VideoWindow() const;
  // A pixel of the main window as the screen shows it, and a wait for a colour there.
  Rgb ScreenPixel(int x, int y) const;
  bool ScreenShows(int x, int y, const Rgb& colour,
                   std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) const;
  // X errors that reached the process's handler rather than the backend's own
  // (which keeps those of its connection) since the test began.
  static int XErrorsSeen();

 private:
  static PrivateXServer* server_;
  std::unique_ptr<LiveViewer> viewer_;
  _XDisplay* display_ = nullptr;
};

}  // namespace gst_test
