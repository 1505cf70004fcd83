// The GStreamer backend as the viewer drives it, in this process, on the
// virtual devices and a private X server: listing, binding, the stream
// configuration, the preview stream through the grabber into an X11 child
// window, the crossbar, the failures a device can bring, and teardown in any
// order with no object left alive.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "backends/gstreamer/gst_headers.h"
#include "backends/gstreamer/gst_ptr.h"
#include "backends/gstreamer/gst_runtime.h"
#include "backends/gstreamer/internal_interfaces.h"
#include "backends/gstreamer/preview_chain.h"
#include "backends/gstreamer/stream_capabilities.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"
#include "platform/dshow.h"
#include "tests/unit/gst_test_support.h"
// Xlib last: its macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace std::chrono_literals;

// One 640 x 480 RGB24 frame: 640 * 3 = 1920 bytes a row, already a multiple of four and so without
// padding, times 480 rows gives 921600.
constexpr LONG kFrameBytes = 640 * 480 * 3;

// Polls until done() or the time runs out; true when done.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 5000ms) {
  // The condition is tried before the clock is read, so it runs at least once and a condition that
  // already holds returns without sleeping. The limit can be overrun by one sleep and one slow
  // call of done().
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Counts the X errors that reach this process's handler. Xlib's default handler would end the
// process at the first one; counting lets a test finish and then assert that there were none.
// SetUp puts it back to zero.
int x_errors_seen = 0;
int CountXError(Display*, XErrorEvent*) {
  ++x_errors_seen;
  return 0;
}

// Returns the text and passes the call's result back in hr. An empty string can mean a failed read
// or a property that is really empty, so a caller that must tell them apart has to look at hr.
// VariantClear frees the BSTR, which is why the text is copied out first.
std::u16string ReadText(IPropertyBag* bag, const char16_t* name, HRESULT& hr) {
  VARIANT value;
  VariantInit(&value);
  hr = bag->Read(name, &value, nullptr);
  std::u16string text;
  if (hr == S_OK && value.vt == VT_BSTR) text.assign(value.bstrVal, SysStringLen(value.bstrVal));
  VariantClear(&value);
  return text;
}

// The virtual devices' monikers, in the listed order: those without a
// "DevicePath" (a real camera on the machine has one and comes first).
std::vector<ComPtr<IMoniker>> VirtualMonikers() {
  std::vector<ComPtr<IMoniker>> monikers;
  ComPtr<ICreateDevEnum> devices;
  if (CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                       devices.PutVoid()) != S_OK) {
    return monikers;
  }
  ComPtr<IEnumMoniker> list;
  if (devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, list.Put(), 0) != S_OK) return monikers;
  ComPtr<IMoniker> moniker;
  // One moniker is asked for at a time, so the fetched count may be null. The S_FALSE at the end
  // of the list stops the loop; testing with SUCCEEDED would not, since S_FALSE is a success code.
  while (list->Next(1, moniker.Put(), nullptr) == S_OK) {
    ComPtr<IPropertyBag> bag;
    HRESULT hr = moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.PutVoid());
    if (hr != S_OK) continue;
    ReadText(bag.Get(), u"DevicePath", hr);
    // A successful read means the moniker has a device path and belongs to real hardware, so it is
    // left out. The tests then see the same devices on a machine with a camera as on one without.
    if (hr == S_OK) continue;
    monikers.push_back(std::move(moniker));
  }
  return monikers;
}

// Gives a null filter when no virtual device is listed or the binding fails. Tests that use the
// filter directly assert it first; in ViewerGraph::Open a null filter is refused by AddFilter with
// E_POINTER, and the failure is reported as "AddFilter capture".
ComPtr<IBaseFilter> BindFirstVirtual() {
  ComPtr<IBaseFilter> filter;
  std::vector<ComPtr<IMoniker>> monikers = VirtualMonikers();
  if (!monikers.empty()) monikers.front()->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.PutVoid());
  return filter;
}

// The eight references the viewer holds, built and released the way it does.
struct ViewerGraph {
  ComPtr<IGraphBuilder> graph;
  ComPtr<IMediaControl> control;
  ComPtr<IVideoWindow> window;
  ComPtr<IMediaEventEx> events;
  ComPtr<ICaptureGraphBuilder2> builder;
  ComPtr<IBaseFilter> capture;
  ComPtr<IBaseFilter> grabber_filter;
  ComPtr<ISampleGrabber> grabber;

  // Where the first failing step stopped, for the message of a failed check.
  std::string failed_step;

  // Passes hr through unchanged so that it can wrap a call inside a condition. Only the first
  // failure is kept: later names do not overwrite it, and a ViewerGraph that is opened again must
  // be replaced by a new one to start with an empty name. Success codes other than S_OK do not
  // count as failures.
  HRESULT Step(const char* name, HRESULT hr) {
    if (FAILED(hr) && failed_step.empty()) failed_step = name;
    return hr;
  }

  // The viewer's Open, up to and including the crossbar; the result of the
  // first step that failed, else that of put_Owner.
  HRESULT Open(Window owner) {
    HRESULT hr;
    // The || chain stops at the first failure, and it has to: each later step calls through a
    // pointer that an earlier one filled. What was obtained before the failure stays in the
    // members until Close or the destructor releases it.
    if (FAILED(hr = Step("graph", CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                                   IID_IGraphBuilder, graph.PutVoid()))) ||
        FAILED(hr = Step("control", graph->QueryInterface(IID_IMediaControl, control.PutVoid()))) ||
        FAILED(hr = Step("window", graph->QueryInterface(IID_IVideoWindow, window.PutVoid()))) ||
        FAILED(hr = Step("events", graph->QueryInterface(IID_IMediaEvent, events.PutVoid()))) ||
        FAILED(hr = Step("builder", CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr,
                                                     CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                                                     IID_ICaptureGraphBuilder2, builder.PutVoid()))) ||
        FAILED(hr = Step("SetFiltergraph", builder->SetFiltergraph(graph.Get())))) {
      return hr;
    }
    capture = BindFirstVirtual();
    if (FAILED(hr = Step("AddFilter capture", graph->AddFilter(capture.Get(), u"Caputre Filter"))) ||
        FAILED(hr = Step("grabber", CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER,
                                                     IID_IBaseFilter, grabber_filter.PutVoid()))) ||
        FAILED(hr = Step("AddFilter grabber", graph->AddFilter(grabber_filter.Get(), u"Sample Grabber"))) ||
        FAILED(hr = Step("ISampleGrabber",
                         grabber_filter->QueryInterface(IID_ISampleGrabber, grabber.PutVoid())))) {
      return hr;
    }
    // Asks the grabber for RGB24 video, the layout that FramePixel and kFrameBytes count on.
    // Everything else in the type stays zero.
    AM_MEDIA_TYPE type{};
    type.majortype = MEDIATYPE_Video;
    type.subtype = MEDIASUBTYPE_RGB24;
    if (FAILED(hr = Step("SetMediaType", grabber->SetMediaType(&type)))) return hr;
    // The results of these two are dropped, so a failure here does not end the Open. Without
    // buffering there would be no frame for Grab to copy.
    grabber->SetOneShot(FALSE);
    grabber->SetBufferSamples(TRUE);
    // The format has to be chosen before RenderStream, because SetFormat answers VFW_E_WRONG_STATE
    // once the stream is laid. The connected type can be asked for only after the rendering that
    // connects the grabber.
    if (FAILED(hr = Step("SetCaptureFormat", SetCaptureFormat(640, 480))) ||
        FAILED(
            hr = Step("RenderStream", builder->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video,
                                                            capture.Get(), grabber_filter.Get(), nullptr))) ||
        FAILED(hr = Step("GetConnectedMediaType", grabber->GetConnectedMediaType(&type)))) {
      return hr;
    }
    // GetConnectedMediaType filled in a format block that the caller owns. The type itself lives
    // on the stack, so only the block is freed.
    CoTaskMemFree(type.pbFormat);
    if (FAILED(hr = Step("put_WindowStyle", window->put_WindowStyle(WS_CHILD | WS_CLIPCHILDREN)))) return hr;
    // From here on nothing returns early: placing, showing and routing run even if the owner was
    // refused, and their results are dropped. The caller therefore gets the result of put_Owner,
    // which the test with a nonexistent owner relies on.
    hr = Step("put_Owner", window->put_Owner(static_cast<OAHWND>(owner)));
    window->SetWindowPosition(0, 0, 640, 480);
    window->put_Visible(OATRUE);
    RouteToComposite();
    return hr;
  }

  // Selects the first VideoInfo capability of exactly the wanted size and stops there. When no
  // capability matches, nothing is set and the device keeps the format it had. That still counts
  // as success as long as the last capability could be read.
  HRESULT SetCaptureFormat(LONG width, LONG height) {
    ComPtr<IPin> pin;
    HRESULT hr = capture->FindPin(u"0", pin.Put());
    if (FAILED(hr)) return hr;
    ComPtr<IAMStreamConfig> config;
    if (FAILED(hr = pin->QueryInterface(IID_IAMStreamConfig, config.PutVoid()))) return hr;
    int count = 0;
    int size = 0;
    if (FAILED(hr = config->GetNumberOfCapabilities(&count, &size))) return hr;
    // The buffer takes the size the device reports but never less than 128 bytes, so a small or
    // zero size still leaves room for the capability structure.
    std::vector<BYTE> caps(static_cast<std::size_t>(std::max(size, 128)));
    for (int i = 0; i < count; ++i) {
      AM_MEDIA_TYPE* type = nullptr;
      hr = config->GetStreamCaps(i, &type, caps.data());
      // An unreadable capability is skipped, but its result stays in hr until the next one is
      // read. With two capabilities, a failure at index 0 followed by a success at index 1 ends as
      // success, while a failure at index 1 is what the function returns.
      if (FAILED(hr)) continue;
      VIDEOINFOHEADER info;
      std::memcpy(&info, type->pbFormat, sizeof info);
      const bool match = type->formattype == FORMAT_VideoInfo && info.bmiHeader.biWidth == width &&
                         info.bmiHeader.biHeight == height;
      if (match) config->SetFormat(type);
      // Both blocks belong to the caller. The format block goes first, because its address is read
      // from the type freed after it.
      CoTaskMemFree(type->pbFormat);
      CoTaskMemFree(type);
      if (match) break;
    }
    return hr;
  }

  // Connects the composite input to the video decoder output where the device has both. A device
  // without a crossbar, or one lacking either pin, is left as it is, and no failure is reported to
  // Open.
  void RouteToComposite() {
    ComPtr<IAMCrossbar> crossbar;
    // The interleaved search comes first and the plain video search is tried only when it fails.
    // The virtual capture card answers the second one only.
    if (FAILED(builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Interleaved, capture.Get(),
                                      IID_IAMCrossbar, crossbar.PutVoid())) &&
        FAILED(builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, capture.Get(), IID_IAMCrossbar,
                                      crossbar.PutVoid()))) {
      return;
    }
    LONG outputs = 0;
    LONG inputs = 0;
    if (FAILED(crossbar->get_PinCounts(&outputs, &inputs))) return;
    // Here -1 stands for "not found yet". It also ends the loops below at the first match, so with
    // two composite inputs the lower index wins.
    LONG input = -1;
    LONG output = -1;
    for (LONG i = 0; i < inputs && input < 0; ++i) {
      LONG related = 0;
      LONG type = 0;
      if (SUCCEEDED(crossbar->get_CrossbarPinInfo(TRUE, i, &related, &type)) &&
          type == PhysConn_Video_Composite) {
        input = i;
      }
    }
    for (LONG i = 0; i < outputs && output < 0; ++i) {
      LONG related = 0;
      LONG type = 0;
      if (SUCCEEDED(crossbar->get_CrossbarPinInfo(FALSE, i, &related, &type)) &&
          type == PhysConn_Video_VideoDecoder) {
        output = i;
      }
    }
    // Route takes the output first and the input second. The virtual card has inputs tuner,
    // composite and S-Video and one decoder output, so this becomes Route(0, 1).
    if (input >= 0 && output >= 0) crossbar->Route(output, input);
  }

  // The viewer's release: stop, detach, then the references in its order.
  void Close() {
    // Each step is guarded by its own pointer, so this also works after an Open that stopped
    // halfway, and a second call finds nothing left to do. TearDown depends on that when a test
    // has already closed its graph. The stream is stopped, and the video window hidden and
    // detached from its owner, while the interfaces that do it are still held.
    if (control) control->StopWhenReady();
    if (events) events->SetNotifyWindow(0, 0, 0);
    if (window) {
      window->put_Visible(OAFALSE);
      window->put_Owner(0);
    }
    capture.Reset();
    control.Reset();
    window.Reset();
    events.Reset();
    builder.Reset();
    graph.Reset();
    grabber_filter.Reset();
    grabber.Reset();
  }

  // The newest frame as the Capture command copies it; empty when none.
  std::vector<std::uint8_t> Grab() {
    // The first call, with a null buffer, asks only for the size; the second copies the frame. A
    // failure of either gives an empty vector, which callers take as "no frame yet".
    LONG size = 0;
    if (grabber->GetCurrentBuffer(&size, nullptr) != S_OK || size <= 0) return {};
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(size));
    if (grabber->GetCurrentBuffer(&size, reinterpret_cast<LONG*>(frame.data())) != S_OK) return {};
    // The second call writes the size again, so the vector is cut to what that call reported and
    // not to what the first one promised.
    frame.resize(static_cast<std::size_t>(size));
    return frame;
  }

  std::vector<std::uint8_t> WaitForFrame() {
    std::vector<std::uint8_t> frame;
    // The result of the wait is not needed: if no frame comes within the default five seconds, the
    // last Grab left the vector empty, and the callers check for that.
    WaitFor([&] {
      frame = Grab();
      return !frame.empty();
    });
    return frame;
  }
};

struct Rgb {
  int red;
  int green;
  int blue;
};

// Compares channel by channel, the limit included: for a wanted red of 255, a value of 215 still
// passes and 214 does not. The landmark colours lie much farther apart than that, so one cannot
// pass for another.
bool Near(const Rgb& got, const Rgb& want) {
  constexpr int kTolerance = 40;  // the way through YUV and back
  return std::abs(got.red - want.red) <= kTolerance && std::abs(got.green - want.green) <= kTolerance &&
         std::abs(got.blue - want.blue) <= kTolerance;
}

::testing::AssertionResult NearColour(const Rgb& got, const Rgb& want) {
  if (Near(got, want)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "got (" << got.red << "," << got.green << "," << got.blue << ") wanted about (" << want.red << ","
         << want.green << "," << want.blue << ")";
}

// A pixel of a bottom-up 24-bit frame, by picture coordinates (0,0 top left).
Rgb FramePixel(const std::vector<std::uint8_t>& frame, int width, int height, int x, int y) {
  // Rows are padded to a multiple of four bytes. A width of 640 gives 1920 with nothing added; a
  // width of 321 would give 963 and be rounded up to 964.
  const std::size_t row = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
  // The buffer starts with the picture's bottom row, so y is counted from the end: in a frame 480
  // high, y = 0 reads stored row 479.
  const std::uint8_t* pixel = frame.data() + static_cast<std::size_t>(height - 1 - y) * row + 3 * x;
  // The bytes lie in the order blue, green, red, and are turned round here.
  return {pixel[2], pixel[1], pixel[0]};
}

// Places in the virtual camera's 640 x 480 test picture and their colours:
// the markers tell up from down and left from right, and red from blue.
struct Landmark {
  const char* what;
  int x;
  int y;
  Rgb colour;
};
// A picture upside down would swap red and blue at the left, and a mirrored one would put green
// where red belongs. The grey spot at the bottom right shows that no marker appears there.
constexpr Landmark kCameraLandmarks[] = {
    {"red marker, top left", 80, 80, {255, 0, 0}},
    {"green marker, top right", 560, 80, {0, 255, 0}},
    {"blue marker, bottom left", 80, 320, {0, 0, 255}},
    {"nothing at the bottom right", 560, 320, {128, 128, 128}},
};

// Gives each test an X display connection, an owner window and a graph, while the X server and the
// GStreamer initialisation are shared by the whole suite. Tests pick their virtual devices through
// Devices before they list or open anything. TearDown closes what is left and requires that no
// object of the backend survives.
class gst_graph_fixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The private home is set up before GStreamer is initialised, since GStreamer looks up its
    // per-user directories and registry then.
    gst_test::UsePrivateHome();
    server_ = new gst_test::PrivateXServer();
    gst_media::EnsureGstreamer();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(server_->Running()) << "Xvfb did not start";
    display_ = XOpenDisplay(server_->Display().c_str());
    ASSERT_NE(display_, nullptr);
    XSetErrorHandler(&CountXError);
    // The count is shared by the process, so it must start at zero for each test, or one test's
    // errors would be charged to the next.
    x_errors_seen = 0;
    // The owner is larger than the 640 x 480 video window but only 641 high. A video window moved
    // down to row 240 would end at row 720, so its lowest 79 rows are cut off.
    owner_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1282, 641, 0, 0, 0xC0C0C0);
    XMapWindow(display_, owner_);
    // Waits until the server has carried out the requests buffered so far, so the window exists
    // before its id is handed to the backend.
    XSync(display_, False);
    Devices("camera");
  }

  void TearDown() override {
    // Closing comes before the count, and before the owner window is destroyed, because the video
    // window is a child of it. After a test's own Close this does nothing more.
    graph_.Close();
    EXPECT_EQ(LiveComObjects(), 0) << "an object of the backend is still alive";
    // TearDown also runs when an assertion in SetUp failed, and then there may be no display to
    // close.
    if (display_ != nullptr) {
      XDestroyWindow(display_, owner_);
      XCloseDisplay(display_);
    }
    unsetenv("VIRTUALCAM_DEVICES");
  }

  // The last argument makes a new list replace the old one, so a test can change the devices
  // midway, as the busy-device test does.
  static void Devices(const char* list) { setenv("VIRTUALCAM_DEVICES", list, 1); }

  // The owner's child windows (the video window, while there is one).
  std::vector<Window> Children() {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    std::vector<Window> result;
    if (XQueryTree(display_, owner_, &root, &parent, &children, &count) != 0) {
      // With no children the pointer is null and the count zero, which gives an empty list. The
      // array belongs to Xlib's caller and is freed below.
      result.assign(children, children + count);
      if (children != nullptr) XFree(children);
    }
    return result;
  }

  XWindowAttributes Attributes(Window window) {
    // Starts from zeros, so a window that cannot be queried reads as 0 x 0 and not as leftover
    // memory.
    XWindowAttributes attributes{};
    XGetWindowAttributes(display_, window, &attributes);
    return attributes;
  }

  // A pixel as the X server shows it in the owner window.
  Rgb ScreenPixel(int x, int y) {
    // Reading from the owner includes the visible child windows that lie over it, so this gets the
    // video picture as shown, in the owner's coordinates.
    XImage* image = XGetImage(display_, owner_, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return {-1, -1, -1};
    const unsigned long pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return {static_cast<int>((pixel >> 16) & 0xFF), static_cast<int>((pixel >> 8) & 0xFF),
            static_cast<int>(pixel & 0xFF)};
  }

  // Drawing happens asynchronously to the test, so one read could come too early. The pixel is
  // read again until it matches or the limit passes.
  bool ScreenShows(int x, int y, const Rgb& colour, std::chrono::milliseconds limit = 3000ms) {
    return WaitFor([&] { return Near(ScreenPixel(x, y), colour); }, limit);
  }

  static gst_test::PrivateXServer* server_;
  Display* display_ = nullptr;
  Window owner_ = 0;
  ViewerGraph graph_;
};

gst_test::PrivateXServer* gst_graph_fixture::server_ = nullptr;

using gst = gst_graph_fixture;

TEST_F(gst, graph_lists_the_devices_with_their_names) {
  Devices("camera,hangul,nameless,longname");
  std::vector<ComPtr<IMoniker>> monikers = VirtualMonikers();
  ASSERT_EQ(monikers.size(), 4u);
  // Texts and results are compared separately, because ReadText gives an empty string in two
  // cases: the nameless device has a friendly name that is empty and reads with S_OK, while a
  // property it lacks gives E_INVALIDARG.
  struct Expected {
    HRESULT description_result;
    std::u16string description;
    HRESULT friendly_result;
    std::u16string friendly;
  };
  const Expected expected[] = {
      {S_OK, u"Virtual Camera (test picture)", S_OK, u"Virtual Camera"},
      {E_INVALIDARG, u"", S_OK, u"\uAC00\uC0C1 \uCE74\uBA54\uB77C"},
      {E_INVALIDARG, u"", S_OK, u""},  // an empty name, read as an empty string
      {E_INVALIDARG, u"", S_OK,
       u"Virtual Camera With A Very Long Name That Keeps Going Well Past Any Column Or Field Width A Viewer "
       u"Might Reserve For It, Padded To 150 Bytes 123456789"},
  };
  for (std::size_t i = 0; i < monikers.size(); ++i) {
    SCOPED_TRACE("device " + std::to_string(i));
    ComPtr<IPropertyBag> bag;
    ASSERT_EQ(monikers[i]->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.PutVoid()), S_OK);
    HRESULT hr;
    EXPECT_EQ(ReadText(bag.Get(), u"Description", hr), expected[i].description);
    EXPECT_EQ(hr, expected[i].description_result);
    EXPECT_EQ(ReadText(bag.Get(), u"FriendlyName", hr), expected[i].friendly);
    EXPECT_EQ(hr, expected[i].friendly_result);
    ReadText(bag.Get(), u"NoSuchProperty", hr);
    EXPECT_EQ(hr, E_INVALIDARG);
    VARIANT value;
    VariantInit(&value);
    EXPECT_EQ(bag->Read(nullptr, &value, nullptr), E_POINTER);
    EXPECT_EQ(bag->Read(u"FriendlyName", nullptr, nullptr), E_POINTER);
    ComPtr<IUnknown> wrong;
    // A moniker binds to a filter here, not to a property bag, which is what BindToStorage is for.
    // A refused request must also leave the output pointer null.
    EXPECT_EQ(monikers[i]->BindToObject(nullptr, nullptr, IID_IPropertyBag, wrong.PutVoid()), E_NOINTERFACE);
    EXPECT_FALSE(wrong);
  }
}

TEST_F(gst, graph_empty_or_other_category_answers_no_enumerator) {
  ComPtr<ICreateDevEnum> devices;
  ASSERT_EQ(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                             devices.PutVoid()),
            S_OK);
  ComPtr<IEnumMoniker> list;
  // S_FALSE with a null enumerator is the answer for "nothing in this category". FAILED would not
  // notice it, so callers must compare with S_OK before they use the list.
  EXPECT_EQ(devices->CreateClassEnumerator(CLSID_FilterGraph, list.Put(), 0), S_FALSE);
  EXPECT_FALSE(list);
  Devices("");
  EXPECT_TRUE(VirtualMonikers().empty());
  Devices("camera");
  ASSERT_EQ(devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, list.Put(), 0), S_OK);
  // Next hands out what there is and says when the list ran out.
  ComPtr<IMoniker> monikers[64];
  ULONG fetched = 99;
  IMoniker* raw[64] = {};
  // Asking for 64 gets fewer, so the call says S_FALSE although it did hand out monikers: the
  // count, not the result, tells how many. A real camera may add to them, hence "at least one".
  EXPECT_EQ(list->Next(64, raw, &fetched), S_FALSE);
  EXPECT_GE(fetched, 1u);
  // Next passed its references to the raw array. Adopt takes them over without adding another, so
  // each is released once.
  for (ULONG i = 0; i < fetched; ++i) monikers[i] = ComPtr<IMoniker>::Adopt(raw[i]);
  EXPECT_EQ(list->Next(1, raw, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
}

TEST_F(gst, graph_capture_pin_offers_each_format_of_the_device) {
  ComPtr<IBaseFilter> filter = BindFirstVirtual();
  ASSERT_TRUE(filter);
  ComPtr<IPin> pin;
  EXPECT_EQ(filter->FindPin(u"1", pin.Put()), VFW_E_NOT_FOUND);
  EXPECT_FALSE(pin);
  ASSERT_EQ(filter->FindPin(u"0", pin.Put()), S_OK);
  ComPtr<IAMStreamConfig> config;
  ASSERT_EQ(pin->QueryInterface(IID_IAMStreamConfig, config.PutVoid()), S_OK);
  int count = 0;
  int size = 0;
  ASSERT_EQ(config->GetNumberOfCapabilities(&count, &size), S_OK);
  EXPECT_EQ(size, static_cast<int>(sizeof(VIDEO_STREAM_CONFIG_CAPS)));

  // The virtual camera: YUY2, I420, BGR at each of 640 x 480, 320 x 240, 1280 x 720.
  const GUID formats[] = {MEDIASUBTYPE_YUY2, MEDIASUBTYPE_I420, MEDIASUBTYPE_RGB24};
  const SIZE sizes[] = {{640, 480}, {320, 240}, {1280, 720}};
  ASSERT_EQ(count, 9);
  for (int i = 0; i < count; ++i) {
    SCOPED_TRACE("capability " + std::to_string(i));
    AM_MEDIA_TYPE* type = nullptr;
    VIDEO_STREAM_CONFIG_CAPS caps;
    ASSERT_EQ(config->GetStreamCaps(i, &type, reinterpret_cast<BYTE*>(&caps)), S_OK);
    ASSERT_NE(type, nullptr);
    EXPECT_TRUE(type->subtype == formats[i % 3]);
    ASSERT_EQ(type->cbFormat, sizeof(VIDEOINFOHEADER));
    VIDEOINFOHEADER info;
    std::memcpy(&info, type->pbFormat, sizeof info);
    EXPECT_EQ(info.bmiHeader.biWidth, sizes[i / 3].cx);
    EXPECT_EQ(info.bmiHeader.biHeight, sizes[i / 3].cy);
    // Frame times are in units of 100 nanoseconds, so 333333 is 30 frames a second.
    EXPECT_EQ(info.AvgTimePerFrame, 333333);
    EXPECT_EQ(caps.InputSize.cx, sizes[i / 3].cx);
    EXPECT_EQ(caps.MaxFrameInterval, 333333);
    CoTaskMemFree(type->pbFormat);
    CoTaskMemFree(type);
  }
  // The pointer starts out as a value that is not null, so that the null seen after the failed
  // call proves the call cleared it.
  AM_MEDIA_TYPE* type = reinterpret_cast<AM_MEDIA_TYPE*>(0x1);
  BYTE caps[128];
  EXPECT_EQ(config->GetStreamCaps(count, &type, caps), E_INVALIDARG);
  EXPECT_EQ(type, nullptr);
  EXPECT_EQ(config->GetStreamCaps(-1, &type, caps), E_INVALIDARG);
  EXPECT_EQ(config->GetStreamCaps(0, nullptr, caps), E_POINTER);
  AM_MEDIA_TYPE unknown{};
  EXPECT_EQ(config->SetFormat(&unknown), VFW_E_INVALIDMEDIATYPE);
  EXPECT_EQ(config->SetFormat(nullptr), E_POINTER);
}

TEST_F(gst, graph_shows_the_live_picture_upright_and_copies_it) {
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(graph_.Open(owner_), S_OK) << graph_.failed_step;

  // The video window: a child of the owner at 0,0, 640 x 480, shown.
  const std::vector<Window> children = Children();
  ASSERT_EQ(children.size(), 1u);
  const XWindowAttributes attributes = Attributes(children[0]);
  EXPECT_EQ(attributes.x, 0);
  EXPECT_EQ(attributes.y, 0);
  EXPECT_EQ(attributes.width, 640);
  EXPECT_EQ(attributes.height, 480);
  EXPECT_EQ(attributes.map_state, IsViewable);
  EXPECT_EQ(attributes.your_event_mask, 0);  // the child takes no input from the owner

  // Run may answer S_FALSE while the graph is still on its way to running. That is a success, so
  // the test asks for a value of at least zero and not for S_OK.
  ASSERT_GE(graph_.control->Run(), 0);
  const std::vector<std::uint8_t> frame = graph_.WaitForFrame();
  ASSERT_EQ(static_cast<LONG>(frame.size()), kFrameBytes);
  // The copied frame is checked first and the screen after it. Since they come by different ways,
  // a picture turned over in only one of them is told apart by the "copy" or "screen" in the
  // message.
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
  const std::vector<std::uint8_t> later = [&] {
    std::vector<std::uint8_t> next;
    // Grabs until a frame differs from the first one. If the picture stood still, the wait would
    // run out with an equal frame, and the comparison below would fail.
    WaitFor([&] {
      next = graph_.Grab();
      return next != frame;
    });
    return next;
  }();
  EXPECT_NE(later, frame);

  // Position down: the top edge at row 240, cut off by the owner; and back.
  ASSERT_EQ(graph_.control->Pause(), S_OK);
  EXPECT_EQ(graph_.window->SetWindowPosition(0, 240, 640, 480), S_OK);
  EXPECT_EQ(Attributes(children[0]).y, 240);
  EXPECT_TRUE(ScreenShows(80, 240 + 80, {255, 0, 0})) << "paused picture redrawn after the move";
  EXPECT_EQ(graph_.window->SetWindowPosition(0, 0, 640, 480), S_OK);
  EXPECT_TRUE(ScreenShows(80, 80, {255, 0, 0}));
  EXPECT_GE(graph_.control->Run(), 0);

  // Hidden, then detached: the window goes; the owner is untouched.
  graph_.Close();
  // Close must leave the owner without children before the test window goes away, and no step of
  // the whole run may have raised an X error in the handler.
  EXPECT_TRUE(Children().empty());
  EXPECT_EQ(x_errors_seen, 0);
}

TEST_F(gst, graph_capture_card_is_routed_to_composite) {
  Devices("card");
  ASSERT_EQ(graph_.Open(owner_), S_OK) << graph_.failed_step;
  ComPtr<IAMCrossbar> crossbar;
  // The interleaved search finds nothing on this card, so the route that Open made can only have
  // come from its second search. The test checks both answers to hold that path in place.
  EXPECT_EQ(graph_.builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Interleaved, graph_.capture.Get(),
                                          IID_IAMCrossbar, crossbar.PutVoid()),
            E_NOINTERFACE);
  ASSERT_EQ(graph_.builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, graph_.capture.Get(),
                                          IID_IAMCrossbar, crossbar.PutVoid()),
            S_OK);
  LONG outputs = 0;
  LONG inputs = 0;
  ASSERT_EQ(crossbar->get_PinCounts(&outputs, &inputs), S_OK);
  EXPECT_EQ(outputs, 1);
  ASSERT_EQ(inputs, 3);
  const LONG expected_types[] = {PhysConn_Video_Tuner, PhysConn_Video_Composite, PhysConn_Video_SVideo};
  for (LONG i = 0; i < inputs; ++i) {
    LONG related = -1;
    LONG type = 0;
    ASSERT_EQ(crossbar->get_CrossbarPinInfo(TRUE, i, &related, &type), S_OK);
    EXPECT_EQ(type, expected_types[i]);
  }
  LONG related = -1;
  LONG type = 0;
  ASSERT_EQ(crossbar->get_CrossbarPinInfo(FALSE, 0, &related, &type), S_OK);
  EXPECT_EQ(type, PhysConn_Video_VideoDecoder);
  EXPECT_EQ(related, 1) << "Open routed composite to the decoder";
  // These four calls each use the first index past the end: there are three inputs, 0 to 2, and
  // one output, 0. Route takes the output first, so one call has a bad input and the other a bad
  // output.
  EXPECT_EQ(crossbar->get_CrossbarPinInfo(TRUE, 3, &related, &type), E_INVALIDARG);
  EXPECT_EQ(crossbar->get_CrossbarPinInfo(FALSE, 1, &related, &type), E_INVALIDARG);
  EXPECT_EQ(crossbar->Route(0, 3), E_INVALIDARG);
  EXPECT_EQ(crossbar->Route(1, 0), E_INVALIDARG);

  // Composite shows colour bars: white at the left, blue in the seventh bar.
  ASSERT_GE(graph_.control->Run(), 0);
  const std::vector<std::uint8_t> frame = graph_.WaitForFrame();
  ASSERT_EQ(static_cast<LONG>(frame.size()), kFrameBytes);
  EXPECT_TRUE(NearColour(FramePixel(frame, 640, 480, 40, 240), {255, 255, 255}));
  EXPECT_TRUE(NearColour(FramePixel(frame, 640, 480, 520, 240), {0, 0, 255}));
  EXPECT_TRUE(ScreenShows(520, 240, {0, 0, 255}));

  // Routed while playing: the tuner's snow is not bars.
  ASSERT_EQ(crossbar->Route(0, 0), S_OK);
  ASSERT_EQ(crossbar->get_CrossbarPinInfo(FALSE, 0, &related, &type), S_OK);
  EXPECT_EQ(related, 0);
}

// No virtual device sends MJPEG: a live JPEG encoder stands in for one, laid
// behind the same chain as a device's source.
TEST_F(gst, graph_jpeg_stream_is_decoded_before_the_grabber) {
  using gst_media::GstPtr;
  // A new pipeline carries a floating reference. SinkObject turns it into one owned by the GstPtr,
  // which releases it on every way out of the test.
  const GstPtr<GstElement> pipeline = gst_media::SinkObject(gst_pipeline_new(nullptr));
  GError* error = nullptr;
  // TRUE asks for ghost pads on the bin's unlinked pads, so the encoder's output can be linked
  // from outside, as a device source's could.
  GstElement* source = gst_parse_bin_from_description(
      "videotestsrc is-live=true ! video/x-raw,width=320,height=240,framerate=30/1 ! jpegenc", TRUE, &error);
  ASSERT_NE(source, nullptr) << (error != nullptr ? error->message : "");
  // The pipeline takes over the bin's floating reference, so source is only borrowed from here on
  // and is not released by the test.
  gst_bin_add(GST_BIN(pipeline.get()), source);
  GstCaps* jpeg = gst_caps_from_string("image/jpeg,width=320,height=240,framerate=30/1");
  // Width, height and frame rate are fixed, so these caps expand to a single capability. It must
  // be marked as compressed, which is the case this test is about.
  std::vector<gst_media::StreamCapability> formats = gst_media::ExpandCapabilities(jpeg);
  gst_caps_unref(jpeg);
  ASSERT_EQ(formats.size(), 1u);
  ASSERT_TRUE(formats[0].compressed);

  ComPtr<IBaseFilter> grabber_filter;
  ASSERT_EQ(CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                             grabber_filter.PutVoid()),
            S_OK);
  // The internal interface gives access to the GStreamer element behind the grabber. The test
  // builds its own pipeline instead of a filter graph, so it has to add that element itself.
  ComPtr<gst_media::IGstGrabberFilter> ours;
  ASSERT_EQ(grabber_filter->QueryInterface(gst_media::IID_IGstGrabberFilter, ours.PutVoid()), S_OK);
  ComPtr<ISampleGrabber> grabber;
  ASSERT_EQ(grabber_filter->QueryInterface(IID_ISampleGrabber, grabber.PutVoid()), S_OK);
  grabber->SetBufferSamples(TRUE);
  gst_bin_add(GST_BIN(pipeline.get()), ours->Element());

  gst_media::PreviewChain chain;
  // Both ends, the source and the grabber's element, are already in the pipeline when the chain is
  // laid between them.
  ASSERT_EQ(chain.Lay(GST_BIN(pipeline.get()), source, &formats[0], ours->Element()), S_OK);
  // Only an outright failure is refused, because a live pipeline normally answers that the change
  // is still going on or that there is no preroll.
  ASSERT_NE(gst_element_set_state(pipeline.get(), GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
  std::vector<std::uint8_t> frame;
  WaitFor([&] {
    LONG size = 0;
    if (grabber->GetCurrentBuffer(&size, nullptr) != S_OK) return false;
    frame.resize(static_cast<std::size_t>(size));
    return grabber->GetCurrentBuffer(&size, reinterpret_cast<LONG*>(frame.data())) == S_OK;
  });
  // The pipeline is stopped before any further assertion, so a failed check cannot leave the test
  // with elements that are still running when they are released.
  gst_element_set_state(pipeline.get(), GST_STATE_NULL);
  ASSERT_EQ(frame.size(), 320u * 3 * 240);
  // The test pattern's first and seventh bars: white at the left, blue at the
  // right (their levels differ with the JPEG range; their hues do not).
  const Rgb white = FramePixel(frame, 320, 240, 20, 20);
  // The limits are wide, since only the hue matters: white needs all three channels high, and blue
  // needs the blue one high and the other two low.
  EXPECT_TRUE(white.red > 160 && white.green > 160 && white.blue > 160)
      << "(" << white.red << "," << white.green << "," << white.blue << ")";
  const Rgb blue = FramePixel(frame, 320, 240, 300, 20);
  EXPECT_TRUE(blue.blue > 160 && blue.red < 64 && blue.green < 64)
      << "(" << blue.red << "," << blue.green << "," << blue.blue << ")";
}

TEST_F(gst, graph_camera_has_no_crossbar) {
  ASSERT_EQ(graph_.Open(owner_), S_OK) << graph_.failed_step;
  ComPtr<IAMCrossbar> crossbar;
  for (const GUID* type : {&MEDIATYPE_Interleaved, &MEDIATYPE_Video}) {
    EXPECT_EQ(graph_.builder->FindInterface(&PIN_CATEGORY_CAPTURE, type, graph_.capture.Get(),
                                            IID_IAMCrossbar, crossbar.PutVoid()),
              E_NOINTERFACE);
    EXPECT_FALSE(crossbar);
  }
}

TEST_F(gst, graph_busy_device_fails_render_and_a_good_one_opens_after) {
  Devices("busy");
  const HRESULT hr = graph_.Open(owner_);
  EXPECT_LT(hr, 0);
  // A busy device can still be listed, bound and asked for its formats. The failure appears only
  // when the stream is laid, so the step's name matters here as much as the result.
  EXPECT_EQ(graph_.failed_step, "RenderStream");
  graph_.Close();
  EXPECT_EQ(LiveComObjects(), 0);
  EXPECT_TRUE(Children().empty());

  Devices("camera");
  // The references are already null after Close. The new object is needed for failed_step, which
  // would otherwise still name the first graph's failure.
  graph_ = ViewerGraph();
  ASSERT_EQ(graph_.Open(owner_), S_OK) << graph_.failed_step;
  ASSERT_GE(graph_.control->Run(), 0);
  EXPECT_EQ(static_cast<LONG>(graph_.WaitForFrame().size()), kFrameBytes);
}

// The width and height of the grabber's connected type; 0 x 0 without one.
std::pair<LONG, LONG> ConnectedSize(ISampleGrabber* grabber) {
  AM_MEDIA_TYPE type;
  if (grabber->GetConnectedMediaType(&type) != S_OK) return {0, 0};
  VIDEOINFOHEADER info;
  std::memcpy(&info, type.pbFormat, sizeof info);
  // The size was copied out of the format block above, so the block, which the caller owns, can go
  // before the return.
  CoTaskMemFree(type.pbFormat);
  return {info.bmiHeader.biWidth, info.bmiHeader.biHeight};
}

TEST_F(gst, graph_device_without_640x480_opens_in_its_first_format_and_fills_the_window) {
  Devices("no640");
  // No capability matches 640 x 480, so SetCaptureFormat sets nothing and still succeeds. The
  // stream then runs in the device's first format, 320 x 240.
  ASSERT_EQ(graph_.Open(owner_), S_OK) << graph_.failed_step;
  EXPECT_EQ(ConnectedSize(graph_.grabber.Get()), std::make_pair(320, 240));

  ASSERT_GE(graph_.control->Run(), 0);
  const std::vector<std::uint8_t> frame = graph_.WaitForFrame();
  // The grabber delivers the frame in its own size: 320 * 3 = 960 bytes a row, without padding,
  // times 240 rows. Scaling concerns the screen only, so the red marker is at 40, 40 in the copy
  // and at 80, 80 on the screen.
  ASSERT_EQ(frame.size(), 320u * 3 * 240);
  EXPECT_TRUE(NearColour(FramePixel(frame, 320, 240, 40, 40), {255, 0, 0}));
  // Scaled to the window: the markers where the 640 x 480 picture has them.
  for (const Landmark& mark : kCameraLandmarks) {
    EXPECT_TRUE(ScreenShows(mark.x, mark.y, mark.colour)) << "screen: " << mark.what;
  }
}

// Thousands of capabilities, 640 x 480 the last three of them (one per
// format): every one is offered, and the open finds the viewer's size.
TEST_F(gst, graph_device_with_thousands_of_formats_opens_in_its_last_640x480) {
  Devices("manyformats");
  ComPtr<IBaseFilter> capture = BindFirstVirtual();
  ASSERT_TRUE(capture);
  ComPtr<IPin> pin;
  ASSERT_EQ(capture->FindPin(u"0", pin.Put()), S_OK);
  ComPtr<IAMStreamConfig> config;
  ASSERT_EQ(pin->QueryInterface(IID_IAMStreamConfig, config.PutVoid()), S_OK);
  int count = 0;
  int size = 0;
  ASSERT_EQ(config->GetNumberOfCapabilities(&count, &size), S_OK);
  // There are 48 * 24 = 1152 other sizes and 640 x 480 as the last, each in three formats: 1153 *
  // 3 = 3459. A limit on the list anywhere below that would lose the size that the Open looks for.
  EXPECT_EQ(count, (48 * 24 + 1) * 3);

  ASSERT_EQ(graph_.Open(owner_), S_OK) << graph_.failed_step;
  EXPECT_EQ(ConnectedSize(graph_.grabber.Get()), std::make_pair(640, 480));
  ASSERT_GE(graph_.control->Run(), 0);
  EXPECT_EQ(static_cast<LONG>(graph_.WaitForFrame().size()), kFrameBytes);
}

TEST_F(gst, graph_unplugged_device_keeps_its_last_frame_and_closes) {
  Devices("unplug:5");
  ASSERT_EQ(graph_.Open(owner_), S_OK) << graph_.failed_step;
  ASSERT_GE(graph_.control->Run(), 0);
  ASSERT_EQ(static_cast<LONG>(graph_.WaitForFrame().size()), kFrameBytes);
  std::this_thread::sleep_for(500ms);  // well past its five frames
  // The grabber still hands out the last frame it buffered, although the stream has ended. The
  // second grab must equal it byte for byte.
  const std::vector<std::uint8_t> last = graph_.Grab();
  EXPECT_EQ(static_cast<LONG>(last.size()), kFrameBytes);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(graph_.Grab(), last) << "no frame after the device went";
  // The results are of no interest: Pause and Run on a device that has gone may answer anything,
  // but they must return, and Close must still release everything.
  graph_.control->Pause();
  graph_.control->Run();
  graph_.Close();
  EXPECT_EQ(LiveComObjects(), 0);

  Devices("camera");
  graph_ = ViewerGraph();
  ASSERT_EQ(graph_.Open(owner_), S_OK) << graph_.failed_step;
}

// What the counting camera noted in its open log, a line each.
std::vector<std::string> LinesOf(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  // A file that does not exist gives no lines, so a log that was never written compares as empty.
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

// Releasing a graph stops and closes its device once, whatever state the graph
// is in, and never opens or starts it again on the way down.
TEST_F(gst, graph_release_closes_the_device_once_and_never_opens_it_again) {
  // The process id in the name keeps test processes that run at the same time from writing to one
  // log.
  const std::filesystem::path log =
      std::filesystem::temp_directory_path() / ("viewer-open-log-" + std::to_string(getpid()));
  setenv("VIRTUALCAM_OPEN_LOG", log.c_str(), 1);
  Devices("counting");
  using Lines = std::vector<std::string>;
  const Lines started = {"open counting", "start counting", "stop counting", "close counting"};
  // Each case brings the graph into one state, and then lists the complete log expected after the
  // release. A graph that never ran must not show a start or a stop; the others show one of each,
  // so a pause adds no line and a stop before the release is not repeated by it.
  const struct {
    const char* name;
    std::function<void(ViewerGraph&)> before_release;
    Lines noted;
  } cases[] = {
      {"never run", [](ViewerGraph&) {}, {"open counting", "close counting"}},
      {"playing",
       [](ViewerGraph& graph) {
         graph.control->Run();
         graph.WaitForFrame();
       },
       started},
      {"paused",
       [](ViewerGraph& graph) {
         graph.control->Run();
         graph.WaitForFrame();
         graph.control->Pause();
       },
       started},
      {"stopped already",
       [](ViewerGraph& graph) {
         graph.control->Run();
         graph.control->StopWhenReady();
       },
       started},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The log is compared as a whole, so the lines of the case before must be gone.
    std::filesystem::remove(log);
    ViewerGraph graph;
    ASSERT_EQ(graph.Open(owner_), S_OK) << graph.failed_step;
    // Open opens the device but does not start it; starting is left to Run.
    EXPECT_EQ(LinesOf(log), Lines{"open counting"});
    c.before_release(graph);
    graph.Close();
    EXPECT_EQ(LinesOf(log), c.noted);
    EXPECT_EQ(LiveComObjects(), 0);
  }
  unsetenv("VIRTUALCAM_OPEN_LOG");
  std::filesystem::remove(log);
}

TEST_F(gst, graph_owner_that_does_not_exist_is_refused) {
  ASSERT_EQ(graph_.Open(owner_), S_OK) << graph_.failed_step;
  // A failed change of owner must leave the earlier one in place, which is why the child count and
  // the picture are checked after it.
  EXPECT_LT(graph_.window->put_Owner(static_cast<OAHWND>(0x7FFFFF0)), 0);
  // The window stays with its owner and keeps working.
  ASSERT_EQ(Children().size(), 1u);
  ASSERT_GE(graph_.control->Run(), 0);
  EXPECT_TRUE(ScreenShows(80, 80, {255, 0, 0}));
  EXPECT_EQ(x_errors_seen, 0) << "the backend's X errors reached the test's handler";

  // Here the first owner itself is bad. The graph is otherwise complete by then, so the failure
  // comes at put_Owner, and Close has a laid stream to take down.
  ViewerGraph other;
  EXPECT_LT(other.Open(static_cast<Window>(0x7FFFFF0)), 0);
  EXPECT_EQ(other.failed_step, "put_Owner");
  other.Close();
}

TEST_F(gst, graph_refuses_what_it_cannot_do) {
  ComPtr<IGraphBuilder> graph;
  ASSERT_EQ(
      CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.PutVoid()),
      S_OK);
  ComPtr<IMediaControl> control;
  ASSERT_EQ(graph->QueryInterface(IID_IMediaControl, control.PutVoid()), S_OK);
  // Without a laid stream there is nothing to run or pause, so both are refused. Stopping is
  // accepted, which lets Close run on a graph that never got that far.
  EXPECT_EQ(control->Run(), VFW_E_WRONG_STATE);
  EXPECT_EQ(control->Pause(), VFW_E_WRONG_STATE);
  EXPECT_EQ(control->StopWhenReady(), S_OK);
  EXPECT_EQ(graph->AddFilter(nullptr, u"none"), E_POINTER);

  ComPtr<IVideoWindow> window;
  ASSERT_EQ(graph->QueryInterface(IID_IVideoWindow, window.PutVoid()), S_OK);
  EXPECT_EQ(window->put_WindowStyle(0), E_NOTIMPL);
  EXPECT_EQ(window->SetWindowPosition(0, 0, 0, 480), E_INVALIDARG);
  EXPECT_EQ(window->SetWindowPosition(0, 0, 640, 40000), E_INVALIDARG);

  ComPtr<IBaseFilter> capture = BindFirstVirtual();
  ASSERT_TRUE(capture);
  EXPECT_EQ(graph->AddFilter(capture.Get(), nullptr), S_OK);
  // A filter can be in one graph, once. A second name does not help, and another graph refuses it
  // too for as long as the first one has it.
  EXPECT_EQ(graph->AddFilter(capture.Get(), u"again"), E_FAIL);
  ComPtr<IGraphBuilder> other_graph;
  ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                             other_graph.PutVoid()),
            S_OK);
  EXPECT_EQ(other_graph->AddFilter(capture.Get(), u"elsewhere"), E_FAIL);

  ComPtr<ICaptureGraphBuilder2> builder;
  ASSERT_EQ(CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER,
                             IID_ICaptureGraphBuilder2, builder.PutVoid()),
            S_OK);
  // The builder has to be given its graph before it can render. Once set, the graph cannot be
  // exchanged for another, as the call after next shows.
  EXPECT_EQ(builder->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, capture.Get(), nullptr, nullptr),
            E_UNEXPECTED);
  ASSERT_EQ(builder->SetFiltergraph(graph.Get()), S_OK);
  EXPECT_EQ(builder->SetFiltergraph(other_graph.Get()), E_UNEXPECTED);
  EXPECT_EQ(
      builder->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Interleaved, capture.Get(), nullptr, nullptr),
      VFW_E_NOT_FOUND);
  EXPECT_EQ(builder->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, nullptr, nullptr, nullptr),
            E_POINTER);
  // The source is passed as a plain IUnknown, so any object gets through the compiler. The graph
  // itself is not a filter and cannot be connected.
  EXPECT_EQ(builder->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, graph.Get(), nullptr, nullptr),
            VFW_E_CANNOT_CONNECT);
  // A grabber that is not in this graph.
  ComPtr<IBaseFilter> stray_grabber;
  ASSERT_EQ(CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                             stray_grabber.PutVoid()),
            S_OK);
  EXPECT_EQ(builder->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, capture.Get(), stray_grabber.Get(),
                                  nullptr),
            E_INVALIDARG);
  ComPtr<IUnknown> found;
  // The search does not hand out the stream configuration, which this file gets from the capture
  // filter's pin.
  EXPECT_EQ(builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, capture.Get(),
                                   IID_IAMStreamConfig, found.PutVoid()),
            E_NOINTERFACE);

  // A stream without a grabber is laid as well; only one per graph.
  EXPECT_EQ(builder->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, capture.Get(), nullptr, nullptr),
            S_OK);
  // The refused calls before left the graph without a stream, so the previous call could still lay
  // one. This second one is refused because the graph now has it.
  EXPECT_EQ(builder->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, capture.Get(), nullptr, nullptr),
            E_UNEXPECTED);
  ComPtr<IPin> pin;
  ASSERT_EQ(capture->FindPin(u"0", pin.Put()), S_OK);
  ComPtr<IAMStreamConfig> config;
  ASSERT_EQ(pin->QueryInterface(IID_IAMStreamConfig, config.PutVoid()), S_OK);
  AM_MEDIA_TYPE* type = nullptr;
  BYTE caps[128];
  ASSERT_EQ(config->GetStreamCaps(0, &type, caps), S_OK);
  // The type comes from the device's own list, so the refusal is due to the state and not to the
  // format.
  EXPECT_EQ(config->SetFormat(type), VFW_E_WRONG_STATE) << "the format is fixed once the stream is laid";
  CoTaskMemFree(type->pbFormat);
  CoTaskMemFree(type);
}

// Releasing the eight references in any order, while the stream runs, takes
// everything down with nothing left alive.
TEST_F(gst, graph_released_in_any_order_while_streaming) {
  // Indices into ViewerGraph's references, in release order.
  const std::vector<std::vector<int>> orders = {
      {0, 1, 2, 3, 4, 5, 6, 7},  // the graph first
      {5, 6, 7, 4, 3, 2, 1, 0},  // the graph last
      {4, 0, 5, 1, 6, 2, 7, 3},
      {7, 6, 0, 1, 2, 3, 4, 5},  // the grabber first
  };
  for (const std::vector<int>& order : orders) {
    SCOPED_TRACE(::testing::PrintToString(order));
    ViewerGraph graph;
    ASSERT_EQ(graph.Open(owner_), S_OK) << graph.failed_step;
    ASSERT_GE(graph.control->Run(), 0);
    ASSERT_FALSE(graph.WaitForFrame().empty());
    // The positions are the indices used above. Position 6 is the ISampleGrabber interface and 7
    // the filter it came from, so the last order drops the filter first.
    const std::function<void()> releases[] = {
        [&] { graph.graph.Reset(); },   [&] { graph.control.Reset(); },        [&] { graph.window.Reset(); },
        [&] { graph.events.Reset(); },  [&] { graph.builder.Reset(); },        [&] { graph.capture.Reset(); },
        [&] { graph.grabber.Reset(); }, [&] { graph.grabber_filter.Reset(); },
    };
    // Close is not called, so nothing stops or detaches the stream beforehand: releasing the
    // references alone has to do it. The check below runs while the emptied ViewerGraph still
    // exists.
    for (int index : order) releases[index]();
    EXPECT_EQ(LiveComObjects(), 0);
    EXPECT_TRUE(Children().empty());
  }
  EXPECT_EQ(x_errors_seen, 0);
}

std::size_t OpenDescriptors() {
  // Counts the entries of the process's descriptor directory. The descriptor used for reading it
  // is counted too, but equally in both counts, so the comparison is not affected.
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                                std::filesystem::directory_iterator()));
}

TEST_F(gst, graph_opens_and_closes_again_and_again_leaving_nothing_open) {
  std::size_t descriptors_after_first = 0;
  for (int cycle = 0; cycle < 20; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    ViewerGraph graph;
    ASSERT_EQ(graph.Open(owner_), S_OK) << graph.failed_step;
    ASSERT_GE(graph.control->Run(), 0);
    // Cycles 0, 5, 10 and 15 wait for a frame. The others close right after Run, so the teardown
    // is also tried while the stream may still be starting.
    if (cycle % 5 == 0) {
      ASSERT_FALSE(graph.WaitForFrame().empty());
    }
    graph.Close();
    ASSERT_EQ(LiveComObjects(), 0);
    // The first cycle may open what GStreamer keeps for the process (its
    // plugins, the registry); no later one may leave a descriptor open.
    if (cycle == 0) descriptors_after_first = OpenDescriptors();
  }
  // Fewer is fine: something the first cycle opened may close later.
  EXPECT_LE(OpenDescriptors(), descriptors_after_first) << "descriptors left open by the cycles";
  EXPECT_TRUE(Children().empty());
}

}  // namespace
