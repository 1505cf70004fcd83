// The filter graph: a GstPipeline, with its media control, its event
// interface and its video window. Filters added to it are held by reference
// until the graph goes; the pipeline is stopped and released before the
// video window is destroyed and its display connection closed.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "backends/gstreamer/gst_headers.h"
#include "backends/gstreamer/gst_ptr.h"
#include "backends/gstreamer/internal_interfaces.h"
#include "backends/gstreamer/preview_chain.h"
#include "backends/gstreamer/video_window.h"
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
  // pipeline refuses the state (the device failed).
  HRESULT Run() override;
  HRESULT Pause() override;
  HRESULT StopWhenReady() override;

  // IMediaEventEx: the one event is EC_ERRORABORT, for a stream that failed
  // before its first frame reached the renderer after the open (one that has
  // shown frames keeps its last picture, and is only reported). At most
  // kMaxEvents wait; later ones are dropped.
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
  // What the bus handler and the renderer's pad probe, on streaming threads,
  // share with the graph.
  struct BusState {
    std::atomic<guintptr> window{0};               // the video window for a sink that asks
    std::atomic<bool> holding{false};              // the renderer is kept from the stream
    std::mutex mutex;                              // guards the rest
    std::condition_variable changed;               // a frame reached the renderer, or an error was taken
    std::string device;                            // how failure lines name the device
    bool collecting = false;                       // a state change of the graph's takes the errors
    std::string collected;                         // the first error it took
    bool stream_failed = false;                    // a line was written since the last state change
    std::atomic<bool> framed{false};               // a frame reached the renderer since the stream started
    std::deque<std::pair<LONG, LONG_PTR>> events;  // waiting for GetEvent: code, first parameter
    OAHWND notify_window = 0;                      // where SetNotifyWindow asked for messages
    LONG notify_message = 0;
    LONG_PTR notify_data = 0;

    // Under the mutex: errors from now on are a state change's to take; for
    // one that begins a stream anew, a failure reported before is forgotten.
    void BeginCollecting(bool anew);
    // Under the mutex: the failure of a stream that had not yet shown a frame
    // becomes an event, and the window hears of it.
    void AbortBeforeFirstFrame();
  };
  static constexpr std::size_t kMaxEvents = 64;

  FilterGraph(GstPtr<GstElement> pipeline, std::shared_ptr<BusState> bus_state);
  ~FilterGraph() override;

  // The bus handler and its share of the state (given back with the handler).
  static GstBusSyncReply OnBusMessage(GstBus* bus, GstMessage* message, gpointer share);
  static void ReleaseBusState(gpointer share);
  // The pad that feeds the renderer in the laid chain, where OnRendererData
  // watches: before the renderer's own pad, which would find held-back frames
  // without the events that begin a stream.
  GstPtr<GstPad> RendererFeed() const;
  // Notes the first frame and, while holding, keeps the stream (its frames and
  // its events) from the renderer.
  static GstPadProbeReturn OnRendererData(GstPad* pad, GstPadProbeInfo* info, gpointer share);
  HRESULT ChangeState(GstState state);
  // Sets the pipeline's state; a refusal is reported as step, with the reason
  // the failing element posted. Without a step (stopping), errors are only
  // traced.
  GstStateChangeReturn SetState(GstState state, const char* step);
  // Starts the stream from READY, held back from the renderer until Run, and
  // waits, at most kFirstFrameWait, for its first frame to reach the renderer
  // or for an error. False, with the failure reported as step, when the
  // stream failed; true when a frame came or none came in time.
  bool StartStream(const char* step);
  // The state the pipeline is in, or the higher one it is on its way to.
  GstState PipelineState() const;
  // Takes the pipeline down to `state` when it is above it, and never up: going
  // up from NULL would open the device again.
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
  std::shared_ptr<BusState> bus_state_;
  std::vector<ComPtr<IBaseFilter>> filters_;
  PreviewChain chain_;
  GstPtr<GstElement> sink_;              // the renderer's sink once the stream is laid
  GstPtr<GstElement> restarted_source_;  // a source that plays again only from READY
  std::shared_ptr<NewestFrame> grabber_frames_;
};

}  // namespace gst_media
