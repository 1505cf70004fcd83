// The elements that the preview stream adds behind a capture source:
//   source ! capsfilter(the chosen format) [! jpegdec] [! grabber]
//          ! videoconvert ! videoscale ! capsfilter(640 x 480) ! ximagesink
// The grabber hands BGRx on; the renderer then converts nothing and scales only
// when the device delivers another size, so the picture always fills the
// 640 x 480 window.
#pragma once

#include <vector>

#include "backends/gstreamer/gst_headers.h"
#include "backends/gstreamer/gst_ptr.h"
#include "backends/gstreamer/stream_capabilities.h"
#include "platform/com.h"

namespace gst_media {

// The size of the renderer's picture, which is the video window's.
inline constexpr int kRendererWidth = 640;
inline constexpr int kRendererHeight = 480;

class PreviewChain {
 public:
  PreviewChain() = default;
  PreviewChain(const PreviewChain&) = delete;
  PreviewChain& operator=(const PreviewChain&) = delete;

  // Adds the elements to bin and links source (in bin) through grabber (in
  // bin, or null) to the renderer. VFW_E_CANNOT_RENDER when an element is
  // missing, VFW_E_CANNOT_CONNECT when the elements do not link; bin is then
  // as it was.
  HRESULT Lay(GstBin* bin, GstElement* source, const StreamCapability& format, GstElement* grabber);
  // Takes the added elements out of bin again (bin in NULL) and unlinks source
  // and grabber from them.
  void Remove(GstBin* bin);

  // The video sink, borrowed; null before Lay.
  GstElement* Sink() const { return sink_; }

 private:
  GstElement* Add(GstBin* bin, const char* factory);

  std::vector<GstPtr<GstElement>> added_;
  GstElement* sink_ = nullptr;
};

}  // namespace gst_media
