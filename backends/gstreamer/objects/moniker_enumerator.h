// The monikers of a list of devices, handed out one after another.
#pragma once

#include <vector>

#include "backends/gstreamer/base/gst_headers.h"
#include "backends/gstreamer/base/gst_ptr.h"
#include "platform/com_object.h"
#include "platform/dshow.h"

namespace gst_media {

class DeviceMonikerEnumerator final : public ComObject<IEnumMoniker> {
 public:
  // A new enumerator over the devices, with one reference (the caller's).
  static DeviceMonikerEnumerator* Create(std::vector<GstPtr<GstDevice>> devices);

  HRESULT QueryInterface(REFIID iid, void** object) override;

  HRESULT Next(ULONG count, IMoniker** monikers, ULONG* fetched) override;

 private:
  explicit DeviceMonikerEnumerator(std::vector<GstPtr<GstDevice>> devices) : devices_(std::move(devices)) {}

  std::vector<GstPtr<GstDevice>> devices_;
  std::size_t next_ = 0;
};

}  // namespace gst_media
