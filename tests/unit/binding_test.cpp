// BindDevice: enumerates afresh, counts every moniker to the position and binds
// that device's capture filter.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "capture/device_binding.h"
#include "tests/unit/fake_object.h"
#include "tests/unit/fixtures.h"

namespace {

using binding = PlatformTest;
using ::testing::ElementsAre;

// The label of the filter BindDevice gave, "" for none.
std::string Bind(int position) {
  // BindDevice sets the output on every path; a value left over is never a filter.
  IBaseFilter* const left_over = reinterpret_cast<IBaseFilter*>(alignof(IBaseFilter));
  IBaseFilter* filter = left_over;
  BindDevice(CLSID_VideoInputDeviceCategory, position, &filter);
  // The marker is an address that is only compared, never dereferenced. The text returned here
  // equals no expected label in these tests, so an output left untouched cannot pass for "no
  // filter".
  if (filter == left_over) return "output not set";
  if (filter == nullptr) return "";
  // The label is read while the reference BindDevice handed over is still held; after the Release
  // the filter may be gone.
  std::string label = LabelOf(filter);
  filter->Release();
  return label;
}

long NextCalls() { return static_cast<long>(Platform().LogOf({"IEnumMoniker::Next"}).size()); }

TEST_F(binding, walks_to_the_position_counting_every_moniker) {
  // Position 2 takes three Next calls and binds the third moniker. Position 5 on three devices
  // takes six: the last three find nothing, yet the walk goes on, because S_FALSE does not end it.
  // A negative position makes no Next call at all.
  const struct {
    const char* name;
    int position;
    const char* bound;
    long next_calls;
  } cases[] = {
      {"first", 0, "capture filter A", 1},
      {"third", 2, "capture filter C", 3},
      {"at the end of the list", 3, "", 4},
      {"beyond the end: the walk goes on after S_FALSE", 5, "", 6},
      {"negative", -1, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Devices and log start empty in each case; without this, the second case would walk over six
    // devices and its counts would be wrong.
    platform.Reset();
    platform.AddDevice(Camera("A"));
    platform.AddDevice(Camera("B"));
    platform.AddDevice(Camera("C"));
    EXPECT_EQ(Bind(c.position), c.bound);
    EXPECT_EQ(NextCalls(), c.next_calls);
  }
}

TEST_F(binding, third_device_calls_and_releases) {
  platform.AddDevice(Camera("A"));
  platform.AddDevice(Camera("B"));
  platform.AddDevice(Camera("C"));
  IBaseFilter* filter = nullptr;
  BindDevice(CLSID_VideoInputDeviceCategory, 2, &filter);
  ASSERT_NE(filter, nullptr);
  filter->Release();
  // Each moniker is released before the next one is fetched, and the one at the position only
  // after its bind. The filter comes last because the test itself releases it.
  EXPECT_THAT(
      platform.Log(),
      ElementsAre("CoCreateInstance(SystemDeviceEnum, ICreateDevEnum)",
                  "ICreateDevEnum::CreateClassEnumerator(VideoInputDeviceCategory, 0)",
                  "IEnumMoniker::Next(1, null)", "Release(moniker A)", "IEnumMoniker::Next(1, null)",
                  "Release(moniker B)", "IEnumMoniker::Next(1, null)",
                  "IMoniker::BindToObject(C, IBaseFilter)", "Release(moniker C)", "Release(class enumerator)",
                  "Release(device enumerator)", "Release(capture filter C)"));
}

TEST_F(binding, failures_give_no_filter) {
  const struct {
    const char* name;
    std::string call;
    HRESULT result;
    int occurrence;
  } cases[] = {
      {"device enumerator not created", "CoCreateInstance(SystemDeviceEnum", E_FAIL, 0},
      {"class enumerator not created", "ICreateDevEnum::CreateClassEnumerator", E_FAIL, 0},
      {"next fails during the walk", "IEnumMoniker::Next", E_FAIL, 2},
      {"bind fails", "IMoniker::BindToObject", VFW_E_CANNOT_CONNECT, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform.Reset();
    platform.AddDevice(Camera("A"));
    platform.AddDevice(Camera("B"));
    platform.SetResult(c.call, c.result, c.occurrence);
    // Position 1 needs two Next calls, so the failure scripted for occurrence 2 strikes the very
    // call that would fetch B. An empty label also shows that the output was set to null on each
    // of these paths.
    EXPECT_EQ(Bind(1), "");
  }
}

TEST_F(binding, failing_next_ends_the_walk_at_once) {
  platform.AddDevice(Camera("A"));
  platform.AddDevice(Camera("B"));
  platform.AddDevice(Camera("C"));
  platform.SetResult("IEnumMoniker::Next", E_FAIL, 2);
  EXPECT_EQ(Bind(2), "");
  // An error ends the walk where S_FALSE does not: the third Next for position 2 is never made,
  // and A, already passed, is not bound instead.
  EXPECT_EQ(NextCalls(), 2);
  EXPECT_TRUE(platform.LogOf({"IMoniker::BindToObject"}).empty());
}

TEST_F(binding, empty_category_gives_no_filter) { EXPECT_EQ(Bind(0), ""); }

TEST_F(binding, device_that_cannot_be_opened_gives_no_filter) {
  FakeDevice busy = Camera("A");
  busy.binds = false;
  platform.AddDevice(busy);
  EXPECT_EQ(Bind(0), "");
}

TEST_F(binding, positions_count_devices_the_listing_left_out) {
  FakeDevice unnamed = Camera("A");
  // A device without a friendly name still takes position 0, so B stays at 1. If the walk skipped
  // it, Bind(0) would give B.
  unnamed.friendly_name.reset();
  platform.AddDevice(unnamed);
  platform.AddDevice(Camera("B"));
  platform.AddDevice(Camera("C"));
  EXPECT_EQ(Bind(0), "capture filter A");
  EXPECT_EQ(Bind(1), "capture filter B");
}

TEST_F(binding, every_call_enumerates_afresh) {
  platform.AddDevice(Camera("A"));
  EXPECT_EQ(Bind(0), "capture filter A");
  // The list changes between two calls without a reset. An enumeration kept from the first call
  // would still give A here.
  platform.devices.insert(platform.devices.begin(), std::make_shared<FakeDevice>(Camera("Plugged")));
  EXPECT_EQ(Bind(0), "capture filter Plugged");
  platform.devices.erase(platform.devices.begin());
  EXPECT_EQ(Bind(0), "capture filter A");
}

}  // namespace
