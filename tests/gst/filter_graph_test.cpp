// The GStreamer backend's filter graph under the viewer's real window: a device
// that fails to open, one that is unplugged mid-stream, the device closed once
// whatever the graph's state, the calls the graph and the capture graph
// builder refuse, the viewer's references released in any order while the
// stream runs, and Open and Device Close again and again with nothing left.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/com_object.h"
#include "platform/com_ptr.h"
#include "platform/dshow.h"
#include "tests/gst/backend_checks.h"

namespace {

using namespace std::chrono_literals;
using gst_test::kFrameBytes;

class gst : public gst_test::LiveBackendTest {
 protected:
  // The state a failed open leaves: its one message (the viewer's
  // messages-th), the start's buttons, no graph, no video window, nothing alive.
  void ExpectOpenFailedWhole(std::size_t messages) {
    LiveViewer& viewer = Viewer();
    ASSERT_EQ(viewer.Recorder().messages.size(), messages);
    EXPECT_EQ(viewer.Recorder().messages.back().text, kOpenFailedText);
    EXPECT_EQ(viewer.EnabledButtons(), kNoDeviceButtons);
    EXPECT_EQ(Form().Graph, nullptr);
    EXPECT_EQ(LiveComObjects(), 0);
    EXPECT_FALSE(VideoWindow());
  }
};

TEST_F(gst, graph_busy_device_fails_render_and_a_good_one_opens_after) {
  Devices("busy");
  {
    // The step that fails: laying the preview stream, which opens the device.
    ComPtr<IGraphBuilder> graph = gst_test::Create<IGraphBuilder>(CLSID_FilterGraph, IID_IGraphBuilder);
    ASSERT_TRUE(graph);
    ComPtr<ICaptureGraphBuilder2> builder =
        gst_test::Create<ICaptureGraphBuilder2>(CLSID_CaptureGraphBuilder2, IID_ICaptureGraphBuilder2);
    ASSERT_TRUE(builder);
    ASSERT_EQ(builder->SetFiltergraph(graph.Get()), S_OK);
    ComPtr<IBaseFilter> capture = gst_test::BindFirstDevice();
    ASSERT_TRUE(capture);
    ASSERT_EQ(graph->AddFilter(capture.Get(), u"Capture"), S_OK);
    ComPtr<IBaseFilter> grabber = gst_test::Create<IBaseFilter>(CLSID_SampleGrabber, IID_IBaseFilter);
    ASSERT_TRUE(grabber);
    ASSERT_EQ(graph->AddFilter(grabber.Get(), u"Sample Grabber"), S_OK);
    EXPECT_LT(
        builder->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, capture.Get(), grabber.Get(), nullptr),
        0);
  }
  EXPECT_EQ(LiveComObjects(), 0);

  // The viewer's Open fails whole: its message, no graph, no video window.
  LiveViewer& viewer = Viewer();
  viewer.Open();
  ExpectOpenFailedWhole(1);

  Devices("camera");
  viewer.Open();
  ASSERT_EQ(viewer.EnabledButtons(), kStartedButtons);
  EXPECT_EQ(static_cast<LONG>(gst_test::WaitForFrame(Form().SampleGrabber).size()), kFrameBytes);
}

// A device that opens but whose stream fails before its first frame: the
// viewer's Open fails whole, as for a busy device, with the device given back,
// and opens the next device that works.
TEST_F(gst, graph_stream_that_fails_before_its_first_frame_fails_the_open) {
  const struct {
    const char* devices;
    const char* how;
  } cases[] = {
      {"nostart", "refuses to start (READY to PAUSED)"},
      {"unplug:0", "fails on the streaming thread before its first frame"},
  };
  LiveViewer& viewer = Viewer();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    Devices(c.devices);
    const std::size_t messages_before = viewer.Recorder().messages.size();
    viewer.Open();
    ExpectOpenFailedWhole(messages_before + 1);

    Devices("camera");
    viewer.Open();
    EXPECT_EQ(viewer.Recorder().messages.size(), messages_before + 1) << "no message for the camera";
    ASSERT_EQ(viewer.EnabledButtons(), kStartedButtons);
    EXPECT_EQ(static_cast<LONG>(gst_test::WaitForFrame(Form().SampleGrabber).size()), kFrameBytes);
    viewer.CloseDevice();
    EXPECT_EQ(LiveComObjects(), 0);
  }
}

// A stream that fails after the open has returned, before its first frame
// (later than the open waits for one): the window hears of it from the graph
// and closes the device with the failed open's message.
TEST_F(gst, graph_stream_that_fails_after_the_open_before_any_frame_closes_the_device) {
  Devices("latefail");
  LiveViewer& viewer = Viewer();
  viewer.Open();
  ASSERT_EQ(viewer.EnabledButtons(), kStartedButtons) << "no frame yet, and no failure yet";
  ASSERT_TRUE(viewer.Recorder().messages.empty());
  ASSERT_TRUE(gst_test::WaitFor([&] {
    viewer.Pump(10ms);
    return !viewer.Recorder().messages.empty();
  })) << "no message after the stream failed";
  viewer.Pump(200ms);
  ExpectOpenFailedWhole(1);

  Devices("camera");
  viewer.Open();
  ASSERT_EQ(viewer.EnabledButtons(), kStartedButtons);
  EXPECT_EQ(static_cast<LONG>(gst_test::WaitForFrame(Form().SampleGrabber).size()), kFrameBytes);
  viewer.Pump(200ms);
  EXPECT_EQ(viewer.Recorder().messages.size(), 1u) << "a message for the camera";
}

TEST_F(gst, graph_unplugged_device_keeps_its_last_frame_and_closes) {
  Devices("unplug:5");
  LiveViewer& viewer = Viewer();
  viewer.Open();
  ASSERT_EQ(viewer.EnabledButtons(), kStartedButtons);
  ASSERT_EQ(static_cast<LONG>(gst_test::WaitForFrame(Form().SampleGrabber).size()), kFrameBytes);
  viewer.Pump(500ms);  // well past its five frames
  const std::vector<std::uint8_t> last = gst_test::Grab(Form().SampleGrabber);
  EXPECT_EQ(static_cast<LONG>(last.size()), kFrameBytes);
  viewer.Pump(100ms);
  EXPECT_EQ(gst_test::Grab(Form().SampleGrabber), last) << "no frame after the device went";
  viewer.Pause();
  viewer.Play();
  viewer.CloseDevice();
  EXPECT_EQ(Form().Graph, nullptr);
  EXPECT_EQ(LiveComObjects(), 0);

  Devices("camera");
  viewer.Open();
  EXPECT_EQ(viewer.EnabledButtons(), kStartedButtons);
  EXPECT_TRUE(viewer.Recorder().messages.empty());
}

// Pause stops the frames before the chain: the grabber keeps the picture the
// pane shows; Play brings new ones.
TEST_F(gst, graph_pause_keeps_the_grabbers_frame_and_play_brings_new_ones) {
  Devices("camera");
  LiveViewer& viewer = Viewer();
  viewer.Open();
  ASSERT_EQ(viewer.EnabledButtons(), kStartedButtons);
  ASSERT_EQ(static_cast<LONG>(gst_test::WaitForFrame(Form().SampleGrabber).size()), kFrameBytes);
  viewer.Pause();
  viewer.Pump(200ms);  // a frame on its way may still arrive
  const std::vector<std::uint8_t> held = gst_test::Grab(Form().SampleGrabber);
  viewer.Pump(300ms);
  EXPECT_EQ(gst_test::Grab(Form().SampleGrabber), held) << "a new frame while paused";
  viewer.Play();
  EXPECT_TRUE(gst_test::WaitFor([&] {
    viewer.Pump(10ms);
    return gst_test::Grab(Form().SampleGrabber) != held;
  })) << "no new frame after Play";
  EXPECT_TRUE(viewer.Recorder().messages.empty());
}

// What the counting camera noted in its open log, a line each.
std::vector<std::string> LinesOf(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

// Device Close stops and closes the device once, whatever state the graph is
// in, and never opens or starts it again on the way down. The device plays
// from the open's trial on: neither Pause nor Play takes it from PLAYING to
// PAUSED and back, which can lose a live source's stream on GStreamer 1.24 on.
TEST_F(gst, graph_release_closes_the_device_once_and_never_opens_it_again) {
  const std::filesystem::path log =
      std::filesystem::temp_directory_path() / ("viewer-open-log-" + std::to_string(getpid()));
  setenv("VIRTUALCAM_OPEN_LOG", log.c_str(), 1);
  Devices("counting");
  LiveViewer& viewer = Viewer();
  using Lines = std::vector<std::string>;
  // The open starts the stream, to see that it delivers, and leaves it playing.
  const Lines opened = {"open counting", "start counting", "play counting"};
  const Lines started = {"open counting",  "start counting", "play counting",
                         "pause counting", "stop counting",  "close counting"};
  const struct {
    const char* name;
    std::function<void()> before_release;
    Lines noted;
  } cases[] = {
      {"never run", [] {}, started},
      {"playing",
       [&] {
         viewer.Play();
         gst_test::WaitForFrame(Form().SampleGrabber);
       },
       started},
      {"paused",
       [&] {
         viewer.Play();
         gst_test::WaitForFrame(Form().SampleGrabber);
         viewer.Pause();
       },
       started},
      {"paused and played again",
       [&] {
         viewer.Play();
         gst_test::WaitForFrame(Form().SampleGrabber);
         viewer.Pause();
         viewer.Play();
         viewer.Pause();
         viewer.Play();
         gst_test::WaitForFrame(Form().SampleGrabber);
       },
       started},
      // The viewer has no Stop command; the graph is stopped behind its back.
      {"stopped already",
       [&] {
         viewer.Play();
         Form().MediaControl->StopWhenReady();
       },
       started},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(log);
    // The graph built, not yet playing.
    Form().EnumerateDevices();
    ASSERT_TRUE(Form().OpenDevice(0));
    EXPECT_EQ(LinesOf(log), opened);
    c.before_release();
    viewer.CloseDevice();
    EXPECT_EQ(LinesOf(log), c.noted);
    EXPECT_EQ(LiveComObjects(), 0);
  }
  unsetenv("VIRTUALCAM_OPEN_LOG");
  std::filesystem::remove(log);
}

TEST_F(gst, graph_refuses_what_it_cannot_do) {
  ComPtr<IGraphBuilder> graph = gst_test::Create<IGraphBuilder>(CLSID_FilterGraph, IID_IGraphBuilder);
  ASSERT_TRUE(graph);
  ComPtr<IMediaControl> control;
  ASSERT_EQ(graph->QueryInterface(IID_IMediaControl, control.PutVoid()), S_OK);
  EXPECT_EQ(control->Run(), VFW_E_WRONG_STATE);
  EXPECT_EQ(control->Pause(), VFW_E_WRONG_STATE);
  EXPECT_EQ(control->StopWhenReady(), S_OK);
  EXPECT_EQ(graph->AddFilter(nullptr, u"none"), E_POINTER);

  ComPtr<IVideoWindow> window;
  ASSERT_EQ(graph->QueryInterface(IID_IVideoWindow, window.PutVoid()), S_OK);
  EXPECT_EQ(window->put_WindowStyle(0), E_NOTIMPL);
  EXPECT_EQ(window->SetWindowPosition(0, 0, 0, 480), E_INVALIDARG);
  EXPECT_EQ(window->SetWindowPosition(0, 0, 640, 40000), E_INVALIDARG);

  ComPtr<IBaseFilter> capture = gst_test::BindFirstDevice();
  ASSERT_TRUE(capture);
  EXPECT_EQ(graph->AddFilter(capture.Get(), nullptr), S_OK);
  EXPECT_EQ(graph->AddFilter(capture.Get(), u"again"), E_FAIL);
  ComPtr<IGraphBuilder> other_graph = gst_test::Create<IGraphBuilder>(CLSID_FilterGraph, IID_IGraphBuilder);
  ASSERT_TRUE(other_graph);
  EXPECT_EQ(other_graph->AddFilter(capture.Get(), u"elsewhere"), E_FAIL);

  ComPtr<ICaptureGraphBuilder2> builder =
      gst_test::Create<ICaptureGraphBuilder2>(CLSID_CaptureGraphBuilder2, IID_ICaptureGraphBuilder2);
  ASSERT_TRUE(builder);
  EXPECT_EQ(builder->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, capture.Get(), nullptr, nullptr),
            E_UNEXPECTED);
  ASSERT_EQ(builder->SetFiltergraph(graph.Get()), S_OK);
  EXPECT_EQ(builder->SetFiltergraph(other_graph.Get()), E_UNEXPECTED);
  EXPECT_EQ(
      builder->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Interleaved, capture.Get(), nullptr, nullptr),
      VFW_E_NOT_FOUND);
  EXPECT_EQ(builder->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, nullptr, nullptr, nullptr),
            E_POINTER);
  EXPECT_EQ(builder->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, graph.Get(), nullptr, nullptr),
            VFW_E_CANNOT_CONNECT);
  // A grabber that is not in this graph.
  ComPtr<IBaseFilter> stray_grabber = gst_test::Create<IBaseFilter>(CLSID_SampleGrabber, IID_IBaseFilter);
  ASSERT_TRUE(stray_grabber);
  EXPECT_EQ(builder->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, capture.Get(), stray_grabber.Get(),
                                  nullptr),
            E_INVALIDARG);
  ComPtr<IUnknown> found;
  EXPECT_EQ(builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, capture.Get(),
                                   IID_IAMStreamConfig, found.PutVoid()),
            E_NOINTERFACE);

  // A stream without a grabber is laid as well; only one per graph.
  EXPECT_EQ(builder->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, capture.Get(), nullptr, nullptr),
            S_OK);
  EXPECT_EQ(builder->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, capture.Get(), nullptr, nullptr),
            E_UNEXPECTED);
  ComPtr<IPin> pin;
  ASSERT_EQ(capture->FindPin(u"0", pin.Put()), S_OK);
  ComPtr<IAMStreamConfig> config;
  ASSERT_EQ(pin->QueryInterface(IID_IAMStreamConfig, config.PutVoid()), S_OK);
  AM_MEDIA_TYPE* type = nullptr;
  BYTE caps[128];
  ASSERT_EQ(config->GetStreamCaps(0, &type, caps), S_OK);
  EXPECT_EQ(config->SetFormat(type), VFW_E_WRONG_STATE) << "the format is fixed once the stream is laid";
  CoTaskMemFree(type->pbFormat);
  CoTaskMemFree(type);
}

// Releasing the viewer's eight references in any order, while the stream runs,
// takes everything down with nothing left alive.
TEST_F(gst, graph_released_in_any_order_while_streaming) {
  // Indices into the form's references as listed below, in release order.
  const std::vector<std::vector<int>> orders = {
      {0, 1, 2, 3, 4, 5, 6, 7},  // the graph first
      {5, 6, 7, 4, 3, 2, 1, 0},  // the graph last
      {4, 0, 5, 1, 6, 2, 7, 3},
      {7, 6, 0, 1, 2, 3, 4, 5},  // the grabber first
  };
  LiveViewer& viewer = Viewer();
  TForm1& form = Form();
  for (const std::vector<int>& order : orders) {
    SCOPED_TRACE(::testing::PrintToString(order));
    viewer.Open();
    ASSERT_NE(form.Graph, nullptr);
    ASSERT_FALSE(gst_test::WaitForFrame(form.SampleGrabber).empty());
    // The test takes the references out of the form's fields, which it leaves
    // null as Device Close does, and releases them itself in this order.
    IUnknown* const held[] = {form.Graph,         form.MediaControl,   form.VideoWindow,
                              form.MediaEvent,    form.CaptureBuilder, form.CaptureFilter,
                              form.SampleGrabber, form.GrabberFilter};
    form.Graph = nullptr;
    form.MediaControl = nullptr;
    form.VideoWindow = nullptr;
    form.MediaEvent = nullptr;
    form.CaptureBuilder = nullptr;
    form.CaptureFilter = nullptr;
    form.SampleGrabber = nullptr;
    form.GrabberFilter = nullptr;
    for (int index : order) held[index]->Release();
    EXPECT_EQ(LiveComObjects(), 0);
    EXPECT_FALSE(VideoWindow());
  }
  EXPECT_EQ(XErrorsSeen(), 0);
}

std::size_t OpenDescriptors() {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                                std::filesystem::directory_iterator()));
}

TEST_F(gst, graph_opens_and_closes_again_and_again_leaving_nothing_open) {
  LiveViewer& viewer = Viewer();
  std::size_t descriptors_after_first = 0;
  for (int cycle = 0; cycle < 20; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    viewer.Open();
    ASSERT_EQ(viewer.EnabledButtons(), kStartedButtons);
    if (cycle % 5 == 0) {
      ASSERT_FALSE(gst_test::WaitForFrame(Form().SampleGrabber).empty());
    }
    viewer.CloseDevice();
    ASSERT_EQ(LiveComObjects(), 0);
    // The first cycle may open what GStreamer keeps for the process (its
    // plugins, the registry); no later one may leave a descriptor open.
    if (cycle == 0) descriptors_after_first = OpenDescriptors();
  }
  // Fewer is fine: something the first cycle opened may close later.
  EXPECT_LE(OpenDescriptors(), descriptors_after_first) << "descriptors left open by the cycles";
  EXPECT_FALSE(VideoWindow());
}

}  // namespace
