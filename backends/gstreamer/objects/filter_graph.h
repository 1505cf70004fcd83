// The filter graph: a GstPipeline, with its media control, its event
// interface and its video window. Filters added to it are held by reference
// until the graph goes; the pipeline is stopped and released before the
// video window is destroyed and its display connection closed.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "backends/gstreamer/base/gst_headers.h"
#include "backends/gstreamer/base/gst_ptr.h"
#include "backends/gstreamer/objects/internal_interfaces.h"
#include "backends/gstreamer/stream/preview_chain.h"
#include "backends/gstreamer/stream/stream_life.h"
#include "backends/gstreamer/window/video_window.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"
#include "platform/dshow.h"

namespace gst_media {

class FilterGraph final
    : public ComObject<IGraphBuilder, IMediaControl, IMediaEventEx, IVideoWindow, IGstGraph> {
 public:
  // A new, empty graph; S_OK and one reference as iid in *object (the caller's).
  static HRESULT Create(REFIID iid, void** object);

  HRESULT QueryInterface(REFIID iid, void** object) override;

  // IFilterGraph: only this backend's filters can join; E_NOINTERFACE for
  // another, E_FAIL for one that is in a graph already.
  HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) override;

  // IMediaControl: VFW_E_WRONG_STATE before a stream is laid; E_FAIL when the
  // pipeline refuses the state (the device failed). Run and Pause only let the
  // frames on or stop them while the source plays (StreamLife).
  HRESULT Run() override;
  HRESULT Pause() override;
  HRESULT StopWhenReady() override;

  // IMediaEventEx: the one event is EC_ERRORABORT, for a stream that failed
  // before its first frame reached the renderer after the open (one that has
  // shown frames keeps its last picture, and is only reported). At most
  // StreamLife::kMaxEvents wait; later ones are dropped.
  HRESULT GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG timeout) override;
  HRESULT FreeEventParams(LONG code, LONG_PTR param1, LONG_PTR param2) override;
  HRESULT SetNotifyWindow(OAHWND window, LONG message, LONG_PTR instance_data) override;

  // IVideoWindow: only child windows are made (E_NOTIMPL for a style without
  // WS_CHILD).
  HRESULT put_WindowStyle(LONG style) override;
  HRESULT put_Owner(OAHWND owner) override;
  HRESULT SetWindowPosition(LONG left, LONG top, LONG width, LONG height) override;
  HRESULT put_Visible(LONG visible) override;

  // IGstGraph
  HRESULT RenderPreview(IGstCaptureFilter* source, IGstGrabberFilter* grabber) override;

 private:
  // What the bus handler and the pad probes, on GStreamer's threads, share
  // with the graph.
  struct Share {
    std::atomic<guintptr> window{0};  // the video window, for a sink that asks
    StreamLife life;                  // the stream's states (stream_life.h)
  };

  FilterGraph(GstPtr<GstElement> pipeline, std::shared_ptr<Share> share);
  ~FilterGraph() override;

  // The bus handler and its share of the state (given back with the handler).
  static GstBusSyncReply OnBusMessage(GstBus* bus, GstMessage* message, gpointer share);
  static void ReleaseShare(gpointer share);
  // The pad that feeds the renderer in the laid chain, where OnRendererData
  // watches: before the renderer's own pad, which would find held-back frames
  // without the events that begin a stream.
  GstPtr<GstPad> RendererFeed() const;
  static GstPadProbeReturn OnRendererData(GstPad* pad, GstPadProbeInfo* info, gpointer share);
  // Where a pause stops the source's frames, before anything works on them.
  static GstPadProbeReturn OnSourceData(GstPad* pad, GstPadProbeInfo* info, gpointer share);
  gulong Watch(GstPad* pad, GstPadProbeType types, GstPadProbeCallback callback);
  // A step of the window's: sets the pipeline's state, the stream's errors
  // meanwhile being the step's (StreamLife). E_FAIL when it failed.
  HRESULT Step(GstState state, const char* step);
  // The rest of a step the stream has begun.
  HRESULT FinishStep(GstState state);
  // The state the pipeline is in, or the higher one it is on its way to.
  GstState PipelineState() const;
  // Takes the pipeline down to `state` when it is above it, and never up: going
  // up from NULL would open the device again. What fails on the way is traced.
  void LowerState(GstState state);
  // Down to NULL, giving the grabber's frame back on the way.
  void Stop();
  GstState SinkState() const;
  // Has the sink redraw its last frame (it does not watch the window itself).
  void RedrawPicture();
  GstBin* Bin() const { return GST_BIN(pipeline_.get()); }

  // Declared first so that it goes last: the window outlives the pipeline.
  VideoWindow window_;
  GstPtr<GstElement> pipeline_;
  std::shared_ptr<Share> share_;
  std::vector<ComPtr<IBaseFilter>> filters_;
  PreviewChain chain_;
  GstPtr<GstElement> sink_;  // the renderer's sink once the stream is laid
  std::shared_ptr<NewestFrame> grabber_frames_;
};

}  // namespace gst_media
