/*
 * Turns the backend's COM-style calls and the X server's state into plain values a test can
 * compare. BindFirstDevice takes its device from ListedMonikers, and WaitForFrame repeats Grab
 * through WaitFor. In the fixture the X server lasts for the suite, while the viewer and the
 * test's own X connection come from the first Viewer() call and go in TearDown. ScreenPixel and
 * ScreenShows therefore need Viewer() to have been called, whereas Children gives an empty list
 * without it.
 */
#include "tests/gst/backend_checks.h"

#include <stdlib.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/com_object.h"
// Xlib last: its macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>

namespace gst_test {

using namespace std::chrono_literals;

namespace {

// How much longer waits may take: the sanitizer build runs several times
// slower, and says so as the end-to-end tests' E2E_TIME_SCALE.
double TimeScale() {
  const char* scale = std::getenv("E2E_TIME_SCALE");
  const double value = scale != nullptr ? std::atof(scale) : 1.0;
  // atof gives 0 for text that is no number, and anything below 1 becomes 1, so the variable can
  // lengthen waits but not shorten them: 2.5 turns 5 s into 12.5 s.
  return value >= 1.0 ? value : 1.0;
}

}  // namespace

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() +
                   std::chrono::duration_cast<std::chrono::milliseconds>(limit * TimeScale());
  // The condition is tried before the clock is read, so done() runs at least once, and once more
  // after a sleep that crosses the limit.
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

bool Near(const Rgb& got, const Rgb& want) {
  // Applied to each channel by itself: 215 passes for 255, 214 does not.
  constexpr int kTolerance = 40;
  return std::abs(got.red - want.red) <= kTolerance && std::abs(got.green - want.green) <= kTolerance &&
         std::abs(got.blue - want.blue) <= kTolerance;
}

::testing::AssertionResult NearColour(const Rgb& got, const Rgb& want) {
  if (Near(got, want)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "got (" << got.red << "," << got.green << "," << got.blue << ") wanted about (" << want.red << ","
         << want.green << "," << want.blue << ")";
}

Rgb FramePixel(const std::vector<std::uint8_t>& frame, int width, int height, int x, int y) {
  // Rows are padded to a multiple of 4 bytes: a width of 641 needs 1923 bytes and takes 1924,
  // while 640 fills its 1920 exactly.
  const std::size_t row = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
  const std::uint8_t* pixel = frame.data() + static_cast<std::size_t>(height - 1 - y) * row + 3 * x;
  // Bytes are stored blue, green, red.
  return {pixel[2], pixel[1], pixel[0]};
}

std::vector<ComPtr<IMoniker>> ListedMonikers() {
  std::vector<ComPtr<IMoniker>> monikers;
  ComPtr<ICreateDevEnum> devices = Create<ICreateDevEnum>(CLSID_SystemDeviceEnum, IID_ICreateDevEnum);
  if (!devices) return monikers;
  ComPtr<IEnumMoniker> list;
  // An empty category answers S_FALSE, a success code that comes with no enumerator, so only S_OK
  // may lead on to list->Next.
  if (devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, list.Put(), 0) != S_OK) return monikers;
  ComPtr<IMoniker> moniker;
  while (list->Next(1, moniker.Put(), nullptr) == S_OK) monikers.push_back(std::move(moniker));
  return monikers;
}

ComPtr<IBaseFilter> BindFirstDevice() {
  ComPtr<IBaseFilter> filter;
  std::vector<ComPtr<IMoniker>> monikers = ListedMonikers();
  if (!monikers.empty()) monikers.front()->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.PutVoid());
  return filter;
}

std::vector<std::uint8_t> Grab(ISampleGrabber* grabber) {
  LONG size = 0;
  if (grabber == nullptr || grabber->GetCurrentBuffer(&size, nullptr) != S_OK || size <= 0) return {};
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(size));
  if (grabber->GetCurrentBuffer(&size, reinterpret_cast<LONG*>(frame.data())) != S_OK) return {};
  // The copy call may change size, so the vector takes the length reported with the copy, not the
  // one asked for before it.
  frame.resize(static_cast<std::size_t>(size));
  return frame;
}

std::vector<std::uint8_t> WaitForFrame(ISampleGrabber* grabber) {
  std::vector<std::uint8_t> frame;
  WaitFor([&] {
    frame = Grab(grabber);
    return !frame.empty();
  });
  // Still empty when the time ran out; WaitFor's answer is dropped, so callers check the frame
  // itself.
  return frame;
}

std::pair<LONG, LONG> ConnectedSize(ISampleGrabber* grabber) {
  AM_MEDIA_TYPE type;
  if (grabber->GetConnectedMediaType(&type) != S_OK) return {0, 0};
  VIDEOINFOHEADER info;
  std::memcpy(&info, type.pbFormat, sizeof info);
  // The format block belongs to the caller once the call succeeds, so it is freed here, after the
  // header has been copied out.
  CoTaskMemFree(type.pbFormat);
  return {info.bmiHeader.biWidth, info.bmiHeader.biHeight};
}

namespace {

// Global because Xlib's error handler is a plain function with no argument for a caller's own
// data.
int x_errors_seen = 0;

// Returning lets the process go on, where Xlib's default handler would end it at the first error.
int CountXError(Display*, XErrorEvent*) {
  ++x_errors_seen;
  return 0;
}

}  // namespace

PrivateXServer* LiveBackendTest::server_ = nullptr;

void LiveBackendTest::SetUpTestSuite() {
  UsePrivateHome();
  ListOnlyVirtualDevices();
  server_ = new PrivateXServer();
}

void LiveBackendTest::TearDownTestSuite() {
  delete server_;
  server_ = nullptr;
}

void LiveBackendTest::SetUp() {
  // A failure here skips the test body but not TearDown, which therefore has to cope with no
  // viewer and no display.
  ASSERT_TRUE(server_->Running()) << "Xvfb did not start";
  x_errors_seen = 0;
  Devices("camera");
}

void LiveBackendTest::TearDown() {
  // The window goes first, since objects it still held would be counted as leaks on the next line.
  viewer_.reset();
  EXPECT_EQ(LiveComObjects(), 0) << "an object of the backend is still alive";
  if (display_ != nullptr) XCloseDisplay(display_);
  display_ = nullptr;
  unsetenv("VIRTUALCAM_DEVICES");
}

// The 1 replaces an earlier value, so a test's own list wins over the one from SetUp.
void LiveBackendTest::Devices(const char* list) { setenv("VIRTUALCAM_DEVICES", list, 1); }

LiveViewer& LiveBackendTest::Viewer() {
  if (viewer_) return *viewer_;
  viewer_ = std::make_unique<LiveViewer>();
  display_ = XOpenDisplay(nullptr);
  EXPECT_NE(display_, nullptr);
  // Once, after the toolkit has put its own handler in place and before the
  // backend puts its trap in front of it: the trap hands on what is not its own.
  static const bool counting = (XSetErrorHandler(&CountXError), true);
  (void)counting;
  return *viewer_;
}

std::vector<ChildWindow> LiveBackendTest::Children() const {
  std::vector<ChildWindow> result;
  if (display_ == nullptr || !viewer_) return result;
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  // The children come in stacking order, bottom first, so VideoWindow returns the lowest one at x
  // = 0.
  if (XQueryTree(display_, static_cast<Window>(viewer_->Form().Handle()), &root, &parent, &children,
                 &count) == 0) {
    return result;
  }
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes attributes{};
    // A child destroyed since the query gives 0 here and is left out.
    if (XGetWindowAttributes(display_, children[i], &attributes) == 0) continue;
    result.push_back({children[i], attributes.x, attributes.y, attributes.width, attributes.height,
                      attributes.map_state == IsViewable, attributes.your_event_mask});
  }
  if (children != nullptr) XFree(children);
  return result;
}

std::optional<ChildWindow> LiveBackendTest::VideoWindow() const {
  for (const ChildWindow& child : Children()) {
    if (child.x == 0) return child;
  }
  return std::nullopt;
}

Rgb LiveBackendTest::ScreenPixel(int x, int y) const {
  const std::array<int, 3> rgb = viewer_->ScreenPixel(x, y);
  return {rgb[0], rgb[1], rgb[2]};
}

bool LiveBackendTest::ScreenShows(int x, int y, const Rgb& colour, std::chrono::milliseconds limit) const {
  // The loop turns meanwhile, so that the window can draw what it is sent.
  const auto end = std::chrono::steady_clock::now() + limit;
  // A colour already there returns true without turning the loop; the limit is used as given,
  // without WaitFor's time scale.
  while (!Near(ScreenPixel(x, y), colour)) {
    if (std::chrono::steady_clock::now() > end) return false;
    viewer_->Pump(10ms);
  }
  return true;
}

int LiveBackendTest::XErrorsSeen() { return x_errors_seen; }

}  // namespace gst_test
