// The capture graph builder: lays the preview stream in its graph, and finds a
// capture filter's crossbar.
#pragma once

#include "backends/gstreamer/objects/internal_interfaces.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"
#include "platform/dshow.h"

namespace gst_media {

class CaptureGraphBuilder final : public ComObject<ICaptureGraphBuilder2> {
 public:
  // S_OK and one reference as iid in *object (the caller's).
  static HRESULT Create(REFIID iid, void** object);

  HRESULT QueryInterface(REFIID iid, void** object) override;

  // Only this backend's graphs can be attached (E_NOINTERFACE otherwise).
  HRESULT SetFiltergraph(IGraphBuilder* graph) override;
  // The preview (or capture: the device has one stream) video stream from one
  // of our capture filters through our grabber, or none, to the default
  // renderer. VFW_E_NOT_FOUND for another category or type; E_UNEXPECTED
  // without a graph; VFW_E_CANNOT_CONNECT for a filter that is not ours or a
  // renderer other than the default; otherwise what the graph answers.
  HRESULT RenderStream(const GUID* category, const GUID* type, IUnknown* source, IBaseFilter* intermediate,
                       IBaseFilter* renderer) override;
  // IID_IAMCrossbar of one of our capture filters, for the video type (or no
  // type); the interleaved type has none.
  HRESULT FindInterface(const GUID* category, const GUID* type, IBaseFilter* filter, REFIID iid,
                        void** result) override;

 private:
  CaptureGraphBuilder() = default;

  ComPtr<IGstGraph> graph_;
};

}  // namespace gst_media
