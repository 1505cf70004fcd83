// The moniker of one device: its properties, and its capture filter.
#pragma once

#include "backends/gstreamer/base/gst_headers.h"
#include "backends/gstreamer/base/gst_ptr.h"
#include "platform/com_object.h"
#include "platform/dshow.h"

namespace gst_media {

class DeviceMoniker final : public ComObject<IMoniker> {
 public:
  // A new moniker of the device (borrowed), with one reference (the caller's).
  static DeviceMoniker* Create(GstDevice* device);

  HRESULT QueryInterface(REFIID iid, void** object) override;

  HRESULT BindToObject(IBindCtx* bind_context, IMoniker* left, REFIID iid, void** result) override;
  HRESULT BindToStorage(IBindCtx* bind_context, IMoniker* left, REFIID iid, void** result) override;

 private:
  explicit DeviceMoniker(GstDevice* device) : device_(RefObject(device)) {}

  GstPtr<GstDevice> device_;
};

}  // namespace gst_media
