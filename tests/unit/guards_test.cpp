// What the window does with a platform that misbehaves in ways the interfaces
// allow or a careless implementation shows: a success that hands out no
// reference, a name that is no string, an output written on failure, a
// configuration record or a sample size out of all proportion, a window
// destroyed with its graph still held. Each case runs in strict mode, so a
// scripted answer that no call met fails it.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "tests/unit/fake_capture_filter.h"
#include "tests/unit/fixtures.h"

namespace {

using ::testing::Contains;
using ::testing::Not;

class guards : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    platform.SetStrict(true);
  }
};

enum class Outcome {
  kNothingOpened,  // no entry selected: no open, no message
  kOpenFailed,     // the message, no capture graph
  kOpened,         // opened, set to 640 x 480 and routed
  kOpenedUnformatted,
  kOpenedUnrouted,
};

struct Case {
  const char* name;
  std::string call;  // scripted to succeed without handing anything out
  int occurrence;
  std::string entries;
  Outcome outcome;
};

// A capture card A listed by its description, then a camera B.
void AddDevices(FakePlatform& platform) {
  FakeDevice card = CaptureCard("A");
  card.description = u"Card A";
  platform.AddDevice(card);
  platform.AddDevice(Camera("B"));
}

TEST_F(guards, success_without_a_reference) {
  const Case cases[] = {
      {"device enumerator", "CoCreateInstance(SystemDeviceEnum", 1, "", Outcome::kNothingOpened},
      {"class enumerator", "ICreateDevEnum::CreateClassEnumerator", 1, "", Outcome::kNothingOpened},
      {"first moniker ends the list", "IEnumMoniker::Next(1, fetched)", 1, "", Outcome::kNothingOpened},
      {"second moniker ends the list", "IEnumMoniker::Next(1, fetched)", 2, "Card A", Outcome::kOpened},
      {"property bag leaves the device out", "IMoniker::BindToStorage(A", 1, "B", Outcome::kOpened},
      {"name read into an empty variant ends the list", "IPropertyBag::Read(A, Description)", 1, "",
       Outcome::kNothingOpened},
      {"device enumerator of the binding", "CoCreateInstance(SystemDeviceEnum", 2, "Card A|B",
       Outcome::kOpenFailed},
      {"class enumerator of the binding", "ICreateDevEnum::CreateClassEnumerator", 2, "Card A|B",
       Outcome::kOpenFailed},
      {"moniker of the binding", "IEnumMoniker::Next(1, null)", 1, "Card A|B", Outcome::kOpenFailed},
      {"bound filter", "IMoniker::BindToObject", 1, "Card A|B", Outcome::kOpenFailed},
      {"filter graph", "CoCreateInstance(FilterGraph", 1, "Card A|B", Outcome::kOpenFailed},
      {"media control", "QueryInterface(graph, IMediaControl)", 1, "Card A|B", Outcome::kOpenFailed},
      {"video window", "QueryInterface(graph, IVideoWindow)", 1, "Card A|B", Outcome::kOpenFailed},
      {"media event", "QueryInterface(graph, IMediaEvent)", 1, "Card A|B", Outcome::kOpenFailed},
      {"capture builder", "CoCreateInstance(CaptureGraphBuilder2", 1, "Card A|B", Outcome::kOpenFailed},
      {"grabber filter", "CoCreateInstance(SampleGrabber", 1, "Card A|B", Outcome::kOpenFailed},
      {"sample grabber", "QueryInterface(grabber filter, ISampleGrabber)", 1, "Card A|B",
       Outcome::kOpenFailed},
      {"pin 0", "IBaseFilter::FindPin(capture filter A", 1, "Card A|B", Outcome::kOpenedUnformatted},
      {"stream configuration", "QueryInterface(pin 0 A, IAMStreamConfig)", 1, "Card A|B",
       Outcome::kOpenedUnformatted},
      {"capability", "IAMStreamConfig::GetStreamCaps(0)", 1, "Card A|B", Outcome::kOpenedUnformatted},
      {"connected media type", "ISampleGrabber::GetConnectedMediaType", 1, "Card A|B", Outcome::kOpened},
      {"crossbar", "ICaptureGraphBuilder2::FindInterface(CAPTURE, Interleaved", 1, "Card A|B",
       Outcome::kOpenedUnrouted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform.Reset();
    platform.SetStrict(true);
    AddDevices(platform);
    const auto card = platform.devices[0];
    application->message_boxes.clear();
    platform.SetResult(c.call, kOkWithoutReference, c.occurrence);

    form->Button1->Click();

    EXPECT_EQ(BoxEntries(), c.entries);
    const bool opened = c.outcome != Outcome::kNothingOpened && c.outcome != Outcome::kOpenFailed;
    EXPECT_EQ(form->ComboBox1->ItemIndex, c.outcome == Outcome::kNothingOpened ? -1 : 0);
    EXPECT_EQ(application->message_boxes.size(), c.outcome == Outcome::kOpenFailed ? 1u : 0u);
    EXPECT_EQ(EnabledButtons(), opened ? kStartedButtons : kNoGraphButtons);
    EXPECT_EQ(HeldGraphFields(), opened ? kAllGraphFields : "");
    if (opened) {
      EXPECT_EQ(card->format_set.has_value(), c.outcome != Outcome::kOpenedUnformatted);
      EXPECT_EQ(card->routed.has_value(), c.outcome != Outcome::kOpenedUnrouted);
    }
    EXPECT_THAT(platform.Unconsumed(), ::testing::IsEmpty());
    form->Button7->Click();
  }
  // Found through the interleaved search, even without a crossbar: the video
  // search is not made.
  EXPECT_THAT(platform.Log(), Not(Contains(::testing::HasSubstr("FindInterface(CAPTURE, Video"))));
}

TEST_F(guards, size_query_without_a_size_shows_and_allocates_nothing) {
  platform.AddDevice(Camera("A"));
  form->Button1->Click();
  platform.grabber.sample = std::vector<BYTE>(640 * 480 * 3, 0x40);
  platform.SetResult("ISampleGrabber::GetCurrentBuffer(size query)", kOkWithoutReference, 1);
  const auto revision = form->ImageCal->Picture->Bitmap->Revision();
  platform.ClearLog();
  form->Button5->Click();
  EXPECT_THAT(platform.Log(), ::testing::ElementsAre("ISampleGrabber::GetCurrentBuffer(size query)"));
  EXPECT_EQ(form->ImageCal->Picture->Bitmap->Revision(), revision);
}

// The name variant as the bag fills it: only a BSTR carries a name; any other
// type ends the listing the way an empty name does.
TEST_F(guards, name_that_is_not_a_string_ends_the_listing) {
  FakeDevice numbered = Camera("B");
  numbered.name_type = VT_I4;
  platform.AddDevice(Camera("A"));
  platform.AddDevice(numbered);
  platform.AddDevice(Camera("C"));
  form->Button1->Click();
  EXPECT_EQ(BoxEntries(), "A");
  EXPECT_EQ(form->ComboBox1->ItemIndex, -1);
  EXPECT_EQ(HeldGraphFields(), "");
  EXPECT_TRUE(application->message_boxes.empty());
}

// A failing bind that writes into its output all the same: the window keeps no
// filter, so it neither adds nor releases what it was not given.
TEST_F(guards, failed_bind_output_is_not_kept) {
  FakeDevice unbindable = Camera("A");
  unbindable.binds = false;
  auto* stray = new FakeCaptureFilter(std::make_shared<FakeDevice>(Camera("stray")));
  unbindable.failed_bind_output = static_cast<IBaseFilter*>(stray);
  const auto added = platform.AddDevice(unbindable);
  form->Button1->Click();
  EXPECT_EQ(added->failed_bind_outputs_written, 1);  // the viewer was handed the stray
  EXPECT_THAT(platform.Log(), Contains("IFilterGraph::AddFilter(null, Caputre Filter)"));
  EXPECT_THAT(platform.Log(), Not(Contains("Release(capture filter stray)")));
  EXPECT_EQ(HeldGraphFields(), "");
  ASSERT_EQ(application->message_boxes.size(), 1u);
  stray->ReleaseQuietly();
}

// The configuration record a pin asks room for: up to 1 MiB it gets it, beyond
// that the choice gives up with E_OUTOFMEMORY and the open fails.
TEST_F(guards, configuration_record_beyond_one_mebibyte_fails_the_open) {
  const struct {
    int reported;
    bool opens;
  } cases[] = {{1 << 20, true}, {(1 << 20) + 1, false}, {0x7FFFFFFF, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reported);
    platform.Reset();
    application->message_boxes.clear();
    FakeDevice device = Camera("A");
    device.reported_record_size = c.reported;
    const auto added = platform.AddDevice(device);
    form->Button1->Click();
    EXPECT_EQ(HeldGraphFields(), c.opens ? kAllGraphFields : "");
    EXPECT_EQ(added->format_set.has_value(), c.opens);
    EXPECT_EQ(application->message_boxes.size(), c.opens ? 0u : 1u);
    EXPECT_THAT(platform.LogOf({"IAMStreamConfig::GetStreamCaps"}), ::testing::SizeIs(c.opens ? 1 : 0));
    form->Button7->Click();
  }
}

// Sizes the grabber reports that disagree with the sample it holds: nothing
// is allocated for a size of 0 or less, and a copy that claims more than the
// room it was given is not shown.
TEST_F(guards, sample_sizes_that_disagree_with_the_sample) {
  platform.AddDevice(Camera("A"));
  form->Button1->Click();
  const struct {
    const char* name;
    std::optional<LONG> reported_size;
    LONG copy_overstates;
    std::vector<std::string> calls;
  } cases[] = {
      {"size query reports 0", 0, 0, {"ISampleGrabber::GetCurrentBuffer(size query)"}},
      {"size query reports a negative size", -921600, 0, {"ISampleGrabber::GetCurrentBuffer(size query)"}},
      {"copy claims a byte more than its room",
       std::nullopt,
       1,
       {"ISampleGrabber::GetCurrentBuffer(size query)",
        "ISampleGrabber::GetCurrentBuffer(copy into 921600 bytes)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform.grabber.sample = std::vector<BYTE>(640 * 480 * 3, 0x40);
    platform.grabber.reported_size = c.reported_size;
    platform.grabber.copy_overstates = c.copy_overstates;
    const auto revision = form->ImageCal->Picture->Bitmap->Revision();
    BYTE* buffer = reinterpret_cast<BYTE*>(1);
    LONG size = 1;
    platform.ClearLog();
    EXPECT_FALSE(form->GrabFrame(buffer, size));
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(size, 0);
    form->Button5->Click();
    EXPECT_EQ(form->ImageCal->Picture->Bitmap->Revision(), revision);
    std::vector<std::string> twice = c.calls;
    twice.insert(twice.end(), c.calls.begin(), c.calls.end());
    EXPECT_EQ(platform.Log(), twice);
  }
}

// A window destroyed without being closed (its application goes first): the
// destructor stops and releases the graph it still holds.
TEST_F(guards, window_destroyed_with_a_graph_held_releases_it) {
  platform.AddDevice(Camera("A"));
  {
    FakeApplication other;
    TForm1* window = nullptr;
    other.CreateForm(window);
    window->Button1->Click();
    ASSERT_NE(window->Graph, nullptr);
    platform.ClearLog();
  }
  Application = application;  // the fixture's, which the other one displaced
  EXPECT_THAT(platform.Log(), Contains("IMediaControl::StopWhenReady()"));
  EXPECT_THAT(platform.Log(), Contains("IVideoWindow::put_Owner(0)"));
  EXPECT_THAT(platform.Log(), Contains("Release(graph)"));
  EXPECT_THAT(platform.Log(), Contains("Release(sample grabber)"));
  // The fixture checks that nothing of that graph is left alive.
}

}  // namespace
