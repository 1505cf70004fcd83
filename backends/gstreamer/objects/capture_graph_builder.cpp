/*
 * Translates the generic capture-builder calls into this backend's own interfaces. SetFiltergraph
 * has to succeed before RenderStream, which checks its arguments, asks each filter for its backend
 * interface and leaves the laying of the stream to the graph. FindInterface needs no graph, since
 * it works from the filter's source alone.
 */
#include "backends/gstreamer/objects/capture_graph_builder.h"

#include "backends/gstreamer/devices/capture_source.h"
#include "backends/gstreamer/objects/crossbar.h"

namespace gst_media {

namespace {

// A null category or type matches anything, so preview and capture requests both lead to the same
// video stream.
bool VideoStream(const GUID* category, const GUID* type) {
  const bool category_known =
      category == nullptr || *category == PIN_CATEGORY_PREVIEW || *category == PIN_CATEGORY_CAPTURE;
  return category_known && (type == nullptr || *type == MEDIATYPE_Video);
}

}  // namespace

HRESULT CaptureGraphBuilder::Create(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  return HandOutNew(new CaptureGraphBuilder(), iid, object);
}

HRESULT CaptureGraphBuilder::QueryInterface(REFIID iid, void** object) {
  return AnswerFrom(iid, object, {{{IID_ICaptureGraphBuilder2}, static_cast<ICaptureGraphBuilder2*>(this)}});
}

HRESULT CaptureGraphBuilder::SetFiltergraph(IGraphBuilder* graph) {
  if (graph == nullptr) return E_POINTER;
  // A builder keeps its first graph: a second call is refused even with the same one, and a failed
  // query leaves graph_ empty, so the call can be repeated.
  if (graph_) return E_UNEXPECTED;
  ComPtr<IGstGraph> ours;
  if (FAILED(graph->QueryInterface(IID_IGstGraph, ours.PutVoid())) || !ours) return E_NOINTERFACE;
  graph_ = std::move(ours);
  return S_OK;
}

HRESULT CaptureGraphBuilder::RenderStream(const GUID* category, const GUID* type, IUnknown* source,
                                          IBaseFilter* intermediate, IBaseFilter* renderer) {
  if (source == nullptr) return E_POINTER;
  if (!graph_) return E_UNEXPECTED;
  if (!VideoStream(category, type)) return VFW_E_NOT_FOUND;
  if (renderer != nullptr) return VFW_E_CANNOT_CONNECT;
  ComPtr<IGstCaptureFilter> capture;
  if (FAILED(source->QueryInterface(IID_IGstCaptureFilter, capture.PutVoid())) || !capture) {
    return VFW_E_CANNOT_CONNECT;
  }
  // Stays null when no intermediate filter is given, and RenderPreview then receives a null
  // grabber; an intermediate that lacks the interface is an error, not skipped.
  ComPtr<IGstGrabberFilter> grabber;
  if (intermediate != nullptr &&
      (FAILED(intermediate->QueryInterface(IID_IGstGrabberFilter, grabber.PutVoid())) || !grabber)) {
    return VFW_E_CANNOT_CONNECT;
  }
  return graph_->RenderPreview(capture.Get(), grabber.Get());
}

HRESULT CaptureGraphBuilder::FindInterface(const GUID* category, const GUID* type, IBaseFilter* filter,
                                           REFIID iid, void** result) {
  if (result == nullptr || filter == nullptr) return E_POINTER;
  *result = nullptr;
  if (iid != IID_IAMCrossbar || !VideoStream(category, type)) return E_NOINTERFACE;
  ComPtr<IGstCaptureFilter> capture;
  if (FAILED(filter->QueryInterface(IID_IGstCaptureFilter, capture.PutVoid())) || !capture) {
    return E_NOINTERFACE;
  }
  // The cast holds because any iid other than IID_IAMCrossbar was turned away above; a source
  // without a crossbar gives E_NOINTERFACE and null in *result.
  return FindCrossbar(*capture->Source(), reinterpret_cast<IAMCrossbar**>(result));
}

}  // namespace gst_media
