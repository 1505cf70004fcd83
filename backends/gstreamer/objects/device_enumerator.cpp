#include "backends/gstreamer/objects/device_enumerator.h"

#include <map>
#include <set>
#include <string>
#include <vector>

#include "backends/gstreamer/base/failure_report.h"
#include "backends/gstreamer/base/gst_ptr.h"
#include "backends/gstreamer/base/gst_runtime.h"
#include "backends/gstreamer/devices/camera_copies.h"
#include "backends/gstreamer/objects/moniker_enumerator.h"

namespace gst_media {

namespace {

// The video sources present now, each camera once, in the providers' order
// (by rank, so real devices come before the virtual ones). Each provider is
// the one instance its factory keeps; without being started it probes and
// runs no thread. GStreamer's monitor would leave out every device of a
// provider that another one hides; which of them the hider really offers is
// decided here instead (WithoutCopies), once every provider has probed: a
// provider may name the providers it hides only when it sees a device.
std::vector<GstPtr<GstDevice>> VideoSources() {
  constexpr const char* kClasses = "Video/Source";
  GstPtr<GstDeviceMonitor> monitor = Adopt(gst_device_monitor_new());  // not floating
  gst_device_monitor_add_filter(monitor.get(), kClasses, nullptr);
  std::vector<ProvidedDevice> listed;
  std::map<std::string, std::set<std::string>> hidden;
  gchar** names = gst_device_monitor_get_providers(monitor.get());
  for (gchar** name = names; name != nullptr && *name != nullptr; ++name) {
    GstPtr<GstDeviceProvider> provider = Adopt(gst_device_provider_factory_get_by_name(*name));
    if (!provider) continue;
    GList* devices = gst_device_provider_get_devices(provider.get());
    for (GList* item = devices; item != nullptr; item = item->next) {
      // PipeWire 1.4's provider (Debian 13) answers a probe with entries that
      // are not devices; they are not ours to release either.
      if (!GST_IS_DEVICE(item->data)) continue;
      GstPtr<GstDevice> device = Adopt(static_cast<GstDevice*>(item->data));  // the list's reference
      if (gst_device_has_classes(device.get(), kClasses)) listed.push_back({*name, std::move(device)});
    }
    g_list_free(devices);
  }
  // Only now: the probes above may have changed what is hidden.
  for (gchar** name = names; name != nullptr && *name != nullptr; ++name) {
    GstPtr<GstDeviceProvider> provider = Adopt(gst_device_provider_factory_get_by_name(*name));
    if (!provider) continue;
    gchar** hides = gst_device_provider_get_hidden_providers(provider.get());
    for (gchar** hide = hides; hide != nullptr && *hide != nullptr; ++hide) hidden[*name].insert(*hide);
    g_strfreev(hides);
  }
  g_strfreev(names);
  return WithoutCopies(std::move(listed), hidden);
}

}  // namespace

HRESULT SystemDeviceEnumerator::Create(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  EnsureGstreamer();
  return HandOutNew(new SystemDeviceEnumerator(), iid, object);
}

HRESULT SystemDeviceEnumerator::QueryInterface(REFIID iid, void** object) {
  return AnswerFrom(iid, object, {{{IID_ICreateDevEnum}, static_cast<ICreateDevEnum*>(this)}});
}

HRESULT SystemDeviceEnumerator::CreateClassEnumerator(REFCLSID category, IEnumMoniker** enumerator, DWORD) {
  if (enumerator == nullptr) return E_POINTER;
  *enumerator = nullptr;
  if (category != CLSID_VideoInputDeviceCategory) return S_FALSE;
  std::vector<GstPtr<GstDevice>> devices = VideoSources();
  if (devices.empty()) {
    // The window stays silent when there is nothing to open; a user who
    // started it from a terminal learns why here.
    ReportFailure("list", "video devices", "no video capture device found");
    return S_FALSE;
  }
  *enumerator = DeviceMonikerEnumerator::Create(std::move(devices));
  return S_OK;
}

}  // namespace gst_media
