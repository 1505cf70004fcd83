// Fails each platform call of a command in turn, in the manner of SQLite's
// fault-injection loops: one Sweep(prepare, body, check) run over Open,
// Capture, Pause and Play, Device Close and closing the window. The command
// runs once without faults to learn its calls; then, for each of those calls,
// once with each fault that applies to it, transient (that call only) and
// persistent (that call and every later one like it): E_FAIL, E_OUTOFMEMORY,
// S_FALSE where the call answered S_OK, and a success without a reference
// where the call hands one out. The fakes run in strict mode, so a fault that
// no call met fails the sweep. After each run the check asserts what the
// program defines (the control states, no message where none is due, nothing
// left alive once the graph is gone) and that the same command without faults
// then succeeds.
#include <gmock/gmock.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/com_object.h"
#include "tests/unit/fixtures.h"
#include "tests/window/enabled_buttons.h"

namespace {

using fault_sweep = PlatformTest;
using ::testing::IsEmpty;

// The window as the program creates it.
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
  std::string FirstEntry() const {
    return form->ComboBox1->Items->Count() > 0 ? (*form->ComboBox1->Items)[0] : "";
  }

 private:
  FakeApplication application_;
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

// What a sweep's prepare makes, and the command and its check work on.
struct SweepRun {
  std::unique_ptr<Window> window = std::make_unique<Window>();
  std::shared_ptr<FakeDevice> device;
  std::uint64_t pane_revision = 0;  // the still pane's, before the command
};

// One fault, armed just before the command.
struct Injection {
  int call;  // 1-based among the command's calls
  std::string entry;
  int occurrence;  // which of the command's calls with this entry
  HRESULT code;    // kOkWithoutReference: S_OK with nothing handed out
  bool persistent;

  std::string Describe() const {
    const std::string what = code == kOkWithoutReference ? "S_OK without a reference"
                             : code == E_FAIL            ? "E_FAIL"
                             : code == E_OUTOFMEMORY     ? "E_OUTOFMEMORY"
                             : code == S_FALSE           ? "S_FALSE"
                                                         : std::to_string(code);
    return std::string(persistent ? "persistent " : "transient ") + what + " at call " +
           std::to_string(call) + ": " + entry + " #" + std::to_string(occurrence);
  }
};

// The faults that apply to a call, as the command made it without faults.
std::vector<HRESULT> FaultsFor(const FakeCall& call) {
  std::vector<HRESULT> codes = {E_FAIL, E_OUTOFMEMORY};
  if (call.result == S_OK) codes.push_back(S_FALSE);
  if (call.hands_out) codes.push_back(kOkWithoutReference);
  return codes;
}

struct SweepCount {
  int calls = 0;
  int injected = 0;
};

// Runs prepare and body without faults to learn the body's calls, then for each
// call and each fault that applies, transient and persistent: prepare, arm the
// fault, body, check. Between runs everything is released, and nothing of the
// platform may stay alive.
SweepCount Sweep(const std::function<std::unique_ptr<SweepRun>()>& prepare,
                 const std::function<void(SweepRun&)>& body,
                 const std::function<void(SweepRun&, const Injection&)>& check) {
  FakePlatform& platform = Platform();
  const long baseline = LiveComObjects();
  platform.Reset();
  std::vector<FakeCall> calls;
  {
    std::unique_ptr<SweepRun> run = prepare();
    const std::size_t before = platform.Calls().size();
    body(*run);
    calls.assign(platform.Calls().begin() + static_cast<long>(before), platform.Calls().end());
  }
  EXPECT_EQ(LiveComObjects(), baseline) << "the command without faults left objects alive";

  SweepCount count;
  count.calls = static_cast<int>(calls.size());
  std::map<std::string, int> seen;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const int occurrence = ++seen[calls[i].entry];
    for (const bool persistent : {false, true}) {
      for (const HRESULT code : FaultsFor(calls[i])) {
        const Injection injection{static_cast<int>(i) + 1, calls[i].entry, occurrence, code, persistent};
        SCOPED_TRACE(injection.Describe());
        platform.Reset();
        platform.SetStrict(true);
        {
          std::unique_ptr<SweepRun> run = prepare();
          platform.FailNthCall(injection.call, code, persistent);
          body(*run);
          EXPECT_EQ(platform.FailedCall(), injection.entry);
          EXPECT_THAT(platform.Unconsumed(), IsEmpty());
          check(*run, injection);
        }
        ++count.injected;
        EXPECT_EQ(LiveComObjects(), baseline);
        EXPECT_THAT(platform.Misuse(), IsEmpty());
      }
    }
  }
  return count;
}

void Report(const char* command, const SweepCount& count) {
  std::printf("[  sweep   ] %-13s %3d calls, %4d injected failures\n", command, count.calls, count.injected);
  EXPECT_GT(count.injected, 0) << command;
}

// What holds after any command: the graph is open exactly when it is whole and
// started, and then nothing else; empty, nothing of the platform stays alive.
void ExpectDefinedState(Window& window, long baseline) {
  if (window.form->Graph != nullptr) {
    EXPECT_TRUE(window.GraphWhole());
    EXPECT_EQ(EnabledButtons(*window.form), kStartedButtons);
  } else {
    EXPECT_TRUE(window.GraphEmpty());
    EXPECT_EQ(EnabledButtons(*window.form), kNoGraphButtons);
    EXPECT_EQ(LiveComObjects(), baseline);
  }
}

void ExpectOpened(Window& window) {
  EXPECT_TRUE(window.GraphWhole());
  EXPECT_EQ(EnabledButtons(*window.form), kStartedButtons);
  EXPECT_EQ(window.FirstEntry(), "Card A");
}

std::unique_ptr<SweepRun> PrepareWindow() {
  auto run = std::make_unique<SweepRun>();
  run->device = Platform().AddDevice(SweepDevice());
  return run;
}

std::unique_ptr<SweepRun> PrepareOpenWindow() {
  std::unique_ptr<SweepRun> run = PrepareWindow();
  run->window->form->Button1->Click();
  ExpectOpened(*run->window);
  return run;
}

// A frame whose every byte tells its place.
std::vector<BYTE> Frame() {
  std::vector<BYTE> frame(640 * 480 * 3);
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<BYTE>(i % 251);
  return frame;
}

std::unique_ptr<SweepRun> PrepareCapture() {
  std::unique_ptr<SweepRun> run = PrepareOpenWindow();
  Platform().grabber.sample = Frame();
  run->pane_revision = run->window->form->ImageCal->Picture->Bitmap->Revision();
  return run;
}

// The outcome of each transient E_FAIL in the Open, call by call; the number
// tells which of the log's equal entries it is.
enum class Outcome {
  kNothingListed,  // the box stays empty: nothing opened, no message
  kOpenFailed,     // the message, and no capture graph
  kOpened,         // opened, set to 640 x 480 and routed
  kListedByFriendlyName,
  kOpenedUnrouted,
  kOpenedInOldFormat,
};

const std::map<std::pair<std::string, int>, Outcome> kOpenOutcomes = {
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
    {{"IMediaEventEx::SetNotifyWindow(0, 32769, 0)", 1}, Outcome::kOpened},
    {{"IMediaControl::Run()", 1}, Outcome::kOpened},
};

void ExpectOpenOutcome(Window& window, const FakeDevice& device, Outcome outcome) {
  TForm1& form = *window.form;
  const bool opened = outcome != Outcome::kNothingListed && outcome != Outcome::kOpenFailed;
  EXPECT_EQ(window.FirstEntry(), outcome == Outcome::kNothingListed          ? ""
                                 : outcome == Outcome::kListedByFriendlyName ? "A"
                                                                             : "Card A");
  EXPECT_EQ(form.ComboBox1->Items->Count(), outcome == Outcome::kNothingListed ? 0 : 1);
  EXPECT_EQ(window.Application().message_boxes.size(), outcome == Outcome::kOpenFailed ? 1u : 0u);
  EXPECT_EQ(EnabledButtons(*window.form), opened ? kStartedButtons : kNoGraphButtons);
  if (opened) {
    EXPECT_TRUE(window.GraphWhole());
    EXPECT_EQ(device.routed.has_value(), outcome != Outcome::kOpenedUnrouted);
    EXPECT_EQ(device.format_set.has_value(), outcome != Outcome::kOpenedInOldFormat);
  } else {
    EXPECT_TRUE(window.GraphEmpty());
  }
}

TEST_F(fault_sweep, open) {
  const long baseline = LiveComObjects();
  std::map<std::pair<std::string, int>, int> failed_once;
  const SweepCount count = Sweep(
      PrepareWindow, [](SweepRun& run) { run.window->form->Button1->Click(); },
      [&](SweepRun& run, const Injection& injection) {
        Window& window = *run.window;
        ExpectDefinedState(window, baseline);
        // The message comes exactly when an entry was selected and nothing opened.
        const bool due = window.form->ComboBox1->ItemIndex >= 0 && window.form->Graph == nullptr;
        ASSERT_EQ(window.Application().message_boxes.size(), due ? 1u : 0u);
        if (due) {
          EXPECT_EQ(window.Application().message_boxes[0].text, kOpenFailedText);
          EXPECT_EQ(window.Application().message_boxes[0].caption, "Error");
        }
        if (!injection.persistent && injection.code == E_FAIL) {
          const auto rule = kOpenOutcomes.find({injection.entry, injection.occurrence});
          if (rule == kOpenOutcomes.end()) {
            ADD_FAILURE() << "a call the Open is not expected to make";
          } else {
            ++failed_once[rule->first];
            ExpectOpenOutcome(window, *run.device, rule->second);
          }
        }
        // Without faults the window opens the device, with or without a Device Close first.
        Platform().ClearFaults();
        window.form->Button7->Click();
        EXPECT_EQ(LiveComObjects(), baseline);
        window.Application().message_boxes.clear();
        window.form->Button1->Click();
        ExpectOpened(window);
        EXPECT_TRUE(window.Application().message_boxes.empty());
      });
  Report("Open", count);
  // The Open makes exactly the calls the outcome table names.
  EXPECT_EQ(count.calls, static_cast<int>(kOpenOutcomes.size()));
  for (const auto& [call, outcome] : kOpenOutcomes) {
    EXPECT_EQ(failed_once[call], 1) << call.first << " #" << call.second;
  }
}

TEST_F(fault_sweep, capture) {
  const long baseline = LiveComObjects();
  const std::vector<BYTE> frame = Frame();
  const SweepCount count = Sweep(
      PrepareCapture, [](SweepRun& run) { run.window->form->Button5->Click(); },
      [&](SweepRun& run, const Injection&) {
        Window& window = *run.window;
        TBitmap& pane = *window.form->ImageCal->Picture->Bitmap;
        ExpectDefinedState(window, baseline);
        EXPECT_TRUE(window.Application().message_boxes.empty());
        EXPECT_EQ(pane.Revision(), run.pane_revision) << "a failed grab changed the still";
        Platform().ClearFaults();
        window.form->Button5->Click();
        EXPECT_NE(pane.Revision(), run.pane_revision);
        // The buffer's last row is the picture's top row.
        EXPECT_EQ(std::vector<BYTE>(pane.ScanLine(0), pane.ScanLine(0) + 1920),
                  std::vector<BYTE>(frame.end() - 1920, frame.end()));
      });
  Report("Capture", count);
}

TEST_F(fault_sweep, pause_and_play) {
  const long baseline = LiveComObjects();
  const SweepCount count = Sweep(
      PrepareOpenWindow,
      [](SweepRun& run) {
        run.window->form->Button6->Click();
        run.window->form->Button2->Click();
      },
      [&](SweepRun& run, const Injection&) {
        Window& window = *run.window;
        ExpectDefinedState(window, baseline);
        EXPECT_TRUE(window.GraphWhole());
        EXPECT_TRUE(window.Application().message_boxes.empty());
        Platform().ClearFaults();
        Platform().ClearLog();
        window.form->Button2->Click();
        EXPECT_EQ(Platform().Log(), std::vector<std::string>{"IMediaControl::Run()"});
        EXPECT_EQ(EnabledButtons(*window.form), kStartedButtons);
      });
  Report("Pause, Play", count);
}

TEST_F(fault_sweep, device_close) {
  const long baseline = LiveComObjects();
  const SweepCount count = Sweep(
      PrepareOpenWindow, [](SweepRun& run) { run.window->form->Button7->Click(); },
      [&](SweepRun& run, const Injection&) {
        Window& window = *run.window;
        // Whatever the platform answers, the graph is gone and released.
        EXPECT_TRUE(window.GraphEmpty());
        ExpectDefinedState(window, baseline);
        EXPECT_TRUE(window.Application().message_boxes.empty());
        Platform().ClearFaults();
        window.form->Button1->Click();
        ExpectOpened(window);
      });
  Report("Device Close", count);
}

TEST_F(fault_sweep, window_close) {
  const long baseline = LiveComObjects();
  const SweepCount count = Sweep(
      PrepareOpenWindow, [](SweepRun& run) { run.window->form->Close(); },
      [&](SweepRun& run, const Injection&) {
        Window& window = *run.window;
        EXPECT_TRUE(window.GraphEmpty());
        EXPECT_EQ(window.form->FrameBitmap, nullptr);
        EXPECT_EQ(LiveComObjects(), baseline);
        EXPECT_TRUE(window.Application().message_boxes.empty());
        // A new window opens the device again.
        Platform().ClearFaults();
        Window next;
        next.form->Button1->Click();
        ExpectOpened(next);
        next.form->Close();
        EXPECT_EQ(LiveComObjects(), baseline);
      });
  Report("window close", count);
}

}  // namespace
