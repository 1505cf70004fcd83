#include "tests/soak/odd_caps_provider.h"

#include <gst/gst.h>

#include <mutex>

namespace {

std::mutex offered_mutex;
std::vector<std::string> offered;  // guarded by offered_mutex

struct OddCapsDevice {
  GstDevice parent;
};
struct OddCapsDeviceClass {
  GstDeviceClass parent_class;
};

struct OddCapsProvider {
  GstDeviceProvider parent;
};
struct OddCapsProviderClass {
  GstDeviceProviderClass parent_class;
};

G_DEFINE_TYPE(OddCapsDevice, odd_caps_device, GST_TYPE_DEVICE)
G_DEFINE_TYPE(OddCapsProvider, odd_caps_provider, GST_TYPE_DEVICE_PROVIDER)

GstElement* odd_caps_device_create_element(GstDevice*, const gchar* name) {
  GstElement* source = gst_element_factory_make("videotestsrc", name);
  if (source != nullptr) g_object_set(source, "is-live", TRUE, nullptr);
  return source;
}

void odd_caps_device_class_init(OddCapsDeviceClass* klass) {
  GST_DEVICE_CLASS(klass)->create_element = odd_caps_device_create_element;
}

void odd_caps_device_init(OddCapsDevice*) {}

GList* odd_caps_provider_probe(GstDeviceProvider*) {
  std::lock_guard lock(offered_mutex);
  GList* devices = nullptr;
  for (const std::string& text : offered) {
    GstCaps* caps = gst_caps_from_string(text.c_str());
    // Floating, as a provider hands its devices out.
    devices =
        g_list_append(devices, g_object_new(odd_caps_device_get_type(), "display-name", "Odd Caps Camera",
                                            "device-class", "Video/Source", "caps", caps, nullptr));
    gst_caps_unref(caps);
  }
  return devices;
}

void odd_caps_provider_class_init(OddCapsProviderClass* klass) {
  GstDeviceProviderClass* provider_class = GST_DEVICE_PROVIDER_CLASS(klass);
  provider_class->probe = odd_caps_provider_probe;
  gst_device_provider_class_set_static_metadata(provider_class, "Odd caps test provider", "Video/Source",
                                                "Devices with caps a test chooses",
                                                "Capture viewer developers");
}

void odd_caps_provider_init(OddCapsProvider*) {}

}  // namespace

void RegisterOddCapsProvider() {
  static std::once_flag registered;
  std::call_once(registered, [] {
    gst_init(nullptr, nullptr);
    gst_device_provider_register(nullptr, "oddcapsprovider", GST_RANK_PRIMARY + 1,
                                 odd_caps_provider_get_type());
  });
}

void SetOddCapsDevices(std::vector<std::string> caps_texts) {
  std::lock_guard lock(offered_mutex);
  offered = std::move(caps_texts);
}
