// What the capture filter and its pin share: the device, its source element,
// the capabilities expanded from its caps, and the one the source is held to.
#pragma once

#include <memory>
#include <vector>

#include "backends/gstreamer/base/gst_headers.h"
#include "backends/gstreamer/base/gst_ptr.h"
#include "backends/gstreamer/devices/stream_capabilities.h"
#include "platform/dshow.h"

namespace gst_media {

class CaptureSource {
 public:
  // The source for a device (borrowed); null when the device gives no element.
  static std::shared_ptr<CaptureSource> Create(GstDevice* device);

  CaptureSource(const CaptureSource&) = delete;
  CaptureSource& operator=(const CaptureSource&) = delete;

  GstDevice* Device() const { return device_.get(); }     // borrowed
  GstElement* Element() const { return element_.get(); }  // borrowed
  const std::vector<StreamCapability>& Capabilities() const { return capabilities_; }

  // SetFormat: holds the source to the capability the type asks for.
  // VFW_E_INVALIDMEDIATYPE when it asks for none of them, VFW_E_WRONG_STATE
  // once the stream is laid.
  HRESULT SelectFormat(const AM_MEDIA_TYPE& type);
  // The capability the stream is laid for: the selected one, else the first
  // (the device's own preference); null when the device offers none.
  const StreamCapability* OutputCapability() const;

  // The preview stream has been laid from this source; its format is fixed.
  void MarkRendered() { rendered_ = true; }
  bool Rendered() const { return rendered_; }

 private:
  CaptureSource(GstPtr<GstDevice> device, GstPtr<GstElement> element,
                std::vector<StreamCapability> capabilities);

  GstPtr<GstDevice> device_;
  GstPtr<GstElement> element_;
  std::vector<StreamCapability> capabilities_;
  int selected_ = -1;
  bool rendered_ = false;
};

}  // namespace gst_media
