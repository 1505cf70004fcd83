// The system device enumerator: the video input category is the video sources
// a GstDeviceMonitor finds, in the order it gives them.
#pragma once

#include "platform/com_object.h"
#include "platform/dshow.h"

namespace gst_media {

class SystemDeviceEnumerator final : public ComObject<ICreateDevEnum> {
 public:
  // S_OK and one reference as iid in *object (the caller's).
  static HRESULT Create(REFIID iid, void** object);

  HRESULT QueryInterface(REFIID iid, void** object) override;

  // Lists the devices as they are now. Any category but video input is empty.
  HRESULT CreateClassEnumerator(REFCLSID category, IEnumMoniker** enumerator, DWORD flags) override;

 private:
  SystemDeviceEnumerator() = default;
};

}  // namespace gst_media
