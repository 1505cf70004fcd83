#include "backends/gstreamer/device_enumerator.h"

#include <vector>

#include "backends/gstreamer/gst_ptr.h"
#include "backends/gstreamer/gst_runtime.h"
#include "backends/gstreamer/moniker_enumerator.h"

namespace gst_media {

namespace {

// The video sources present now. Without being started the monitor probes
// its providers and runs no thread. A provider names the providers whose
// devices it also offers (PipeWire's, V4L2's) only once it has probed, and the
// monitor hides them from the listings after that: the first listing is
// dropped, so that each device is listed once.
std::vector<GstPtr<GstDevice>> VideoSources() {
  GstPtr<GstDeviceMonitor> monitor = Adopt(gst_device_monitor_new());  // not floating
  gst_device_monitor_add_filter(monitor.get(), "Video/Source", nullptr);
  g_list_free_full(gst_device_monitor_get_devices(monitor.get()), gst_object_unref);
  GList* listed = gst_device_monitor_get_devices(monitor.get());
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
