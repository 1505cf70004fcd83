#include "backends/gstreamer/device_enumerator.h"

#include <set>
#include <string>
#include <vector>

#include "backends/gstreamer/gst_ptr.h"
#include "backends/gstreamer/gst_runtime.h"
#include "backends/gstreamer/moniker_enumerator.h"

namespace gst_media {

namespace {

// The names of the providers that the monitor's providers hide now. Each
// provider is the one instance its factory keeps, the one the monitor probes.
std::set<std::string> HiddenProviders(GstDeviceMonitor* monitor) {
  std::set<std::string> hidden;
  gchar** names = gst_device_monitor_get_providers(monitor);
  for (gchar** name = names; name != nullptr && *name != nullptr; ++name) {
    GstPtr<GstDeviceProvider> provider = Adopt(gst_device_provider_factory_get_by_name(*name));
    if (!provider) continue;
    gchar** hides = gst_device_provider_get_hidden_providers(provider.get());
    for (gchar** hide = hides; hide != nullptr && *hide != nullptr; ++hide) hidden.insert(*hide);
    g_strfreev(hides);
  }
  g_strfreev(names);
  return hidden;
}

// The video sources present now. Without being started the monitor probes
// its providers and runs no thread. A provider names the providers whose
// devices it also offers (PipeWire's names V4L2's) only once it has seen such
// a device, which may be in the middle of a listing, and the monitor hides
// those only from the listings that begin after that. So the listing is taken
// again while it changed what is hidden, and each device is listed once.
std::vector<GstPtr<GstDevice>> VideoSources() {
  constexpr int kMaxListings = 4;  // each retry means a newly hidden provider; there are few
  GstPtr<GstDeviceMonitor> monitor = Adopt(gst_device_monitor_new());  // not floating
  gst_device_monitor_add_filter(monitor.get(), "Video/Source", nullptr);
  std::set<std::string> hidden = HiddenProviders(monitor.get());
  GList* listed = nullptr;
  for (int listing = 1;; ++listing) {
    listed = gst_device_monitor_get_devices(monitor.get());
    std::set<std::string> hidden_after = HiddenProviders(monitor.get());
    if (listing == kMaxListings || hidden_after == hidden) break;
    g_list_free_full(listed, gst_object_unref);
    hidden = std::move(hidden_after);
  }
  std::vector<GstPtr<GstDevice>> devices;
  for (GList* item = listed; item != nullptr; item = item->next) {
    devices.push_back(Adopt(static_cast<GstDevice*>(item->data)));  // the list's reference
  }
  g_list_free(listed);
  return devices;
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
  if (devices.empty()) return S_FALSE;
  *enumerator = DeviceMonikerEnumerator::Create(std::move(devices));
  return S_OK;
}

}  // namespace gst_media
