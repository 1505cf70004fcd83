/*
 * Wraps one device's source element as a filter whose single pin works on the same CaptureSource.
 * The source is made before the filter, so a device that yields none fails with E_FAIL and no
 * filter is built.
 */
#include "backends/gstreamer/objects/capture_filter.h"

#include "backends/gstreamer/base/wide_text.h"

namespace gst_media {

// source_ is declared ahead of pin_ and so is set first; in the other order the pin would be given
// a null source.
CaptureFilter::CaptureFilter(std::shared_ptr<CaptureSource> source)
    : source_(std::move(source)), pin_(ComPtr<CapturePin>::Adopt(CapturePin::Create(source_))) {}

HRESULT CaptureFilter::Create(GstDevice* device, REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  std::shared_ptr<CaptureSource> source = CaptureSource::Create(device);
  if (!source) return E_FAIL;
  return HandOutNew(new CaptureFilter(std::move(source)), iid, object);
}

HRESULT CaptureFilter::QueryInterface(REFIID iid, void** object) {
  return AnswerFrom(iid, object,
                    {{{IID_IBaseFilter}, static_cast<IBaseFilter*>(this)},
                     {{IID_IGstFilter, IID_IGstCaptureFilter}, static_cast<IGstCaptureFilter*>(this)}});
}

HRESULT CaptureFilter::FindPin(LPCWSTR id, IPin** pin) {
  if (id == nullptr || pin == nullptr) return E_POINTER;
  *pin = nullptr;
  if (!WideEquals(id, "0")) return VFW_E_NOT_FOUND;
  pin_->AddRef();
  *pin = pin_.Get();
  return S_OK;
}

}  // namespace gst_media
