// OpenDevice: the capture graph built step by step, each step's result test, and
// what the final test sees.
#include <gmock/gmock.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/unit/fixtures.h"

namespace {

using open_device = WindowTest;
using ::testing::Contains;
using ::testing::ElementsAreArray;
using ::testing::Not;

// Every call of a successful open of CaptureCard("A"), in order.
const std::vector<std::string> kOpenLog = {
    "CoCreateInstance(FilterGraph, IGraphBuilder)",
    "QueryInterface(graph, IMediaControl)",
    "QueryInterface(graph, IVideoWindow)",
    "QueryInterface(graph, IMediaEvent)",
    "CoCreateInstance(CaptureGraphBuilder2, ICaptureGraphBuilder2)",
    "ICaptureGraphBuilder2::SetFiltergraph(graph)",
    "CoCreateInstance(SystemDeviceEnum, ICreateDevEnum)",
    "ICreateDevEnum::CreateClassEnumerator(VideoInputDeviceCategory, 0)",
    "IEnumMoniker::Next(1, null)",
    "IMoniker::BindToObject(A, IBaseFilter)",
    "Release(moniker A)",
    "Release(class enumerator)",
    "Release(device enumerator)",
    "IFilterGraph::AddFilter(capture filter A, Caputre Filter)",
    "CoCreateInstance(SampleGrabber, IBaseFilter)",
    "IFilterGraph::AddFilter(grabber filter, Sample Grabber)",
    "QueryInterface(grabber filter, ISampleGrabber)",
    "ISampleGrabber::SetMediaType(Video, RGB24)",
    "ISampleGrabber::SetOneShot(FALSE)",
    "ISampleGrabber::SetBufferSamples(TRUE)",
    "IBaseFilter::FindPin(capture filter A, 0)",
    "QueryInterface(pin 0 A, IAMStreamConfig)",
    "IAMStreamConfig::GetNumberOfCapabilities()",
    "IAMStreamConfig::GetStreamCaps(0)",
    "IAMStreamConfig::SetFormat(VideoInfo 640x480 RGB24)",
    "Release(pin 0 A)",
    "Release(stream config A)",
    "ICaptureGraphBuilder2::RenderStream(PREVIEW, Video, capture filter A, grabber filter, null)",
    "ISampleGrabber::GetConnectedMediaType()",
    "Release(connected type interface)",
    "IVideoWindow::put_WindowStyle(0x42000000)",
    "IVideoWindow::put_Owner(0)",
    "IVideoWindow::SetWindowPosition(0, 0, 640, 480)",
    "IVideoWindow::put_Visible(OATRUE)",
    "ICaptureGraphBuilder2::FindInterface(CAPTURE, Interleaved, capture filter A, IAMCrossbar)",
    "IAMCrossbar::get_PinCounts()",
    "IAMCrossbar::get_CrossbarPinInfo(input, 0)",
    "IAMCrossbar::get_CrossbarPinInfo(input, 1)",
    "IAMCrossbar::get_CrossbarPinInfo(output, 0)",
    "IAMCrossbar::Route(0, 1)",
    "Release(crossbar A)",
    "IMediaEventEx::SetNotifyWindow(0, 32769, 0)",
};

// The log of the build itself: up to the release of a failed build.
std::vector<std::string> BuildLog() {
  const std::vector<std::string>& log = Platform().Log();
  // Releasing a graph begins with this stop, so what comes before it is the build. If nothing was
  // stopped, find returns the end and the whole log counts. A graph already held when the open
  // starts would put the stop first and leave an empty build, so callers must begin without one.
  const auto end = std::find(log.begin(), log.end(), "IMediaControl::StopWhenReady()");
  return {log.begin(), end};
}

// The build's last call that returned a result code.
std::string LastBuildCall() {
  std::vector<std::string> log = BuildLog();
  // Walks back from the end past the clean-up entries. After a full routing, for example, the log
  // ends with the crossbar's release, and the answer is the Route call before it.
  for (auto entry = log.rbegin(); entry != log.rend(); ++entry) {
    if (!entry->starts_with("Release(")) return *entry;
  }
  return "";
}

TEST_F(open_device, builds_the_whole_graph_in_order) {
  const auto device = platform.AddDevice(CaptureCard("A"));
  ASSERT_TRUE(form->OpenDevice(0));
  // Compares the entire log, so an added, dropped or reordered call fails here, releases included.
  EXPECT_THAT(platform.Log(), ElementsAreArray(kOpenLog));
  EXPECT_EQ(HeldGraphFields(), kAllGraphFields);
  ASSERT_TRUE(device->format_set.has_value());
  EXPECT_EQ(device->format_set->width, 640);
  EXPECT_EQ(device->format_set->height, 480);
  // The pair is output pin first, then input pin: output 0 is fed from input 1.
  EXPECT_EQ(device->routed, std::make_pair(0, 1));
}

TEST_F(open_device, grabber_asks_for_rgb24_video_and_nothing_else) {
  platform.AddDevice(Camera("A"));
  ASSERT_TRUE(form->OpenDevice(0));
  ASSERT_TRUE(platform.grabber.requested_type.has_value());
  const AM_MEDIA_TYPE& type = *platform.grabber.requested_type;
  EXPECT_EQ(type.majortype, MEDIATYPE_Video);
  EXPECT_EQ(type.subtype, MEDIASUBTYPE_RGB24);
  // From here on each field must hold its zero value. The grabber is asked for a kind of video
  // only; the 640 x 480 size is set separately, on the capture pin through SetFormat.
  EXPECT_EQ(type.formattype, GUID_NULL);
  EXPECT_EQ(type.bFixedSizeSamples, FALSE);
  EXPECT_EQ(type.bTemporalCompression, FALSE);
  EXPECT_EQ(type.lSampleSize, 0u);
  EXPECT_EQ(type.cbFormat, 0u);
  EXPECT_EQ(type.pbFormat, nullptr);
  EXPECT_EQ(type.pUnk, nullptr);
}

TEST_F(open_device, leaves_the_graph_stopped) {
  platform.AddDevice(Camera("A"));
  ASSERT_TRUE(form->OpenDevice(0));
  EXPECT_THAT(platform.Log(), Not(Contains("IMediaControl::Run()")));
}

// Most steps appear twice, with an error and with S_FALSE. S_FALSE is 1, a success code that is
// not S_OK, so it tells the two kinds of test apart. The error case of put_Owner has a test of its
// own, because that build goes on past the failing call.
TEST_F(open_device, result_test_of_each_step) {
  // fails when negative: only a negative code ends the build; must be S_OK: any
  // other code ends it, and a positive one ends it as a failure too.
  const struct {
    // The beginning of a log entry: it selects the call to script and is also compared with the
    // start of the last build call.
    const char* call;
    HRESULT result;
    bool opens;
    // Needed where the build goes on beyond the scripted call before it fails. With S_FALSE from
    // GetStreamCaps, SetFormat is still called and the open fails afterwards; with E_FAIL,
    // GetStreamCaps itself is the last call.
    const char* last_call = nullptr;  // of a failed build; the scripted call when not given
  } cases[] = {
      {"CoCreateInstance(FilterGraph", E_FAIL, false},
      {"CoCreateInstance(FilterGraph", S_FALSE, true},
      {"QueryInterface(graph, IMediaControl)", E_NOINTERFACE, false},
      {"QueryInterface(graph, IMediaControl)", S_FALSE, true},
      {"QueryInterface(graph, IVideoWindow)", E_NOINTERFACE, false},
      {"QueryInterface(graph, IVideoWindow)", S_FALSE, true},
      {"QueryInterface(graph, IMediaEvent)", E_NOINTERFACE, false},
      {"QueryInterface(graph, IMediaEvent)", S_FALSE, true},
      {"CoCreateInstance(CaptureGraphBuilder2", E_OUTOFMEMORY, false},
      {"CoCreateInstance(CaptureGraphBuilder2", S_FALSE, true},
      {"ICaptureGraphBuilder2::SetFiltergraph", E_UNEXPECTED, false},
      {"ICaptureGraphBuilder2::SetFiltergraph", S_FALSE, true},
      {"IFilterGraph::AddFilter(capture filter A, Caputre Filter)", E_FAIL, false},
      {"IFilterGraph::AddFilter(capture filter A, Caputre Filter)", S_FALSE, false},
      {"CoCreateInstance(SampleGrabber", REGDB_E_CLASSNOTREG, false},
      {"CoCreateInstance(SampleGrabber", S_FALSE, false},
      {"IFilterGraph::AddFilter(grabber filter, Sample Grabber)", E_FAIL, false},
      {"IFilterGraph::AddFilter(grabber filter, Sample Grabber)", S_FALSE, false},
      {"QueryInterface(grabber filter, ISampleGrabber)", E_NOINTERFACE, false},
      {"QueryInterface(grabber filter, ISampleGrabber)", S_FALSE, false},
      {"ISampleGrabber::SetMediaType", VFW_E_INVALIDMEDIATYPE, false},
      {"ISampleGrabber::SetMediaType", S_FALSE, false},
      {"ISampleGrabber::SetOneShot", E_FAIL, true},
      {"ISampleGrabber::SetBufferSamples", E_FAIL, true},
      // The format step must be S_OK; its result is that of the capability query.
      {"IAMStreamConfig::GetStreamCaps(0)", S_FALSE, false, "IAMStreamConfig::SetFormat"},
      {"IAMStreamConfig::GetStreamCaps(0)", E_FAIL, false},
      {"IAMStreamConfig::SetFormat", E_FAIL, true},
      {"ICaptureGraphBuilder2::RenderStream", VFW_E_CANNOT_RENDER, false},
      {"ICaptureGraphBuilder2::RenderStream", S_FALSE, true},
      {"ISampleGrabber::GetConnectedMediaType", VFW_E_NOT_CONNECTED, false},
      {"IVideoWindow::put_WindowStyle", E_FAIL, false},
      {"IVideoWindow::put_WindowStyle", S_FALSE, true},
      {"IVideoWindow::put_Owner", S_FALSE, true},
      {"IVideoWindow::SetWindowPosition", E_FAIL, true},
      {"IVideoWindow::put_Visible", E_FAIL, true},
      {"ICaptureGraphBuilder2::FindInterface", E_FAIL, true},
      {"IAMCrossbar::get_PinCounts", E_FAIL, true},
      {"IAMCrossbar::Route", E_FAIL, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.call) + " answers " + std::to_string(c.result));
    // Starts each row with a fresh log and no scripted answer from the row before; the card has to
    // be added again afterwards.
    platform.Reset();
    platform.AddDevice(CaptureCard("A"));
    platform.SetResult(c.call, c.result);

    const bool opened = form->OpenDevice(0);

    EXPECT_EQ(opened, c.opens);
    if (c.opens) {
      EXPECT_EQ(HeldGraphFields(), kAllGraphFields);
    } else {
      EXPECT_EQ(HeldGraphFields(), "");
      EXPECT_TRUE(LastBuildCall().starts_with(c.last_call ? c.last_call : c.call))
          << "the build went on after the failed step: " << LastBuildCall();
    }
    // Rows that open leave a graph held. Without this release the next open would begin by
    // stopping the old graph, and BuildLog would cut its log at that first entry.
    form->ReleaseGraph();
  }
}

// S_FALSE ends the open here, yet the call succeeded and filled in a type that holds an interface.
// The failing path has to release that type as well.
TEST_F(open_device, connected_type_is_released_whatever_success_code_reports_it) {
  platform.AddDevice(Camera("A"));
  platform.SetResult("ISampleGrabber::GetConnectedMediaType", S_FALSE);
  EXPECT_FALSE(form->OpenDevice(0));
  EXPECT_EQ(HeldGraphFields(), "");
  // The fixture's count of live objects shows a connected type left unreleased.
}

TEST_F(open_device, failing_put_owner_fails_the_open_after_window_and_crossbar) {
  const auto device = platform.AddDevice(CaptureCard("A"));
  // Limited to the first call, the one made by the build, since releasing a graph calls put_Owner
  // too.
  platform.SetResult("IVideoWindow::put_Owner", E_FAIL, 1);
  EXPECT_FALSE(form->OpenDevice(0));
  const std::vector<std::string> build = BuildLog();
  EXPECT_THAT(build, Contains("IVideoWindow::SetWindowPosition(0, 0, 640, 480)"));
  EXPECT_THAT(build, Contains("IVideoWindow::put_Visible(OATRUE)"));
  // The failure is noted but judged only at the end: window placement and crossbar routing still
  // run, while SetNotifyWindow, the last call of a successful open, is not reached.
  EXPECT_EQ(LastBuildCall(), "IAMCrossbar::Route(0, 1)");
  EXPECT_EQ(device->routed, std::make_pair(0, 1));
  EXPECT_EQ(HeldGraphFields(), "");
}

TEST_F(open_device, device_that_cannot_be_bound_fails_at_adding_the_filter) {
  FakeDevice busy = Camera("A");
  busy.binds = false;
  const auto device = platform.AddDevice(busy);
  EXPECT_FALSE(form->OpenDevice(0));
  // The failed bind does not end the build by itself. A null filter travels on to AddFilter, and
  // the error from there stops the open.
  EXPECT_EQ(LastBuildCall(), "IFilterGraph::AddFilter(null, Caputre Filter)");
  EXPECT_EQ(HeldGraphFields(), "");

  // The test shares this device record with the platform, so the change takes effect at once. The
  // second open shows that a failed one leaves nothing behind that blocks a retry.
  device->binds = true;
  EXPECT_TRUE(form->OpenDevice(0));
}

TEST_F(open_device, device_without_640x480_opens_in_its_own_format) {
  FakeDevice small = Camera("A");
  // Neither size matches 640 x 480, so SetFormat is not called, and the format step still counts
  // as a success.
  small.capabilities = {Capability(320, 240), Capability(1280, 720)};
  const auto device = platform.AddDevice(small);
  EXPECT_TRUE(form->OpenDevice(0));
  EXPECT_FALSE(device->format_set.has_value());
}

TEST_F(open_device, device_without_crossbar_opens_unrouted) {
  const auto device = platform.AddDevice(Camera("A"));
  EXPECT_TRUE(form->OpenDevice(0));
  // A search that finds no crossbar is no failure: the route stays unset and every graph field is
  // held.
  EXPECT_FALSE(device->routed.has_value());
  EXPECT_EQ(HeldGraphFields(), kAllGraphFields);
}

TEST_F(open_device, open_while_a_graph_is_held_releases_it_first) {
  platform.AddDevice(Camera("A"));
  ASSERT_TRUE(form->OpenDevice(0));
  platform.ClearLog();
  ASSERT_TRUE(form->OpenDevice(0));
  const std::vector<std::string>& log = platform.Log();
  // Guards the fixed indexes below. Releasing the old graph takes twelve entries, 0 to 11, from
  // the stop to the sample grabber; entry 12 is the first call of the new build. A change to the
  // release sequence shifts these numbers.
  ASSERT_GE(log.size(), 13u);
  EXPECT_EQ(log.front(), "IMediaControl::StopWhenReady()");
  EXPECT_EQ(log[11], "Release(sample grabber)");
  EXPECT_EQ(log[12], "CoCreateInstance(FilterGraph, IGraphBuilder)");
  EXPECT_EQ(HeldGraphFields(), kAllGraphFields);
}

TEST_F(open_device, position_is_passed_to_binding_unchanged) {
  platform.AddDevice(Camera("A"));
  platform.AddDevice(Camera("B"));
  EXPECT_TRUE(form->OpenDevice(1));
  EXPECT_THAT(platform.Log(), Contains("IMoniker::BindToObject(B, IBaseFilter)"));
  form->ReleaseGraph();
  // Positions count from 0, so with two devices 2 is one past the last: no device is found, and
  // the open fails with nothing held.
  EXPECT_FALSE(form->OpenDevice(2));
  EXPECT_EQ(HeldGraphFields(), "");
}

}  // namespace
