/*
 * Wraps a pass-through filter in a bin and watches its source pad, so that the newest frame can be
 * fetched while the stream runs on. Create builds the bin, attaches a NewestFrame to the watched
 * pad and gives both to the grabber. The buffer, one-shot and connected-type calls are then
 * answered from that shared NewestFrame.
 */
#include "backends/gstreamer/objects/sample_grabber.h"

#include "backends/gstreamer/base/gst_runtime.h"
#include "backends/gstreamer/devices/video_media_type.h"

namespace gst_media {

namespace {

// A bin around one filter that takes only BGRx (the screen converter's picture,
// which is all the preview chain gives it) and passes every frame on
// untouched, with ghost pads "sink" and "src"; the filter's source pad, where
// the frames are watched, in *watched.
GstPtr<GstElement> MakeGrabberBin(GstPtr<GstPad>& watched) {
  // Null when GStreamer has no such element installed; Create turns that into E_FAIL.
  GstPtr<GstElement> filter = SinkObject(gst_element_factory_make("capsfilter", nullptr));
  if (!filter) return nullptr;
  GstPtr<GstCaps> bgrx = Adopt(gst_caps_from_string("video/x-raw, format=BGRx"));
  g_object_set(filter.get(), "caps", bgrx.get(), nullptr);

  GstPtr<GstElement> bin = SinkObject(gst_bin_new(nullptr));
  gst_bin_add(GST_BIN(bin.get()), filter.get());  // the bin's own reference
  GstPtr<GstPad> sink = Adopt(gst_element_get_static_pad(filter.get(), "sink"));
  watched = Adopt(gst_element_get_static_pad(filter.get(), "src"));
  // Ghost pads let elements outside the bin link to the filter inside it.
  gst_element_add_pad(bin.get(), gst_ghost_pad_new("sink", sink.get()));
  gst_element_add_pad(bin.get(), gst_ghost_pad_new("src", watched.get()));
  return bin;
}

}  // namespace

SampleGrabber::SampleGrabber(GstPtr<GstElement> bin, std::shared_ptr<NewestFrame> frames)
    : bin_(std::move(bin)), frames_(std::move(frames)) {}

HRESULT SampleGrabber::Create(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  // Has to come before MakeGrabberBin, which already makes GStreamer elements.
  EnsureGstreamer();
  GstPtr<GstPad> watched;
  GstPtr<GstElement> bin = MakeGrabberBin(watched);
  if (!bin) return E_FAIL;
  auto frames = std::make_shared<NewestFrame>();
  // Attached before the next statement moves frames into the grabber and leaves this pointer
  // empty.
  NewestFrame::Attach(frames, watched.get());
  return HandOutNew(new SampleGrabber(std::move(bin), std::move(frames)), iid, object);
}

HRESULT SampleGrabber::QueryInterface(REFIID iid, void** object) {
  return AnswerFrom(iid, object,
                    {{{IID_IBaseFilter}, static_cast<IBaseFilter*>(this)},
                     {{IID_ISampleGrabber}, static_cast<ISampleGrabber*>(this)},
                     {{IID_IGstFilter, IID_IGstGrabberFilter}, static_cast<IGstGrabberFilter*>(this)}});
}

HRESULT SampleGrabber::FindPin(LPCWSTR id, IPin** pin) {
  if (id == nullptr || pin == nullptr) return E_POINTER;
  *pin = nullptr;
  return VFW_E_NOT_FOUND;
}

HRESULT SampleGrabber::SetOneShot(BOOL one_shot) {
  frames_->SetOneShot(one_shot != FALSE);
  return S_OK;
}

HRESULT SampleGrabber::SetMediaType(const AM_MEDIA_TYPE* type) {
  if (type == nullptr) return E_POINTER;
  // Only the two type fields are looked at; a size in the format block has no influence on the
  // answer.
  const bool video = type->majortype == MEDIATYPE_Video || type->majortype == GUID_NULL;
  const bool rgb24 = type->subtype == MEDIASUBTYPE_RGB24 || type->subtype == GUID_NULL;
  return video && rgb24 ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT SampleGrabber::GetConnectedMediaType(AM_MEDIA_TYPE* type) {
  if (type == nullptr) return E_POINTER;
  int width = 0;
  int height = 0;
  REFERENCE_TIME interval = 0;
  // The size comes from the NewestFrame, not from a pin; while it has no format to tell, the
  // grabber counts as not connected.
  if (!frames_->Format(width, height, interval)) return VFW_E_NOT_CONNECTED;
  return FillRgb24MediaType(width, height, interval, type);
}

HRESULT SampleGrabber::SetBufferSamples(BOOL buffer) {
  frames_->SetBuffering(buffer != FALSE);
  return S_OK;
}

HRESULT SampleGrabber::GetCurrentBuffer(LONG* size, LONG* buffer) {
  return frames_->CopyCurrent(size, reinterpret_cast<BYTE*>(buffer));
}

}  // namespace gst_media
