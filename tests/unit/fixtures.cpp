/*
 * Resets the shared fake platform before each test and compares the number of live COM objects
 * before and after, so a leak is reported by the test that caused it. The window fixture adds a
 * form created through a fake application, and closes and destroys it before the base check runs,
 * because an open graph would still count as alive. The text helpers flatten the window's state
 * into one comparable line. The device builders return plain values that a test may change before
 * adding them to the platform.
 */
#include "tests/unit/fixtures.h"

#include "platform/com_object.h"
#include "tests/window/enabled_buttons.h"

void PlatformTest::SetUp() {
  platform.Reset();
  live_at_start_ = LiveComObjects();
}

void PlatformTest::TearDown() {
  EXPECT_EQ(LiveComObjects(), live_at_start_) << "fake objects left alive by this test";
  EXPECT_TRUE(platform.Misuse().empty()) << ::testing::PrintToString(platform.Misuse());
  if (platform.Strict()) {
    EXPECT_TRUE(platform.Unconsumed().empty()) << ::testing::PrintToString(platform.Unconsumed());
  }
}

void WindowTest::SetUp() {
  PlatformTest::SetUp();
  owned_application_ = std::make_unique<FakeApplication>();
  application = owned_application_.get();
  application->CreateForm(Form1);
  form = Form1;
}

void WindowTest::TearDown() {
  // A test may have closed the window itself, and closed_ then keeps the close from running twice.
  // Closing must come before the application is destroyed, and both before the base class counts
  // objects.
  if (!closed_) CloseWindow();
  owned_application_.reset();
  Form1 = nullptr;
  PlatformTest::TearDown();
}

void WindowTest::CloseWindow() {
  form->Close();
  closed_ = true;
}

std::string WindowTest::EnabledButtons() const { return ::EnabledButtons(*form); }

std::string WindowTest::HeldGraphFields() const {
  const std::pair<const void*, const char*> fields[] = {
      {form->Graph, "Graph"},
      {form->CaptureBuilder, "CaptureBuilder"},
      {form->CaptureFilter, "CaptureFilter"},
      {form->MediaEvent, "MediaEvent"},
      {form->GrabberFilter, "GrabberFilter"},
      {form->SampleGrabber, "SampleGrabber"},
      {form->MediaControl, "MediaControl"},
      {form->VideoWindow, "VideoWindow"},
  };
  std::string held;
  for (const auto& [field, name] : fields) {
    if (field == nullptr) continue;
    if (!held.empty()) held += ' ';
    held += name;
  }
  return held;
}

std::string WindowTest::BoxEntries() const {
  std::string entries;
  const TStrings& items = *form->ComboBox1->Items;
  for (int i = 0; i < items.Count(); ++i) {
    if (i > 0) entries += '|';
    entries += items[i];
  }
  return entries;
}

// Each byte becomes one UTF-16 unit, so the result is right for ASCII text only.
std::u16string Wide(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

FakeCapability Capability(LONG width, LONG height, GUID subtype, GUID format_type) {
  FakeCapability capability;
  capability.width = width;
  capability.height = height;
  capability.subtype = subtype;
  capability.format_type = format_type;
  return capability;
}

FakeDevice Camera(std::string label) {
  FakeDevice device;
  // Read the label here, before the next line moves it away.
  device.friendly_name = Wide(label);
  device.label = std::move(label);
  device.capabilities = {Capability(640, 480)};
  return device;
}

FakeDevice CaptureCard(std::string label) {
  FakeDevice device = Camera(std::move(label));
  device.crossbar.reach = CrossbarReach::kInterleaved;
  device.crossbar.inputs = {{PhysConn_Video_Tuner}, {PhysConn_Video_Composite}, {PhysConn_Video_SVideo}};
  device.crossbar.outputs = {{PhysConn_Video_VideoDecoder}};
  return device;
}
