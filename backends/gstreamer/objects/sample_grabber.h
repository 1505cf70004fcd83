// The sample grabber: a bin that passes BGRx video on untouched and keeps the
// newest buffer for GetCurrentBuffer, which copies it as RGB24 on request.
// The preview chain puts it behind the screen converter, where the frames are
// the renderer's 640 x 480 BGRx whatever the device's size: a still is the
// live picture, and the preview converts no frame that only a Capture needs.
#pragma once

#include <memory>

#include "backends/gstreamer/base/gst_ptr.h"
#include "backends/gstreamer/elements/newest_frame.h"
#include "backends/gstreamer/objects/internal_interfaces.h"
#include "platform/com_object.h"
#include "platform/dshow.h"

namespace gst_media {

class SampleGrabber final : public ComObject<IBaseFilter, ISampleGrabber, IGstGrabberFilter> {
 public:
  // A new grabber; S_OK and one reference as iid in *object (the caller's).
  static HRESULT Create(REFIID iid, void** object);

  HRESULT QueryInterface(REFIID iid, void** object) override;

  // IBaseFilter: the grabber's pins are not reached by identifier;
  // VFW_E_NOT_FOUND for every id.
  HRESULT FindPin(LPCWSTR id, IPin** pin) override;

  // ISampleGrabber
  HRESULT SetOneShot(BOOL one_shot) override;
  // Accepts video (or no major type) as RGB24 (or no subtype):
  // VFW_E_TYPE_NOT_ACCEPTED for anything else.
  HRESULT SetMediaType(const AM_MEDIA_TYPE* type) override;
  HRESULT GetConnectedMediaType(AM_MEDIA_TYPE* type) override;
  HRESULT SetBufferSamples(BOOL buffer) override;
  HRESULT GetCurrentBuffer(LONG* size, LONG* buffer) override;

  // IGstGrabberFilter
  GstElement* Element() override { return bin_.get(); }
  std::shared_ptr<NewestFrame> Frames() override { return frames_; }

 private:
  SampleGrabber(GstPtr<GstElement> bin, std::shared_ptr<NewestFrame> frames);

  GstPtr<GstElement> bin_;
  std::shared_ptr<NewestFrame> frames_;
};

}  // namespace gst_media
