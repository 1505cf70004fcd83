/*
 * Turns one held device into what a caller binds to: BindToObject passes the device to the capture
 * filter's Create, BindToStorage to a new property bag, and the moniker keeps neither result.
 */
#include "backends/gstreamer/objects/device_moniker.h"

#include "backends/gstreamer/objects/capture_filter.h"
#include "backends/gstreamer/objects/device_property_bag.h"

namespace gst_media {

DeviceMoniker* DeviceMoniker::Create(GstDevice* device) { return new DeviceMoniker(device); }

HRESULT DeviceMoniker::QueryInterface(REFIID iid, void** object) {
  return AnswerFrom(iid, object, {{{IID_IMoniker}, static_cast<IMoniker*>(this)}});
}

HRESULT DeviceMoniker::BindToObject(IBindCtx*, IMoniker*, REFIID iid, void** result) {
  if (result == nullptr) return E_POINTER;
  *result = nullptr;
  if (iid != IID_IBaseFilter) return E_NOINTERFACE;
  return CaptureFilter::Create(device_.get(), iid, result);
}

HRESULT DeviceMoniker::BindToStorage(IBindCtx*, IMoniker*, REFIID iid, void** result) {
  if (result == nullptr) return E_POINTER;
  *result = nullptr;
  // The bag is stored below without a QueryInterface call, so only the interface it is cast to can
  // be accepted.
  if (iid != IID_IPropertyBag) return E_NOINTERFACE;
  *result = static_cast<IPropertyBag*>(DevicePropertyBag::Create(device_.get()));
  return S_OK;
}

}  // namespace gst_media
