// SetCaptureFormat: the first FORMAT_VideoInfo capability of exactly the asked
// size is set; the result is that of the last capability query.
#include <gmock/gmock.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/unit/fake_capture_filter.h"
#include "tests/unit/fixtures.h"

namespace {

using capture_format = WindowTest;
using ::testing::ElementsAre;

// A success code that is neither S_OK nor S_FALSE, so a result passed on from a call can be told
// from a fixed S_OK.
constexpr HRESULT kOtherSuccess = 2;

// The size is the one asked for, so only the query result can keep this capability from matching.
// Given a success code such as kOtherSuccess, it does match.
FakeCapability Failing(HRESULT result) {
  FakeCapability capability = Capability(640, 480);
  capability.query_result = result;
  return capability;
}

// Subtype and size fit the request here as well; only the reported length of the format block
// varies, so a refusal must come from the length check.
FakeCapability WithFormatSize(int bytes) {
  FakeCapability capability = Capability(640, 480);
  capability.format_size = bytes;
  return capability;
}

// Runs SetCaptureFormat(640, 480) on the device's capture filter.
HRESULT SetFormatOf(TForm1& form, const std::shared_ptr<FakeDevice>& device) {
  // The form borrows the filter for one call. The field is cleared before the reference is given
  // up, so the form is not left pointing at a filter it does not own. ReleaseQuietly leaves no
  // entry in the log, which lets tests compare the log exactly.
  auto* filter = new FakeCaptureFilter(device);
  form.CaptureFilter = filter;
  const HRESULT hr = form.SetCaptureFormat(640, 480);
  form.CaptureFilter = nullptr;
  filter->ReleaseQuietly();
  return hr;
}

// "subtype width x height" of what was set, "" for nothing.
std::string FormatSet(const FakeDevice& device) {
  // Nothing is recorded when SetFormat was not called or when it failed, and both read as "".
  if (!device.format_set) return "";
  return GuidName(device.format_set->subtype) + " " + std::to_string(device.format_set->width) + "x" +
         std::to_string(device.format_set->height);
}

TEST_F(capture_format, matching_and_result) {
  // The search stops at the first match, and the last query made gives the result. With 320x240
  // followed by a failing query, both are made and E_FAIL comes back. With 640x480 first, the
  // failing one behind it is never asked, so the count is 1 and the result S_OK. A height of -480
  // is not 480, so a top-down format is passed over.
  const struct {
    const char* name;
    std::vector<FakeCapability> capabilities;
    std::string set;
    HRESULT result;
    long queries;
  } cases[] = {
      {"single match", {Capability(640, 480)}, "RGB24 640x480", S_OK, 1},
      {"lowest index wins among subtypes",
       {Capability(320, 240), Capability(640, 480, MEDIASUBTYPE_YUY2),
        Capability(640, 480, MEDIASUBTYPE_RGB24)},
       "YUY2 640x480",
       S_OK,
       2},
      {"top-down never matches", {Capability(640, -480), Capability(320, 240)}, "", S_OK, 2},
      {"VideoInfo2 never matches",
       {Capability(640, 480, MEDIASUBTYPE_RGB24, FORMAT_VideoInfo2)},
       "",
       S_OK,
       1},
      {"sizes compared exactly",
       {Capability(641, 480), Capability(640, 481), Capability(480, 640)},
       "",
       S_OK,
       3},
      {"no capabilities", {}, "", S_OK, 0},
      {"failing last query without a match is returned",
       {Capability(320, 240), Failing(E_FAIL)},
       "",
       E_FAIL,
       2},
      {"failing query before the match has no effect",
       {Failing(E_FAIL), Capability(640, 480)},
       "RGB24 640x480",
       S_OK,
       2},
      {"failing query after the match is never made",
       {Capability(640, 480), Failing(E_FAIL)},
       "RGB24 640x480",
       S_OK,
       1},
      {"result of the matching query is returned",
       {Failing(kOtherSuccess), Capability(640, 480)},
       "RGB24 640x480",
       kOtherSuccess,
       1},
      {"last query's success code is returned", {Capability(320, 240), Capability(1280, 720)}, "", S_OK, 2},
      {"absent format block is no match", {WithFormatSize(kNoFormatBlock)}, "", S_OK, 1},
      {"format block shorter than its header is no match",
       {WithFormatSize(sizeof(VIDEOINFOHEADER) - 1), WithFormatSize(48), WithFormatSize(0)},
       "",
       S_OK,
       3},
      {"format block longer than its header matches",
       {WithFormatSize(sizeof(VIDEOINFOHEADER) + 1024)},
       "RGB24 640x480",
       S_OK,
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform.Reset();
    FakeDevice design = Camera("A");
    design.capabilities = c.capabilities;
    // The test keeps the shared device that the filter writes to, so the format set can still be
    // read after the filter has been released.
    const auto device = platform.AddDevice(design);

    EXPECT_EQ(SetFormatOf(*form, device), c.result);
    EXPECT_EQ(FormatSet(*device), c.set);
    EXPECT_EQ(static_cast<long>(platform.LogOf({"IAMStreamConfig::GetStreamCaps"}).size()), c.queries);
  }
}

TEST_F(capture_format, calls_and_releases) {
  FakeDevice design = Camera("A");
  design.capabilities = {Capability(320, 240), Capability(640, 480)};
  platform.AddDevice(design);
  EXPECT_EQ(SetFormatOf(*form, platform.devices[0]), S_OK);
  // The match at index 1 is set straight after its query. The pin and the stream configuration are
  // both held until SetFormat has been called, then released in the order they were obtained.
  EXPECT_THAT(
      platform.Log(),
      ElementsAre("IBaseFilter::FindPin(capture filter A, 0)", "QueryInterface(pin 0 A, IAMStreamConfig)",
                  "IAMStreamConfig::GetNumberOfCapabilities()", "IAMStreamConfig::GetStreamCaps(0)",
                  "IAMStreamConfig::GetStreamCaps(1)", "IAMStreamConfig::SetFormat(VideoInfo 640x480 RGB24)",
                  "Release(pin 0 A)", "Release(stream config A)"));
}

TEST_F(capture_format, pin_and_configuration_failures) {
  const struct {
    const char* name;
    bool has_pin0;
    bool has_stream_config;
    std::string call;  // scripted
    HRESULT scripted;
    HRESULT result;
    // Exactly what had been obtained before the failure must be released: nothing without a pin,
    // the pin alone without a configuration, both once the count query fails. A success code that
    // comes with no pin or no configuration must also end the work, and that code is returned
    // unchanged.
    std::vector<std::string> releases;
  } cases[] = {
      {"no pin 0", false, true, "", S_OK, VFW_E_NOT_FOUND, {}},
      {"pin lookup fails", true, true, "IBaseFilter::FindPin", E_FAIL, E_FAIL, {}},
      {"lookup succeeds without a pin", false, true, "IBaseFilter::FindPin", S_OK, S_OK, {}},
      {"no stream configuration", true, false, "", S_OK, E_NOINTERFACE, {"Release(pin 0 A)"}},
      {"configuration query succeeds without one",
       true,
       false,
       "QueryInterface(pin 0 A, IAMStreamConfig)",
       S_FALSE,
       S_FALSE,
       {"Release(pin 0 A)"}},
      {"capability count fails",
       true,
       true,
       "IAMStreamConfig::GetNumberOfCapabilities",
       E_FAIL,
       E_FAIL,
       {"Release(pin 0 A)", "Release(stream config A)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform.Reset();
    FakeDevice design = Camera("A");
    design.has_pin0 = c.has_pin0;
    design.has_stream_config = c.has_stream_config;
    const auto device = platform.AddDevice(design);
    // An empty call leaves the fake to answer from has_pin0 and has_stream_config alone. A
    // scripted result replaces that answer, as when FindPin returns S_OK although there is no pin.
    if (!c.call.empty()) platform.SetResult(c.call, c.scripted);

    EXPECT_EQ(SetFormatOf(*form, device), c.result);
    EXPECT_EQ(platform.LogOf({"Release("}), c.releases);
    // Every case stops before the first capability is read.
    EXPECT_TRUE(platform.LogOf({"IAMStreamConfig::GetStreamCaps"}).empty());
  }
}

TEST_F(capture_format, no_capabilities_returns_the_count_query_result) {
  FakeDevice design = Camera("A");
  design.capabilities.clear();
  const auto device = platform.AddDevice(design);
  // With no capability to query, nothing replaces the result of the count query, so its code comes
  // through to the caller.
  platform.SetResult("IAMStreamConfig::GetNumberOfCapabilities", kOtherSuccess);
  EXPECT_EQ(SetFormatOf(*form, device), kOtherSuccess);
}

TEST_F(capture_format, failing_set_format_is_not_reported) {
  const auto device = platform.AddDevice(Camera("A"));
  platform.SetResult("IAMStreamConfig::SetFormat", E_FAIL);
  // The S_OK is that of the capability query; the E_FAIL from SetFormat is dropped. A caller
  // therefore cannot take S_OK as proof that the format is in force.
  EXPECT_EQ(SetFormatOf(*form, device), S_OK);
  EXPECT_EQ(FormatSet(*device), "");
  EXPECT_THAT(platform.LogOf({"IAMStreamConfig::SetFormat"}),
              ElementsAre("IAMStreamConfig::SetFormat(VideoInfo 640x480 RGB24)"));
}

TEST_F(capture_format, every_capability_record_is_freed_whole) {
  FakeDevice design = Camera("A");
  // Both records carry an interface pointer, one in a capability that is passed over and one in
  // the match. Freeing only the memory of a record would leave its interface unreleased, so two
  // releases are expected, one for each.
  FakeCapability owning_other = Capability(320, 240);
  owning_other.with_interface = true;
  FakeCapability owning_match = Capability(640, 480);
  owning_match.with_interface = true;
  design.capabilities = {owning_other, owning_match};
  const auto device = platform.AddDevice(design);
  EXPECT_EQ(SetFormatOf(*form, device), S_OK);
  EXPECT_EQ(platform.LogOf({"Release(capability interface)"}).size(), 2u);
}

TEST_F(capture_format, larger_configuration_structure_gets_room_for_all_of_it) {
  // The fake writes exactly the size it reports: a smaller record shows under the sanitizer.
  for (int reported : {128, 129, 256, 4096}) {
    SCOPED_TRACE(reported);
    platform.Reset();
    FakeDevice design = Camera("A");
    design.reported_record_size = reported;
    design.capabilities = {Capability(320, 240), Capability(640, 480)};
    const auto device = platform.AddDevice(design);
    EXPECT_EQ(SetFormatOf(*form, device), S_OK);
    EXPECT_EQ(FormatSet(*device), "RGB24 640x480");
  }
}

}  // namespace
