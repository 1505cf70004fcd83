// EnumerateDevices: the device box lists the devices' names in the enumerator's
// order, "Description" before "FriendlyName", and selects the first.
#include <gmock/gmock.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/unit/fixtures.h"

namespace {

using enumeration = WindowTest;
using ::testing::ElementsAre;

// Overrides both names of a standard camera. A missing value makes the property read fail, whereas
// an empty string reads successfully as an empty name; the listing treats the two differently.
FakeDevice Named(std::string label, std::optional<std::u16string> description,
                 std::optional<std::u16string> friendly_name) {
  FakeDevice device = Camera(std::move(label));
  device.description = std::move(description);
  device.friendly_name = std::move(friendly_name);
  return device;
}

// The property bag opens but both reads fail, so the listing gets as far as asking for the names.
FakeDevice Unreadable(std::string label) { return Named(std::move(label), std::nullopt, std::nullopt); }

// Binding to storage fails here, so neither name is ever asked for, even though the device has
// them.
FakeDevice WithoutPropertyBag(std::string label) {
  FakeDevice device = Camera(std::move(label));
  device.property_bag_opens = false;
  return device;
}

// With an ASCII unit the count is also the length in bytes, which lets the cases sit exactly on
// either side of the 100 byte limit.
std::u16string Repeat(char16_t unit, std::size_t count) { return std::u16string(count, unit); }

// A result to script for one call. The occurrence picks which of several equal calls gets it: 3 on
// IEnumMoniker::Next lets two devices through and fails the third fetch. The cases that pass 0
// script a call that the listing makes once.
struct ScriptedResult {
  std::string call;
  HRESULT result;
  int occurrence;
};

// A device without a readable name is skipped, but an empty or overlong name ends the whole
// listing and leaves nothing selected. Compare the outcomes for A, B, C: if B has 101 bytes the
// box holds "A" with index -1, while a third Next that fails gives "A|B" with index 0. An empty
// description counts as a name, so the friendly name is not tried after it.
TEST_F(enumeration, listing_rules) {
  const struct {
    const char* name;
    std::vector<FakeDevice> devices;
    std::vector<ScriptedResult> results;
    std::string entries;
    int selected;
  } cases[] = {
      {"no device", {}, {}, "", -1},
      {"three named devices in order", {Camera("A"), Camera("B"), Camera("C")}, {}, "A|B|C", 0},
      {"description before friendly name",
       {Named("A", u"Description A", u"Friendly A"), Named("B", std::nullopt, u"Friendly B")},
       {},
       "Description A|Friendly B",
       0},
      {"unreadable description falls back to the friendly name",
       {Named("A", u"Description A", u"Friendly A")},
       {{"IPropertyBag::Read(A, Description)", E_FAIL, 0}},
       "Friendly A",
       0},
      {"device without a name left out", {Camera("A"), Unreadable("B"), Camera("C")}, {}, "A|C", 0},
      {"device whose property bag fails left out",
       {Camera("A"), WithoutPropertyBag("B"), Camera("C")},
       {},
       "A|C",
       0},
      {"only unnamed devices", {Unreadable("A"), WithoutPropertyBag("B")}, {}, "", -1},
      {"name of exactly 100 bytes listed whole",
       {Named("A", std::nullopt, Repeat(u'n', 100)), Camera("B")},
       {},
       std::string(100, 'n') + "|B",
       0},
      {"name of 101 bytes ends the listing, nothing selected",
       {Camera("A"), Named("B", std::nullopt, Repeat(u'n', 101)), Camera("C")},
       {},
       "A",
       -1},
      {"first name too long leaves the box empty",
       {Named("A", Repeat(u'n', 4000), std::nullopt), Camera("B")},
       {},
       "",
       -1},
      {"empty friendly name ends the listing, unlike a missing one",
       {Camera("A"), Named("B", std::nullopt, u""), Camera("C")},
       {},
       "A",
       -1},
      {"empty description ends the listing although a friendly name exists",
       {Camera("A"), Named("B", u"", u"Friendly B"), Camera("C")},
       {},
       "A",
       -1},
      {"name up to its first null character",
       {Named("A", std::nullopt, std::u16string(u"Cam\0era", 7))},
       {},
       "Cam",
       0},
      {"name that begins with a null character is empty",
       {Camera("A"), Named("B", std::nullopt, std::u16string(u"\0B", 2))},
       {},
       "A",
       -1},
      {"non-ascii name",
       {Named("A", std::nullopt, u"카메라 é")},
       {},
       "\xEC\xB9\xB4\xEB\xA9\x94\xEB\x9D\xBC \xC3\xA9",
       0},
      {"unpaired surrogate replaced",
       {Named("A", std::nullopt, std::u16string{u'x', 0xD800, u'y'})},
       {},
       "x\xEF\xBF\xBDy",
       0},
      {"next failing mid-list keeps the devices before it",
       {Camera("A"), Camera("B"), Camera("C")},
       {{"IEnumMoniker::Next", E_FAIL, 3}},
       "A|B",
       0},
      {"next failing first", {Camera("A")}, {{"IEnumMoniker::Next", E_FAIL, 1}}, "", -1},
      {"device enumerator not created",
       {Camera("A")},
       {{"CoCreateInstance(SystemDeviceEnum", E_FAIL, 0}},
       "",
       -1},
      {"class enumerator not created",
       {Camera("A")},
       {{"ICreateDevEnum::CreateClassEnumerator", E_FAIL, 0}},
       "",
       -1},
  };
  // The platform is reset for each case but the form is not, so the box still holds what the
  // previous case listed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform.Reset();
    for (const FakeDevice& device : c.devices) platform.AddDevice(device);
    for (const ScriptedResult& r : c.results) platform.SetResult(r.call, r.result, r.occurrence);
    // A stale, selected entry. It shows that the box is emptied even when the enumerator cannot be
    // created, and that an expected index of -1 is the result of the call and not the starting
    // state.
    form->ComboBox1->Items->Add("left over");
    form->ComboBox1->ItemIndex = 0;

    form->EnumerateDevices();

    // The entries are compared as one string joined with "|", which checks their number and order
    // together.
    EXPECT_EQ(BoxEntries(), c.entries);
    EXPECT_EQ(form->ComboBox1->ItemIndex, c.selected);
  }
}

// The three devices take the three ways through the loop. A fails on Description and is asked for
// FriendlyName, B has no property bag and is not read, and C answers with its description, so its
// friendly name is not requested. Each moniker is released before the next fetch. The fourth fetch
// finds nothing and ends the loop, after which the enumerators go in reverse order of creation.
TEST_F(enumeration, calls_and_releases_for_each_device) {
  platform.AddDevice(Named("A", std::nullopt, u"A"));
  platform.AddDevice(WithoutPropertyBag("B"));
  platform.AddDevice(Named("C", u"C", std::nullopt));
  form->EnumerateDevices();
  EXPECT_THAT(platform.Log(),
              ElementsAre("CoCreateInstance(SystemDeviceEnum, ICreateDevEnum)",
                          "ICreateDevEnum::CreateClassEnumerator(VideoInputDeviceCategory, 0)",
                          "IEnumMoniker::Next(1, fetched)", "IMoniker::BindToStorage(A, IPropertyBag)",
                          "IPropertyBag::Read(A, Description)", "IPropertyBag::Read(A, FriendlyName)",
                          "Release(property bag A)", "Release(moniker A)",  //
                          "IEnumMoniker::Next(1, fetched)", "IMoniker::BindToStorage(B, IPropertyBag)",
                          "Release(moniker B)",  //
                          "IEnumMoniker::Next(1, fetched)", "IMoniker::BindToStorage(C, IPropertyBag)",
                          "IPropertyBag::Read(C, Description)", "Release(property bag C)",
                          "Release(moniker C)", "IEnumMoniker::Next(1, fetched)", "Release(class enumerator)",
                          "Release(device enumerator)"));
}

// An overlong name leaves the loop early. There is no second Next, so B is never fetched, yet the
// property bag, the moniker and both enumerators are still released in the usual order.
TEST_F(enumeration, name_too_long_ends_the_listing_with_everything_released) {
  platform.AddDevice(Named("A", std::nullopt, Repeat(u'n', 101)));
  platform.AddDevice(Camera("B"));
  form->EnumerateDevices();
  EXPECT_THAT(platform.Log(),
              ElementsAre("CoCreateInstance(SystemDeviceEnum, ICreateDevEnum)",
                          "ICreateDevEnum::CreateClassEnumerator(VideoInputDeviceCategory, 0)",
                          "IEnumMoniker::Next(1, fetched)", "IMoniker::BindToStorage(A, IPropertyBag)",
                          "IPropertyBag::Read(A, Description)", "IPropertyBag::Read(A, FriendlyName)",
                          "Release(property bag A)", "Release(moniker A)", "Release(class enumerator)",
                          "Release(device enumerator)"));
}

// Listing again must replace the entries and not append to them, which would give "A|B|A|B".
TEST_F(enumeration, second_listing_gives_the_same_entries_once_and_selects_the_first) {
  platform.AddDevice(Camera("A"));
  platform.AddDevice(Camera("B"));
  form->EnumerateDevices();
  // Moved off the first entry, so that index 0 at the end can only come from the second listing.
  form->ComboBox1->ItemIndex = 1;  // the user's choice
  form->EnumerateDevices();
  EXPECT_EQ(BoxEntries(), "A|B");
  EXPECT_EQ(form->ComboBox1->ItemIndex, 0);
}

// For an empty category CreateClassEnumerator returns S_FALSE, a success code, together with a
// null enumerator. A check for failure alone would go on to call Next through that null pointer.
// No class enumerator exists, so only the device enumerator is released.
TEST_F(enumeration, empty_category_makes_no_further_call) {
  form->EnumerateDevices();
  EXPECT_THAT(platform.Log(),
              ElementsAre("CoCreateInstance(SystemDeviceEnum, ICreateDevEnum)",
                          "ICreateDevEnum::CreateClassEnumerator(VideoInputDeviceCategory, 0)",
                          "Release(device enumerator)"));
  EXPECT_EQ(BoxEntries(), "");
  EXPECT_EQ(form->ComboBox1->ItemIndex, -1);
}

}  // namespace
