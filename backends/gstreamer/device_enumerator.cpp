#include "backends/gstreamer/device_enumerator.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "backends/gstreamer/camera_copies.h"
#include "backends/gstreamer/gst_ptr.h"
#include "backends/gstreamer/gst_runtime.h"
#include "backends/gstreamer/moniker_enumerator.h"

namespace gst_media {

namespace {

// A provider started for one listing and stopped after it. Started, a
// provider lists the devices it watches; PipeWire 1.4's provider (Debian 13)
// answers a bare probe with a list whose entries are not devices, while started
// it lists its cameras as a desktop's monitor sees them. A provider that
// cannot start (PipeWire without its daemon) is probed instead.
class ListingProvider {
 public:
  explicit ListingProvider(const char* name)
      : name_(name), provider_(Adopt(gst_device_provider_factory_get_by_name(name))) {
    if (provider_) started_ = gst_device_provider_start(provider_.get());
  }
  ~ListingProvider() {
    if (started_) gst_device_provider_stop(provider_.get());
  }
  ListingProvider(const ListingProvider&) = delete;
  ListingProvider& operator=(const ListingProvider&) = delete;

  const std::string& name() const { return name_; }
  GstDeviceProvider* get() const { return provider_.get(); }

 private:
  std::string name_;
  GstPtr<GstDeviceProvider> provider_;
  bool started_ = false;
};

// The video sources present now, each camera once, in the providers' order
// (by rank, so real devices come before the virtual ones). Each provider is
// the one instance its factory keeps. GStreamer's monitor would leave out
// every device of a provider that another one hides; which of them the hider
// really offers is decided here instead (WithoutCopies), once every provider
// has listed: a provider may name the providers it hides only when it sees a
// device.
std::vector<GstPtr<GstDevice>> VideoSources() {
  constexpr const char* kClasses = "Video/Source";
  GstPtr<GstDeviceMonitor> monitor = Adopt(gst_device_monitor_new());  // not floating
  gst_device_monitor_add_filter(monitor.get(), kClasses, nullptr);
  std::vector<std::unique_ptr<ListingProvider>> providers;
  gchar** names = gst_device_monitor_get_providers(monitor.get());
  for (gchar** name = names; name != nullptr && *name != nullptr; ++name) {
    auto provider = std::make_unique<ListingProvider>(*name);
    if (provider->get() != nullptr) providers.push_back(std::move(provider));
  }
  g_strfreev(names);
  std::vector<ProvidedDevice> listed;
  for (const auto& provider : providers) {
    GList* devices = gst_device_provider_get_devices(provider->get());
    for (GList* item = devices; item != nullptr; item = item->next) {
      if (!GST_IS_DEVICE(item->data)) continue;                               // not ours to release either
      GstPtr<GstDevice> device = Adopt(static_cast<GstDevice*>(item->data));  // the list's reference
      if (gst_device_has_classes(device.get(), kClasses))
        listed.push_back({provider->name(), std::move(device)});
    }
    g_list_free(devices);
  }
  // Only now: the listings above may have changed what is hidden.
  std::map<std::string, std::set<std::string>> hidden;
  for (const auto& provider : providers) {
    gchar** hides = gst_device_provider_get_hidden_providers(provider->get());
    for (gchar** hide = hides; hide != nullptr && *hide != nullptr; ++hide)
      hidden[provider->name()].insert(*hide);
    g_strfreev(hides);
  }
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
  if (devices.empty()) return S_FALSE;
  *enumerator = DeviceMonikerEnumerator::Create(std::move(devices));
  return S_OK;
}

}  // namespace gst_media
