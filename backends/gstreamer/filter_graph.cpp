#include "backends/gstreamer/filter_graph.h"

#include <algorithm>
#include <string>
#include <tuple>

#include "backends/gstreamer/capture_source.h"
#include "backends/gstreamer/crossbar.h"
#include "backends/gstreamer/failure_report.h"
#include "backends/gstreamer/gst_headers.h"
#include "backends/gstreamer/gst_runtime.h"
#include "backends/gstreamer/newest_frame.h"
#include "backends/gstreamer/source_restart.h"
#include "backends/gstreamer/v4l2_busy.h"
#include "backends/gstreamer/wide_text.h"

namespace gst_media {

namespace {

// Webcams deliver their first frame well inside this after they start
// streaming. A device that has not delivered one by then (a capture card
// without a signal, say) is taken as working: the open does not wait longer.
constexpr std::chrono::seconds kFirstFrameWait{2};

HRESULT ResultOf(GstStateChangeReturn change) {
  switch (change) {
    case GST_STATE_CHANGE_FAILURE:
      return E_FAIL;
    case GST_STATE_CHANGE_ASYNC:
      return S_FALSE;
    default:
      return S_OK;
  }
}

// A step's failure (with the error an element posted, if it posted one), or
// the stream's error taken while a step went on.
void ReportStep(const char* step, const std::string& device, bool failed, const std::string& error) {
  if (failed) {
    ReportFailure(step, device, error.empty() ? "the state change was refused" : error);
  } else if (!error.empty()) {
    ReportFailure("stream", device, error);
  }
}

// name, or name with a number after it, that no element of bin has yet.
std::string UniqueName(GstBin* bin, std::string name) {
  if (name.empty()) name = "filter";
  std::string candidate = name;
  for (int number = 2;; ++number) {
    GstPtr<GstElement> taken = Adopt(gst_bin_get_by_name(bin, candidate.c_str()));
    if (!taken) return candidate;
    candidate = name + " " + std::to_string(number);
  }
}

}  // namespace

FilterGraph::FilterGraph(GstPtr<GstElement> pipeline, std::shared_ptr<BusState> bus_state)
    : pipeline_(std::move(pipeline)), bus_state_(std::move(bus_state)) {}

FilterGraph::~FilterGraph() {
  Stop();
  GstPtr<GstBus> bus = Adopt(gst_element_get_bus(pipeline_.get()));
  gst_bus_set_sync_handler(bus.get(), nullptr, nullptr, nullptr);
  // The members go next: the pipeline is released before the window is
  // destroyed and its connection closed.
}

HRESULT FilterGraph::Create(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  EnsureGstreamer();
  GstPtr<GstElement> pipeline = SinkObject(gst_pipeline_new(nullptr));
  if (!pipeline) return E_FAIL;
  auto bus_state = std::make_shared<BusState>();
  GstPtr<GstBus> bus = Adopt(gst_element_get_bus(pipeline.get()));
  // Every message is handled (or dropped) where it is posted, so nothing piles
  // up on a bus that no main loop reads.
  gst_bus_set_sync_handler(bus.get(), &FilterGraph::OnBusMessage, new std::shared_ptr<BusState>(bus_state),
                           &FilterGraph::ReleaseBusState);
  return HandOutNew(new FilterGraph(std::move(pipeline), std::move(bus_state)), iid, object);
}

void FilterGraph::ReleaseBusState(gpointer share) { delete static_cast<std::shared_ptr<BusState>*>(share); }

GstBusSyncReply FilterGraph::OnBusMessage(GstBus*, GstMessage* message, gpointer share) {
  BusState& state = **static_cast<std::shared_ptr<BusState>*>(share);
  switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ERROR: {
      std::string reason = ErrorReason(message);
      MEDIA_DEBUG("error from %s: %s", GST_OBJECT_NAME(GST_MESSAGE_SRC(message)), reason.c_str());
      std::unique_lock lock(state.mutex);
      if (state.collecting) {
        if (state.collected.empty()) state.collected = std::move(reason);
        state.changed.notify_all();
      } else if (!state.stream_failed) {
        // The first error is the failure; those that follow it (the source's
        // "Internal data stream error", say) are its echoes.
        state.stream_failed = true;
        if (!state.framed.load()) state.AbortBeforeFirstFrame();
        const std::string device = state.device;
        lock.unlock();
        ReportFailure("stream", device, reason);
      }
      break;
    }
    case GST_MESSAGE_ELEMENT:
      // A sink that lost its window (the pipeline went through NULL) asks again.
      if (gst_is_video_overlay_prepare_window_handle_message(message)) {
        const guintptr window = state.window.load();
        if (window != 0) {
          gst_video_overlay_set_window_handle(GST_VIDEO_OVERLAY(GST_MESSAGE_SRC(message)), window);
        }
      }
      break;
    default:
      break;
  }
  // A dropped message is the handler's to release.
  gst_message_unref(message);
  return GST_BUS_DROP;
}

void FilterGraph::BusState::BeginCollecting(bool anew) {
  collecting = true;
  collected.clear();
  if (anew) stream_failed = false;
}

void FilterGraph::BusState::AbortBeforeFirstFrame() {
  if (events.size() >= kMaxEvents) return;
  events.emplace_back(EC_ERRORABORT, E_FAIL);
  changed.notify_all();
  if (notify_window != 0)
    PostMessage(static_cast<HWND>(notify_window), static_cast<UINT>(notify_message), 0, notify_data);
}

GstPadProbeReturn FilterGraph::OnRendererData(GstPad*, GstPadProbeInfo* info, gpointer share) {
  BusState& state = **static_cast<std::shared_ptr<BusState>*>(share);
  if ((info->type & (GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST)) != 0) {
    if (!state.framed.load()) {
      std::lock_guard lock(state.mutex);
      state.framed = true;
      state.changed.notify_all();
    }
  } else if ((static_cast<unsigned>(GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info))) &
              static_cast<unsigned>(GST_EVENT_TYPE_SERIALIZED)) == 0) {
    return GST_PAD_PROBE_OK;  // flushing, which a state change does itself
  }
  // The renderer would open a window of its own for a stream it sees before
  // it has the video window.
  return state.holding.load() ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
}

HRESULT FilterGraph::QueryInterface(REFIID iid, void** object) {
  return AnswerFrom(iid, object,
                    {{{IID_IFilterGraph, IID_IGraphBuilder}, static_cast<IGraphBuilder*>(this)},
                     {{IID_IMediaControl}, static_cast<IMediaControl*>(this)},
                     {{IID_IMediaEvent, IID_IMediaEventEx}, static_cast<IMediaEventEx*>(this)},
                     {{IID_IVideoWindow}, static_cast<IVideoWindow*>(this)},
                     {{IID_IGstGraph}, static_cast<IGstGraph*>(this)}});
}

HRESULT FilterGraph::AddFilter(IBaseFilter* filter, LPCWSTR name) {
  if (filter == nullptr) return E_POINTER;
  ComPtr<IGstFilter> ours;
  if (FAILED(filter->QueryInterface(IID_IGstFilter, ours.PutVoid())) || !ours) return E_NOINTERFACE;
  GstElement* element = ours->Element();
  if (GST_OBJECT_PARENT(element) != nullptr) return E_FAIL;
  const std::string unique = UniqueName(Bin(), WideToUtf8(name));
  if (!gst_object_set_name(GST_OBJECT(element), unique.c_str()) || !gst_bin_add(Bin(), element))
    return E_FAIL;
  filter->AddRef();
  filters_.push_back(ComPtr<IBaseFilter>::Adopt(filter));
  return S_OK;
}

HRESULT FilterGraph::RenderPreview(IGstCaptureFilter* source, IGstGrabberFilter* grabber) {
  if (source == nullptr) return E_POINTER;
  if (sink_) return E_UNEXPECTED;  // one preview stream per graph
  GstElement* source_element = source->Element();
  GstElement* grabber_element = grabber != nullptr ? grabber->Element() : nullptr;
  if (GST_OBJECT_PARENT(source_element) != GST_OBJECT(pipeline_.get()) ||
      (grabber_element != nullptr && GST_OBJECT_PARENT(grabber_element) != GST_OBJECT(pipeline_.get()))) {
    return E_INVALIDARG;  // not in this graph
  }
  std::shared_ptr<CaptureSource> capture = source->Source();
  // Null for a device that offers no capability: it streams in its own format.
  const StreamCapability* format = capture->OutputCapability();
  {
    std::lock_guard lock(bus_state_->mutex);
    bus_state_->device = DeviceLabel(capture->Device());
  }

  const HRESULT laid = chain_.Lay(Bin(), source_element, format, grabber_element);
  if (FAILED(laid)) {
    ReportFailure("render", DeviceLabel(capture->Device()), chain_.Failure());
    return laid;
  }
  // READY opens the device: a busy or broken one fails here, not later as a
  // black picture. A V4L2 node opens even while another program streams from
  // it, so that is asked separately.
  const bool opened = SetState(GST_STATE_READY, "open") != GST_STATE_CHANGE_FAILURE;
  const bool busy = opened && V4l2DeviceBusy(source_element);
  if (busy)
    ReportFailure("open", DeviceLabel(capture->Device()),
                  "the device is busy: another program streams from it");
  // A device that opens may still fail to stream: a driver that refuses to
  // start, a format the chain cannot take after all. The stream is started
  // here, kept from the renderer (which has no window yet), so that such a
  // device fails the open instead of showing a black picture. It then waits,
  // paused, for Run; a device whose inputs may be switched next goes back to
  // READY instead, since a V4L2 driver switches no input while it streams and
  // a picture of the input before would come first.
  gulong watch = 0;
  bool streams = false;
  if (opened && !busy) {
    watch = gst_pad_add_probe(
        RendererFeed().get(),
        static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST |
                                     GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
        &FilterGraph::OnRendererData, new std::shared_ptr<BusState>(bus_state_),
        &FilterGraph::ReleaseBusState);
    streams = StartStream("start");
    // A stream that fails while it is taken down to wait has failed before
    // its first frame too: taken as the start's step, the window hears of it.
    const GstState waiting = streams && !HasCrossbar(*capture) ? GST_STATE_PAUSED : GST_STATE_READY;
    if (streams) {
      SetState(waiting, "start");
    } else {
      LowerState(waiting);
    }
    // The trial's frame may be one of the renderer's own images: it goes back
    // while the renderer still has its display.
    if (grabber != nullptr) grabber->Frames()->Clear();
  }
  if (!streams) {
    if (watch != 0) gst_pad_remove_probe(RendererFeed().get(), watch);
    SetState(GST_STATE_NULL, nullptr);
    chain_.Remove(Bin());
    return E_FAIL;
  }
  sink_ = RefObject(chain_.Sink());
  if (RestartsAfterPause(source_element)) restarted_source_ = RefObject(source_element);
  capture->MarkRendered();
  if (grabber != nullptr) {
    grabber_frames_ = grabber->Frames();
    // The grabber keeps the renderer's picture, whatever the device's size;
    // the rate is the chosen format's until the first frame tells.
    grabber_frames_->SetConfigured(kRendererWidth, kRendererHeight,
                                   format != nullptr ? format->frame_interval : 0);
  }
  if (window_.Handle() != 0)
    gst_video_overlay_set_window_handle(GST_VIDEO_OVERLAY(sink_.get()), window_.Handle());
  return S_OK;
}

GstPtr<GstPad> FilterGraph::RendererFeed() const {
  GstPtr<GstPad> renderer_pad = Adopt(gst_element_get_static_pad(chain_.Sink(), "sink"));
  return Adopt(gst_pad_get_peer(renderer_pad.get()));
}

GstStateChangeReturn FilterGraph::SetState(GstState state, const char* step) {
  {
    std::lock_guard lock(bus_state_->mutex);
    // Stopping does not begin a stream: the echoes of a failure before it stay echoes.
    bus_state_->BeginCollecting(step != nullptr);
  }
  const GstStateChangeReturn change = gst_element_set_state(pipeline_.get(), state);
  std::string error;
  std::string device;
  {
    std::lock_guard lock(bus_state_->mutex);
    bus_state_->collecting = false;
    error = std::move(bus_state_->collected);
    device = bus_state_->device;
    const bool failed = change == GST_STATE_CHANGE_FAILURE || !error.empty();
    if (step != nullptr && failed && !bus_state_->framed.load()) bus_state_->AbortBeforeFirstFrame();
  }
  MEDIA_DEBUG("%s to %s: %s", step != nullptr ? step : "stop", gst_element_state_get_name(state),
              gst_element_state_change_return_get_name(change));
  if (step == nullptr) {
    if (!error.empty()) MEDIA_DEBUG("while stopping: %s", error.c_str());
  } else {
    ReportStep(step, device, change == GST_STATE_CHANGE_FAILURE, error);
  }
  return change;
}

bool FilterGraph::StartStream(const char* step) {
  {
    std::lock_guard lock(bus_state_->mutex);
    bus_state_->BeginCollecting(true);
    bus_state_->framed = false;
    bus_state_->holding = true;
  }
  const GstStateChangeReturn change = gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING);
  std::unique_lock lock(bus_state_->mutex);
  bus_state_->changed.wait_for(lock, kFirstFrameWait, [&] {
    return change == GST_STATE_CHANGE_FAILURE || bus_state_->framed || !bus_state_->collected.empty();
  });
  bus_state_->collecting = false;
  const std::string error = std::move(bus_state_->collected);
  const bool framed = bus_state_->framed.load();
  const bool failed = change == GST_STATE_CHANGE_FAILURE || (!framed && !error.empty());
  // What the elements post after the failure are its echoes.
  if (failed) bus_state_->stream_failed = true;
  const std::string device = bus_state_->device;
  lock.unlock();
  MEDIA_DEBUG("%s: %s", step, failed ? "failed" : framed ? "first frame" : "no frame yet");
  ReportStep(step, device, failed, error);
  return !failed;
}

HRESULT FilterGraph::ChangeState(GstState state) {
  if (!sink_) return VFW_E_WRONG_STATE;
  return ResultOf(SetState(state, state == GST_STATE_PLAYING ? "play" : "pause"));
}

HRESULT FilterGraph::Run() {
  bus_state_->holding = false;
  const bool resumes = PipelineState() == GST_STATE_PAUSED;
  const HRESULT played = ChangeState(GST_STATE_PLAYING);
  // Restarted once the sink plays: a paused sink may hold the source's
  // streaming thread, which the source then could not stop.
  if (SUCCEEDED(played) && resumes && restarted_source_) {
    gst_element_set_state(restarted_source_.get(), GST_STATE_READY);
    if (!gst_element_sync_state_with_parent(restarted_source_.get())) return E_FAIL;
  }
  return played;
}

HRESULT FilterGraph::Pause() { return ChangeState(GST_STATE_PAUSED); }

GstState FilterGraph::PipelineState() const {
  GST_OBJECT_LOCK(pipeline_.get());
  const GstState current = GST_STATE(pipeline_.get());
  const GstState pending = GST_STATE_PENDING(pipeline_.get());
  GST_OBJECT_UNLOCK(pipeline_.get());
  return pending != GST_STATE_VOID_PENDING ? std::max(current, pending) : current;
}

void FilterGraph::LowerState(GstState state) {
  if (PipelineState() > state) SetState(state, nullptr);
}

void FilterGraph::Stop() {
  // The kept frame may be one of the sink's own images: it goes back while
  // the sink still has its display (READY), which it closes on the way to NULL.
  LowerState(GST_STATE_READY);
  if (grabber_frames_) grabber_frames_->Clear();
  LowerState(GST_STATE_NULL);
}

HRESULT FilterGraph::StopWhenReady() {
  // A device that failed to open, or was never started, is neither opened
  // nor started again to be stopped.
  LowerState(GST_STATE_PAUSED);
  Stop();
  return S_OK;
}

HRESULT FilterGraph::GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG timeout) {
  if (code == nullptr || param1 == nullptr || param2 == nullptr) return E_POINTER;
  std::unique_lock lock(bus_state_->mutex);
  if (timeout != 0) {
    const auto waiting = [this] { return !bus_state_->events.empty(); };
    if (timeout < 0) {
      bus_state_->changed.wait(lock, waiting);
    } else {
      bus_state_->changed.wait_for(lock, std::chrono::milliseconds(timeout), waiting);
    }
  }
  if (bus_state_->events.empty()) return E_ABORT;
  std::tie(*code, *param1) = bus_state_->events.front();
  *param2 = 0;
  bus_state_->events.pop_front();
  return S_OK;
}

HRESULT FilterGraph::FreeEventParams(LONG, LONG_PTR, LONG_PTR) { return S_OK; }

HRESULT FilterGraph::SetNotifyWindow(OAHWND window, LONG message, LONG_PTR instance_data) {
  std::lock_guard lock(bus_state_->mutex);
  bus_state_->notify_window = window;
  bus_state_->notify_message = window != 0 ? message : 0;
  bus_state_->notify_data = window != 0 ? instance_data : 0;
  // Events that came before the window asked are its to hear of too.
  if (window != 0 && !bus_state_->events.empty())
    PostMessage(static_cast<HWND>(window), static_cast<UINT>(message), 0, instance_data);
  return S_OK;
}

HRESULT FilterGraph::put_WindowStyle(LONG style) { return (style & WS_CHILD) != 0 ? S_OK : E_NOTIMPL; }

GstState FilterGraph::SinkState() const {
  if (!sink_) return GST_STATE_NULL;
  GST_OBJECT_LOCK(sink_.get());
  const GstState state = GST_STATE(sink_.get());
  GST_OBJECT_UNLOCK(sink_.get());
  return state;
}

void FilterGraph::RedrawPicture() {
  if (SinkState() >= GST_STATE_PAUSED) gst_video_overlay_expose(GST_VIDEO_OVERLAY(sink_.get()));
}

HRESULT FilterGraph::put_Owner(OAHWND owner) {
  if (owner != 0) {
    const HRESULT hr = window_.SetOwner(static_cast<Window>(owner));
    if (FAILED(hr)) return hr;
    bus_state_->window = window_.Handle();
    if (SinkState() >= GST_STATE_READY) {
      gst_video_overlay_set_window_handle(GST_VIDEO_OVERLAY(sink_.get()), window_.Handle());
      RedrawPicture();
    }
    return S_OK;
  }
  bus_state_->window = 0;
  const GstState sink_state = SinkState();
  if (sink_state >= GST_STATE_PAUSED) {
    // The sink still draws into the window: taken off the owner, it lives on
    // until the graph goes. Handing the sink no window would make it open one
    // of its own.
    window_.Detach();
    return S_OK;
  }
  if (sink_state == GST_STATE_READY) gst_video_overlay_set_window_handle(GST_VIDEO_OVERLAY(sink_.get()), 0);
  window_.Destroy();
  return S_OK;
}

HRESULT FilterGraph::SetWindowPosition(LONG left, LONG top, LONG width, LONG height) {
  const HRESULT hr = window_.SetPosition(left, top, width, height);
  if (SUCCEEDED(hr)) RedrawPicture();
  return hr;
}

HRESULT FilterGraph::put_Visible(LONG visible) {
  const HRESULT hr = window_.SetVisible(visible != OAFALSE);
  if (SUCCEEDED(hr) && visible != OAFALSE) RedrawPicture();
  return hr;
}

}  // namespace gst_media
