/*
 * Registers GStreamer device providers whose device lists come from a test's own function.
 * RegisterTestProvider keeps the function in a static map and makes a new GObject type whose class
 * data points at it; class init copies that pointer into the class, and TestProviderProbe follows
 * it from the provider's class at each probe. Each result becomes a TestSourceDevice, which
 * creates a live videotestsrc when asked for its element.
 */
#include "tests/gst/test_provider.h"

#include <map>
#include <mutex>

#include "backends/gstreamer/base/gst_headers.h"

namespace gst_test {

namespace {

struct TestSourceDevice {
  GstDevice parent;
};
struct TestSourceDeviceClass {
  GstDeviceClass parent_class;
};
G_DEFINE_TYPE(TestSourceDevice, test_source_device, GST_TYPE_DEVICE)

GstElement* test_source_device_create_element(GstDevice*, const gchar* name) {
  GstElement* source = gst_element_factory_make("videotestsrc", name);
  if (source != nullptr) g_object_set(source, "is-live", TRUE, nullptr);
  return source;
}

void test_source_device_class_init(TestSourceDeviceClass* klass) {
  GST_DEVICE_CLASS(klass)->create_element = test_source_device_create_element;
}

void test_source_device_init(TestSourceDevice*) {}

// Each registered provider is a type of its own, so that GStreamer keeps its
// factory apart from the others'; its class holds the test's probe.
struct TestProviderClass {
  // Must stay the first member: GObject and the casts here treat a pointer to this struct as one
  // to GstDeviceProviderClass.
  GstDeviceProviderClass parent_class;
  const TestProbe* probe;
};

GList* TestProviderProbe(GstDeviceProvider* provider) {
  // The class is that of the provider's actual type, so this one function serves them all and
  // still finds the right probe.
  const auto* klass = reinterpret_cast<const TestProviderClass*>(GST_DEVICE_PROVIDER_GET_CLASS(provider));
  GList* devices = nullptr;
  for (const TestDevice& device : (*klass->probe)(provider)) {
    GstCaps* caps = gst_caps_from_string(device.caps.c_str());
    GstStructure* properties =
        device.properties.empty() ? nullptr : gst_structure_from_string(device.properties.c_str(), nullptr);
    // Floating, as a provider hands its devices out.
    devices = g_list_append(devices, g_object_new(test_source_device_get_type(), "display-name",
                                                  device.name.c_str(), "device-class", "Video/Source", "caps",
                                                  caps, "properties", properties, nullptr));
    // The device's properties took their own reference and copy, so the ones parsed here are
    // released on each turn.
    if (caps != nullptr) gst_caps_unref(caps);
    if (properties != nullptr) gst_structure_free(properties);
  }
  return devices;
}

void TestProviderClassInit(gpointer klass, gpointer probe) {
  auto* provider_class = static_cast<TestProviderClass*>(klass);
  provider_class->probe = static_cast<const TestProbe*>(probe);
  provider_class->parent_class.probe = TestProviderProbe;
  gst_device_provider_class_set_static_metadata(&provider_class->parent_class, "Test provider",
                                                "Video/Source", "Devices a test chooses",
                                                "Capture viewer developers");
}

}  // namespace

bool RegisterTestProvider(const std::string& name, unsigned rank, TestProbe probe) {
  struct Registration {
    TestProbe probe;
    bool registered;
  };
  static std::mutex mutex;
  // The probes live as long as the process, as the types that call them do.
  static std::map<std::string, Registration> registrations;
  std::lock_guard lock(mutex);
  // The entry must be in the map before the type exists, because class_data points into it;
  // std::map never moves its nodes, so later names leave that address valid.
  const auto [entry, added] = registrations.try_emplace(name, Registration{std::move(probe), false});
  if (!added) return entry->second.registered;
  GTypeInfo info{};
  info.class_size = sizeof(TestProviderClass);
  info.class_init = TestProviderClassInit;
  info.class_data = &entry->second.probe;
  info.instance_size = sizeof(GstDeviceProvider);
  // The name becomes part of the type's name, as type names are unique in a process: "cam" gives
  // TestProvider_cam. A type of 0 means GObject refused, and the provider is then not registered.
  const GType type =
      g_type_register_static(GST_TYPE_DEVICE_PROVIDER, ("TestProvider_" + name).c_str(), &info, GTypeFlags{});
  entry->second.registered = type != 0 && gst_device_provider_register(nullptr, name.c_str(), rank, type);
  return entry->second.registered;
}

}  // namespace gst_test
