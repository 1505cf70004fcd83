// The GStreamer backend's device listing on the virtual devices: the system
// device enumerator, its moniker list, and each moniker's property bag.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "backends/gstreamer/base/gst_headers.h"
#include "platform/com_ptr.h"
#include "platform/dshow.h"
#include "tests/gst/backend_checks.h"
#include "tests/gst/test_provider.h"

namespace {

using gst = gst_test::LiveBackendTest;

std::u16string ReadText(IPropertyBag* bag, const char16_t* name, HRESULT& hr) {
  VARIANT value;
  VariantInit(&value);
  hr = bag->Read(name, &value, nullptr);
  std::u16string text;
  if (hr == S_OK && value.vt == VT_BSTR) text.assign(value.bstrVal, SysStringLen(value.bstrVal));
  VariantClear(&value);
  return text;
}

std::vector<std::u16string> ListedNames() {
  std::vector<std::u16string> names;
  for (const ComPtr<IMoniker>& moniker : gst_test::ListedMonikers()) {
    ComPtr<IPropertyBag> bag;
    HRESULT hr = moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.PutVoid());
    names.push_back(hr == S_OK ? ReadText(bag.Get(), u"FriendlyName", hr) : u"?");
  }
  return names;
}

// A desktop's media service as GStreamer sees it: a provider that offers the
// virtual camera again under its own name and, once it has seen the camera
// (from its Nth probe on), hides the provider whose device it repeats.
std::atomic<int> desktop_sees_camera_from_probe{0};  // 0: the service is not running
std::atomic<int> desktop_probes{0};

std::vector<gst_test::TestDevice> DesktopProbe(GstDeviceProvider* provider) {
  const int from = desktop_sees_camera_from_probe.load();
  if (from == 0 || ++desktop_probes < from) return {};
  gst_device_provider_hide_provider(provider, "virtualcamdeviceprovider");
  return {{"Desktop Camera", "video/x-raw", ""}};
}

TEST_F(gst, graph_lists_the_devices_with_their_names) {
  Devices("camera,hangul,nameless,longname");
  // Only these four: the machine's own cameras are not listed in a test.
  std::vector<ComPtr<IMoniker>> monikers = gst_test::ListedMonikers();
  ASSERT_EQ(monikers.size(), 4u);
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
    EXPECT_EQ(monikers[i]->BindToObject(nullptr, nullptr, IID_IPropertyBag, wrong.PutVoid()), E_NOINTERFACE);
    EXPECT_FALSE(wrong);
  }
}

TEST_F(gst, graph_empty_or_other_category_answers_no_enumerator) {
  ComPtr<ICreateDevEnum> devices =
      gst_test::Create<ICreateDevEnum>(CLSID_SystemDeviceEnum, IID_ICreateDevEnum);
  ASSERT_TRUE(devices);
  ComPtr<IEnumMoniker> list;
  EXPECT_EQ(devices->CreateClassEnumerator(CLSID_FilterGraph, list.Put(), 0), S_FALSE);
  EXPECT_FALSE(list);
  Devices("");
  EXPECT_TRUE(gst_test::ListedMonikers().empty());
  Devices("camera");
  ASSERT_EQ(devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, list.Put(), 0), S_OK);
  // Next hands out what there is and says when the list ran out.
  ComPtr<IMoniker> monikers[64];
  ULONG fetched = 99;
  IMoniker* raw[64] = {};
  EXPECT_EQ(list->Next(64, raw, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 1u);
  for (ULONG i = 0; i < fetched; ++i) monikers[i] = ComPtr<IMoniker>::Adopt(raw[i]);
  EXPECT_EQ(list->Next(1, raw, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
}

// A device that two providers offer is listed once, also when the provider
// that repeats it starts hiding the other in the middle of a listing (a
// desktop's media service that finds the camera while the viewer lists).
TEST_F(gst, graph_lists_a_device_two_providers_offer_once) {
  ASSERT_TRUE(gst_test::RegisterTestProvider("desktoptestprovider", GST_RANK_PRIMARY, DesktopProbe));
  Devices("camera");
  struct Case {
    int sees_camera_from_probe;
    std::vector<std::vector<std::u16string>> listings;
  };
  const Case cases[] = {
      {1, {{u"Desktop Camera"}, {u"Desktop Camera"}}},
      {2, {{u"Virtual Camera"}, {u"Desktop Camera"}, {u"Desktop Camera"}}},
      {3, {{u"Virtual Camera"}, {u"Virtual Camera"}, {u"Desktop Camera"}}},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE("the service sees the camera from probe " + std::to_string(each.sees_camera_from_probe));
    desktop_probes = 0;
    desktop_sees_camera_from_probe = each.sees_camera_from_probe;
    for (const std::vector<std::u16string>& expected : each.listings) EXPECT_EQ(ListedNames(), expected);
    desktop_sees_camera_from_probe = 0;
    GstDeviceProvider* desktop = gst_device_provider_factory_get_by_name("desktoptestprovider");
    gst_device_provider_unhide_provider(desktop, "virtualcamdeviceprovider");
    gst_object_unref(desktop);
  }
  EXPECT_EQ(ListedNames(), std::vector<std::u16string>{u"Virtual Camera"});
}

// The providers a desktop may have installed, as test providers of the same
// names: V4L2 with a webcam, a capture card and the raw node of a
// media-controller camera; libcamera, which hides V4L2 but offers only that
// camera whole and the webcam again; PipeWire, which hides both and, while it
// runs, offers the webcam and (with libcamera) the camera, naming what each
// stands for.
struct Installed {
  std::atomic<bool> v4l2{false};
  std::atomic<bool> libcamera{false};
  std::atomic<bool> pipewire_running{false};
} installed;

void HideWhile(bool hiding, GstDeviceProvider* provider, const char* hidden) {
  if (hiding) {
    gst_device_provider_hide_provider(provider, hidden);
  } else {
    gst_device_provider_unhide_provider(provider, hidden);
  }
}

std::vector<gst_test::TestDevice> V4l2Probe(GstDeviceProvider*) {
  if (!installed.v4l2) return {};
  return {{"Webcam (V4L2)", "video/x-raw",
           "props,device.api=v4l2,device.path=/dev/"
           "video0,device.vendor.id=(string)046d,device.product.id=(string)0825"},
          {"Capture Card (V4L2)", "video/x-raw", "props,device.api=v4l2,device.path=/dev/video1"},
          // Capture, streaming, extended pixel formats and I/O through the media controller.
          {"Raw Capture 0 (V4L2)", "video/x-raw",
           "props,device.api=v4l2,device.path=/dev/video2,v4l2.device.device_caps=(uint)0x24200001"}};
}

std::vector<gst_test::TestDevice> LibcameraProbe(GstDeviceProvider* provider) {
  HideWhile(installed.libcamera, provider, "v4l2deviceprovider");
  if (!installed.libcamera) return {};
  return {{"platform/vimc.0 Sensor B", "video/x-raw", ""},
          {R"(\_SB_.PCI0.XHC_.RHUB.HS01-1:1.0-046D:0825)", "video/x-raw", ""}};
}

std::vector<gst_test::TestDevice> PipewireProbe(GstDeviceProvider* provider) {
  HideWhile(installed.pipewire_running, provider, "v4l2deviceprovider");
  HideWhile(installed.pipewire_running, provider, "libcameraprovider");
  std::vector<gst_test::TestDevice> devices;
  if (installed.pipewire_running && installed.v4l2) {
    devices.push_back({"Webcam (PipeWire)", "video/x-raw", "props,api.v4l2.path=/dev/video0"});
  }
  if (installed.pipewire_running && installed.libcamera) {
    devices.push_back(
        {"vimc (PipeWire)", "video/x-raw", R"(props,object.path="libcamera:platform/vimc.0 Sensor B")"});
  }
  return devices;
}

// Each camera is listed once whatever providers are installed, by the provider
// that streams it best, and a provider that hides another takes away only the
// devices it offers itself.
TEST_F(gst, graph_lists_each_camera_once_whatever_providers_are_installed) {
  ASSERT_TRUE(gst_test::RegisterTestProvider("v4l2deviceprovider", GST_RANK_PRIMARY, V4l2Probe));
  ASSERT_TRUE(gst_test::RegisterTestProvider("libcameraprovider", GST_RANK_PRIMARY, LibcameraProbe));
  ASSERT_TRUE(gst_test::RegisterTestProvider("pipewiredeviceprovider", GST_RANK_PRIMARY + 1, PipewireProbe));
  Devices("camera");
  const std::u16string webcam = u"Webcam (V4L2)", card = u"Capture Card (V4L2)",
                       raw = u"Raw Capture 0 (V4L2)", vimc = u"platform/vimc.0 Sensor B",
                       virtual_camera = u"Virtual Camera";
  const struct {
    const char* desktop;
    bool libcamera;
    bool pipewire_running;
    std::vector<std::u16string> listed;
  } cases[] = {
      {"V4L2 alone", false, false, {webcam, card, raw, virtual_camera}},
      // libcamera drives the camera whose node it is; V4L2 keeps the webcam.
      {"libcamera installed", true, false, {vimc, webcam, card, virtual_camera}},
      {"PipeWire installed, not running", true, false, {vimc, webcam, card, virtual_camera}},
      {"PipeWire running", false, true, {u"Webcam (PipeWire)", card, raw, virtual_camera}},
      {"PipeWire running with libcamera",
       true,
       true,
       {u"Webcam (PipeWire)", u"vimc (PipeWire)", card, virtual_camera}},
  };
  installed.v4l2 = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desktop);
    installed.libcamera = c.libcamera;
    installed.pipewire_running = c.pipewire_running;
    EXPECT_EQ(ListedNames(), c.listed);
    EXPECT_EQ(ListedNames(), c.listed) << "the second listing";
  }
  installed.v4l2 = false;
  installed.libcamera = false;
  installed.pipewire_running = false;
  EXPECT_EQ(ListedNames(), std::vector<std::u16string>{virtual_camera});
}

}  // namespace
