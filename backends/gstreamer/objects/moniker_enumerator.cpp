/*
 * Hands out a list of devices as monikers, each made on demand at a position that only moves
 * forward, so a later Next call goes on where the last one stopped.
 */
#include "backends/gstreamer/objects/moniker_enumerator.h"

#include "backends/gstreamer/objects/device_moniker.h"

namespace gst_media {

DeviceMonikerEnumerator* DeviceMonikerEnumerator::Create(std::vector<GstPtr<GstDevice>> devices) {
  return new DeviceMonikerEnumerator(std::move(devices));
}

HRESULT DeviceMonikerEnumerator::QueryInterface(REFIID iid, void** object) {
  return AnswerFrom(iid, object, {{{IID_IEnumMoniker}, static_cast<IEnumMoniker*>(this)}});
}

HRESULT DeviceMonikerEnumerator::Next(ULONG count, IMoniker** monikers, ULONG* fetched) {
  if (monikers == nullptr && count != 0) return E_POINTER;
  ULONG handed = 0;
  while (handed < count && next_ < devices_.size()) {
    monikers[handed++] = DeviceMoniker::Create(devices_[next_++].get());
  }
  if (fetched != nullptr) *fetched = handed;
  // Asking for 3 with 2 devices left stores 2 and gives S_FALSE.
  return handed == count ? S_OK : S_FALSE;
}

}  // namespace gst_media
