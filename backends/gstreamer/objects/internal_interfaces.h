// Interfaces through which this backend's objects reach each other's GStreamer
// side. Their identifiers are private to the backend: a foreign object answers
// E_NOINTERFACE and is refused where one of ours is needed.
#pragma once

#include <memory>

#include "backends/gstreamer/base/gst_headers.h"
#include "platform/com.h"

namespace gst_media {

class CaptureSource;
class NewestFrame;

inline constexpr IID IID_IGstFilter = {
    0xAB495313, 0xDE78, 0x4126, {0x94, 0xB5, 0xC9, 0x35, 0xF6, 0xE3, 0xCE, 0xEC}};
inline constexpr IID IID_IGstCaptureFilter = {
    0xD731ED73, 0x2232, 0x4C0B, {0x9E, 0x17, 0x36, 0xC3, 0xCE, 0x36, 0x3F, 0x39}};
inline constexpr IID IID_IGstGrabberFilter = {
    0x3DFC635F, 0x6103, 0x4956, {0xA2, 0xA1, 0xD6, 0xC9, 0x9B, 0x27, 0x80, 0xB0}};
inline constexpr IID IID_IGstGraph = {
    0x80F79869, 0xB160, 0x4FFF, {0x86, 0x99, 0x03, 0x06, 0x55, 0xE2, 0x00, 0x34}};

// A filter that is one GStreamer element, which a graph adds to its pipeline.
struct IGstFilter : IUnknown {
  // The element, borrowed: valid while the filter lives.
  virtual GstElement* Element() = 0;

 protected:
  ~IGstFilter() = default;
};

// A capture filter: the device's source element and what it can deliver.
struct IGstCaptureFilter : IGstFilter {
  // A share of the source's state (the caller's own).
  virtual std::shared_ptr<CaptureSource> Source() = 0;

 protected:
  ~IGstCaptureFilter() = default;
};

// A sample grabber: its element and the newest frame that passed it.
struct IGstGrabberFilter : IGstFilter {
  // A share of the grabber's frame store (the caller's own).
  virtual std::shared_ptr<NewestFrame> Frames() = 0;

 protected:
  ~IGstGrabberFilter() = default;
};

// A filter graph that can lay the preview stream.
struct IGstGraph : IUnknown {
  // Links source (in this graph) through grabber (in this graph, or null) to a
  // new video renderer, and opens the device (READY). Negative, with the graph
  // as it was, when it cannot.
  virtual HRESULT RenderPreview(IGstCaptureFilter* source, IGstGrabberFilter* grabber) = 0;

 protected:
  ~IGstGraph() = default;
};

}  // namespace gst_media
