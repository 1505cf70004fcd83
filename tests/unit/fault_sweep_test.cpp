// Fails each platform call of one Open in turn, n = 1, 2, ... until an Open makes
// no call that could be failed, and checks after each what that failure leads to.
#include <gmock/gmock.h>

#include <map>
#include <string>
#include <utility>

#include "platform/com_object.h"
#include "tests/unit/fixtures.h"

namespace {

using fault_sweep = PlatformTest;
using ::testing::IsEmpty;

enum class Outcome {
  kNothingListed,  // the box stays empty: nothing opened, no message
  kOpenFailed,     // the message, and no capture graph
  kOpened,         // opened, set to 640 x 480 and routed
  kListedByFriendlyName,
  kOpenedUnrouted,
  kOpenedInOldFormat,
};

// A capture card listed by its description, whose 640 x 480 capability comes
// second and whose composite input comes after its tuner.
FakeDevice SweepDevice() {
  FakeDevice device = CaptureCard("A");
  device.description = u"Card A";
  device.capabilities = {Capability(320, 240), Capability(640, 480)};
  device.crossbar.inputs = {{PhysConn_Video_Tuner}, {PhysConn_Video_Composite}};
  return device;
}

// What failing each call of the Open leads to; the number tells which of the
// log's equal entries it is.
const std::map<std::pair<std::string, int>, Outcome> kOutcomes = {
    {{"CoCreateInstance(SystemDeviceEnum, ICreateDevEnum)", 1}, Outcome::kNothingListed},
    {{"ICreateDevEnum::CreateClassEnumerator(VideoInputDeviceCategory, 0)", 1}, Outcome::kNothingListed},
    {{"IEnumMoniker::Next(1, fetched)", 1}, Outcome::kNothingListed},
    {{"IMoniker::BindToStorage(A, IPropertyBag)", 1}, Outcome::kNothingListed},
    {{"IPropertyBag::Read(A, Description)", 1}, Outcome::kListedByFriendlyName},
    {{"IEnumMoniker::Next(1, fetched)", 2}, Outcome::kOpened},
    {{"CoCreateInstance(FilterGraph, IGraphBuilder)", 1}, Outcome::kOpenFailed},
    {{"QueryInterface(graph, IMediaControl)", 1}, Outcome::kOpenFailed},
    {{"QueryInterface(graph, IVideoWindow)", 1}, Outcome::kOpenFailed},
    {{"QueryInterface(graph, IMediaEvent)", 1}, Outcome::kOpenFailed},
    {{"CoCreateInstance(CaptureGraphBuilder2, ICaptureGraphBuilder2)", 1}, Outcome::kOpenFailed},
    {{"ICaptureGraphBuilder2::SetFiltergraph(graph)", 1}, Outcome::kOpenFailed},
    {{"CoCreateInstance(SystemDeviceEnum, ICreateDevEnum)", 2}, Outcome::kOpenFailed},
    {{"ICreateDevEnum::CreateClassEnumerator(VideoInputDeviceCategory, 0)", 2}, Outcome::kOpenFailed},
    {{"IEnumMoniker::Next(1, null)", 1}, Outcome::kOpenFailed},
    {{"IMoniker::BindToObject(A, IBaseFilter)", 1}, Outcome::kOpenFailed},
    {{"IFilterGraph::AddFilter(capture filter A, Caputre Filter)", 1}, Outcome::kOpenFailed},
    {{"CoCreateInstance(SampleGrabber, IBaseFilter)", 1}, Outcome::kOpenFailed},
    {{"IFilterGraph::AddFilter(grabber filter, Sample Grabber)", 1}, Outcome::kOpenFailed},
    {{"QueryInterface(grabber filter, ISampleGrabber)", 1}, Outcome::kOpenFailed},
    {{"ISampleGrabber::SetMediaType(Video, RGB24)", 1}, Outcome::kOpenFailed},
    {{"ISampleGrabber::SetOneShot(FALSE)", 1}, Outcome::kOpened},
    {{"ISampleGrabber::SetBufferSamples(TRUE)", 1}, Outcome::kOpened},
    {{"IBaseFilter::FindPin(capture filter A, 0)", 1}, Outcome::kOpenFailed},
    {{"QueryInterface(pin 0 A, IAMStreamConfig)", 1}, Outcome::kOpenFailed},
    {{"IAMStreamConfig::GetNumberOfCapabilities()", 1}, Outcome::kOpenFailed},
    {{"IAMStreamConfig::GetStreamCaps(0)", 1}, Outcome::kOpened},
    {{"IAMStreamConfig::GetStreamCaps(1)", 1}, Outcome::kOpenFailed},
    {{"IAMStreamConfig::SetFormat(VideoInfo 640x480 RGB24)", 1}, Outcome::kOpenedInOldFormat},
    {{"ICaptureGraphBuilder2::RenderStream(PREVIEW, Video, capture filter A, grabber filter, null)", 1},
     Outcome::kOpenFailed},
    {{"ISampleGrabber::GetConnectedMediaType()", 1}, Outcome::kOpenFailed},
    {{"IVideoWindow::put_WindowStyle(0x42000000)", 1}, Outcome::kOpenFailed},
    {{"IVideoWindow::put_Owner(0)", 1}, Outcome::kOpenFailed},
    {{"IVideoWindow::SetWindowPosition(0, 0, 640, 480)", 1}, Outcome::kOpened},
    {{"IVideoWindow::put_Visible(OATRUE)", 1}, Outcome::kOpened},
    {{"ICaptureGraphBuilder2::FindInterface(CAPTURE, Interleaved, capture filter A, IAMCrossbar)", 1},
     Outcome::kOpenedUnrouted},
    {{"IAMCrossbar::get_PinCounts()", 1}, Outcome::kOpenedUnrouted},
    {{"IAMCrossbar::get_CrossbarPinInfo(input, 0)", 1}, Outcome::kOpened},
    {{"IAMCrossbar::get_CrossbarPinInfo(input, 1)", 1}, Outcome::kOpenedUnrouted},
    {{"IAMCrossbar::get_CrossbarPinInfo(output, 0)", 1}, Outcome::kOpenedUnrouted},
    {{"IAMCrossbar::Route(0, 1)", 1}, Outcome::kOpenedUnrouted},
    {{"IMediaControl::Run()", 1}, Outcome::kOpened},
};

// The window as the program creates it, for one Open.
class Window {
 public:
  Window() { application_.CreateForm(form); }

  FakeApplication& Application() { return application_; }
  TForm1* form = nullptr;

  bool GraphEmpty() const {
    return !form->Graph && !form->CaptureBuilder && !form->CaptureFilter && !form->MediaEvent &&
           !form->GrabberFilter && !form->SampleGrabber && !form->MediaControl && !form->VideoWindow;
  }
  bool GraphWhole() const {
    return form->Graph && form->CaptureBuilder && form->CaptureFilter && form->MediaEvent &&
           form->GrabberFilter && form->SampleGrabber && form->MediaControl && form->VideoWindow;
  }
  // Enabled buttons as a bit string: Open, Play, Up, Down, Capture, Pause, Close.
  std::string Buttons() const {
    std::string bits;
    for (TButton* button : {form->Button1, form->Button2, form->Button3, form->Button4, form->Button5,
                            form->Button6, form->Button7}) {
      bits += button->Enabled ? '1' : '0';
    }
    return bits;
  }

 private:
  FakeApplication application_;
};

constexpr char kNoGraph[] = "1000000";
constexpr char kStarted[] = "0111111";

void ExpectOutcome(Window& window, const FakeDevice& device, Outcome outcome) {
  TForm1& form = *window.form;
  const bool opened = outcome != Outcome::kNothingListed && outcome != Outcome::kOpenFailed;
  const std::string box = form.ComboBox1->Items->Count() == 1 ? (*form.ComboBox1->Items)[0] : "";
  EXPECT_EQ(box, outcome == Outcome::kNothingListed          ? ""
                 : outcome == Outcome::kListedByFriendlyName ? "A"
                                                             : "Card A");
  EXPECT_EQ(window.Application().message_boxes.size(), outcome == Outcome::kOpenFailed ? 1u : 0u);
  if (outcome == Outcome::kOpenFailed && !window.Application().message_boxes.empty()) {
    EXPECT_EQ(window.Application().message_boxes[0].text, kOpenFailedText);
  }
  EXPECT_EQ(window.Buttons(), opened ? kStarted : kNoGraph);
  if (opened) {
    EXPECT_TRUE(window.GraphWhole());
    EXPECT_EQ(device.routed.has_value(), outcome != Outcome::kOpenedUnrouted);
    EXPECT_EQ(device.format_set.has_value(), outcome != Outcome::kOpenedInOldFormat);
  } else {
    EXPECT_TRUE(window.GraphEmpty());
  }
}

TEST_F(fault_sweep, fail_each_call_of_one_open) {
  std::map<std::pair<std::string, int>, int> failed;
  int n = 1;
  for (;; ++n) {
    SCOPED_TRACE("failing call " + std::to_string(n));
    platform.Reset();
    const auto device = platform.AddDevice(SweepDevice());
    const long baseline = LiveComObjects();
    {
      Window window;
      platform.FailNthCall(n);
      window.form->Button1->Click();
      if (!platform.FaultFired()) {
        ExpectOutcome(window, *device, Outcome::kOpened);
        window.form->Close();
        break;
      }
      const std::pair<std::string, int> call = {platform.FailedCall(), platform.FailedCallOccurrence()};
      SCOPED_TRACE(call.first + " #" + std::to_string(call.second));
      ++failed[call];
      const auto rule = kOutcomes.find(call);
      if (rule == kOutcomes.end()) {
        ADD_FAILURE() << "a call the Open is not expected to make";
      } else {
        ExpectOutcome(window, *device, rule->second);
      }

      // Nothing of the failed Open stays alive once its graph is released.
      window.form->Button7->Click();
      EXPECT_EQ(LiveComObjects(), baseline);

      // And the window opens the device again.
      device->routed.reset();
      device->format_set.reset();
      window.Application().message_boxes.clear();
      window.form->Button1->Click();
      ExpectOutcome(window, *device, Outcome::kOpened);
      window.form->Close();
      EXPECT_TRUE(window.GraphEmpty());
      EXPECT_EQ(LiveComObjects(), baseline);
    }
    EXPECT_EQ(LiveComObjects(), baseline);
    EXPECT_THAT(platform.Misuse(), IsEmpty());
    if (n > 500) {
      ADD_FAILURE() << "the Open never ran out of calls";
      break;
    }
  }
  // Every call the Open should make was failed once.
  for (const auto& [call, outcome] : kOutcomes) {
    EXPECT_EQ(failed[call], 1) << call.first << " #" << call.second;
  }
  EXPECT_EQ(n, static_cast<int>(kOutcomes.size()) + 1);
}

}  // namespace
