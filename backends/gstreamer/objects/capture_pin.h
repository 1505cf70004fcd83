// The capture filter's one output pin, "0", with its stream configuration.
#pragma once

#include <memory>

#include "backends/gstreamer/devices/capture_source.h"
#include "platform/com_object.h"
#include "platform/dshow.h"

namespace gst_media {

class CapturePin final : public ComObject<IPin, IAMStreamConfig> {
 public:
  // A new pin with one reference, the caller's.
  static CapturePin* Create(std::shared_ptr<CaptureSource> source);

  HRESULT QueryInterface(REFIID iid, void** object) override;

  // IAMStreamConfig
  HRESULT SetFormat(AM_MEDIA_TYPE* type) override;
  HRESULT GetNumberOfCapabilities(int* count, int* size) override;
  HRESULT GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) override;

 private:
  explicit CapturePin(std::shared_ptr<CaptureSource> source) : source_(std::move(source)) {}

  std::shared_ptr<CaptureSource> source_;
};

}  // namespace gst_media
