// The capture filter of one device: its source element, with one output pin
// "0" that carries the stream configuration.
#pragma once

#include <memory>

#include "backends/gstreamer/devices/capture_source.h"
#include "backends/gstreamer/objects/capture_pin.h"
#include "backends/gstreamer/objects/internal_interfaces.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"
#include "platform/dshow.h"

namespace gst_media {

class CaptureFilter final : public ComObject<IBaseFilter, IGstCaptureFilter> {
 public:
  // Binds a device (borrowed): S_OK and one reference as iid in *object (the
  // caller's); E_FAIL when the device gives no source element.
  static HRESULT Create(GstDevice* device, REFIID iid, void** object);

  HRESULT QueryInterface(REFIID iid, void** object) override;

  // IBaseFilter: "0" is the one pin.
  HRESULT FindPin(LPCWSTR id, IPin** pin) override;

  // IGstCaptureFilter
  GstElement* Element() override { return source_->Element(); }
  std::shared_ptr<CaptureSource> Source() override { return source_; }

 private:
  explicit CaptureFilter(std::shared_ptr<CaptureSource> source);

  std::shared_ptr<CaptureSource> source_;
  ComPtr<CapturePin> pin_;
};

}  // namespace gst_media
