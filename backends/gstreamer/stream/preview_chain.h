// The elements that the preview stream adds behind a capture source:
//   source [! capsfilter(the chosen format)] [! decoder] ! screen converter
//          [! grabber] ! videoconvert ! ximagesink
// The sink draws each frame as it comes, unsynchronised: a preview's frames are
// to be seen at once, not held for the pipeline's latency on the clock.
// The screen converter (screen_converter.h) turns any raw video into the
// renderer's 640 x 480 BGRx in one step, stretched to fill the window; the
// grabber keeps that picture. The decoder turns what the device delivers into
// raw video: nothing for raw video, jpegdec for MJPEG, bayer2rgb for Bayer,
// h264parse and the registry's highest-ranked decoder (avdec_h264) for H.264,
// and decodebin3 (with the decoder GStreamer's registry has) for any other
// format and for a device whose format is not known before it streams.
#pragma once

#include <string>
#include <vector>

#include "backends/gstreamer/base/gst_headers.h"
#include "backends/gstreamer/base/gst_ptr.h"
#include "backends/gstreamer/devices/stream_capabilities.h"
#include "platform/com.h"

namespace gst_media {

class PreviewChain {
 public:
  PreviewChain() = default;
  PreviewChain(const PreviewChain&) = delete;
  PreviewChain& operator=(const PreviewChain&) = delete;

  // Adds the elements to bin and links source (in bin) through grabber (in
  // bin, or null) to the renderer, holding the source to format, or leaving
  // it to the device's own format when format is null. VFW_E_CANNOT_RENDER
  // when an element or a decoder is missing, VFW_E_CANNOT_CONNECT when the
  // elements do not link; bin is then as it was, and Failure() says why.
  HRESULT Lay(GstBin* bin, GstElement* source, const StreamCapability* format, GstElement* grabber);
  // Takes the added elements out of bin again (bin in NULL) and unlinks source
  // and grabber from them.
  void Remove(GstBin* bin);

  // The video sink, borrowed; null before Lay.
  GstElement* Sink() const { return sink_; }
  // The pad that takes the source's frames into the chain; null before Lay.
  GstPtr<GstPad> SourceFeed() const;
  // Why the last Lay failed, for a person: "no element 'bayer2rgb': install
  // gstreamer1.0-plugins-bad".
  const std::string& Failure() const { return failure_; }

 private:
  GstElement* Add(GstBin* bin, const char* factory);
  // A bin of the elements a launch line describes, with ghost pads, added to
  // bin; null (with failure_ set) when one of them cannot be made.
  GstElement* AddParsed(GstBin* bin, const char* description);
  // The element that turns format into raw video, added to bin; null when
  // none is needed, or (with failure_ set) when none can be had.
  GstElement* AddDecoder(GstBin* bin, const StreamCapability* format, bool& needed);
  HRESULT Fail(GstBin* bin, HRESULT result, std::string failure);

  std::vector<GstPtr<GstElement>> added_;
  GstElement* sink_ = nullptr;
  std::string failure_;
};

}  // namespace gst_media
