/*
 * Joins a capture source and its pin into one filter object, made for a device and handed out
 * through the interface the caller asks for.
 */
#include "backends/gstreamer/capture_filter.h"

#include "backends/gstreamer/wide_text.h"

namespace gst_media {

// The pin is made from the member, since the parameter has been moved from by then; filter and pin
// share the source.
CaptureFilter::CaptureFilter(std::shared_ptr<CaptureSource> source)
    : source_(std::move(source)), pin_(ComPtr<CapturePin>::Adopt(CapturePin::Create(source_))) {}

HRESULT CaptureFilter::Create(GstDevice* device, REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  std::shared_ptr<CaptureSource> source = CaptureSource::Create(device);
  if (!source) return E_FAIL;
  auto* filter = new CaptureFilter(std::move(source));
  const HRESULT hr = filter->QueryInterface(iid, object);
  // Drops the creator's reference, so that only the one QueryInterface handed out keeps the filter
  // alive.
  filter->Release();
  return hr;
}

HRESULT CaptureFilter::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (iid == IID_IUnknown || iid == IID_IBaseFilter) return Hand(static_cast<IBaseFilter*>(this), object);
  if (iid == IID_IGstFilter || iid == IID_IGstCaptureFilter) {
    return Hand(static_cast<IGstCaptureFilter*>(this), object);
  }
  return E_NOINTERFACE;
}

HRESULT CaptureFilter::FindPin(LPCWSTR id, IPin** pin) {
  if (id == nullptr || pin == nullptr) return E_POINTER;
  *pin = nullptr;
  if (!WideEquals(id, "0")) return VFW_E_NOT_FOUND;
  // This reference is the caller's to release.
  pin_->AddRef();
  *pin = pin_.Get();
  return S_OK;
}

}  // namespace gst_media
