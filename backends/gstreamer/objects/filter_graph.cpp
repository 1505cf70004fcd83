#include "backends/gstreamer/objects/filter_graph.h"

#include <algorithm>
#include <string>

#include "backends/gstreamer/base/failure_report.h"
#include "backends/gstreamer/base/gst_headers.h"
#include "backends/gstreamer/base/gst_runtime.h"
#include "backends/gstreamer/base/wide_text.h"
#include "backends/gstreamer/devices/capture_source.h"
#include "backends/gstreamer/devices/v4l2_busy.h"
#include "backends/gstreamer/elements/newest_frame.h"
#include "backends/gstreamer/elements/screen_converter.h"
#include "backends/gstreamer/objects/crossbar.h"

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

FilterGraph::FilterGraph(GstPtr<GstElement> pipeline, std::shared_ptr<Share> share)
    : pipeline_(std::move(pipeline)), share_(std::move(share)) {}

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
  auto share = std::make_shared<Share>();
  GstPtr<GstBus> bus = Adopt(gst_element_get_bus(pipeline.get()));
  // Every message is handled (or dropped) where it is posted, so nothing piles
  // up on a bus that no main loop reads.
  gst_bus_set_sync_handler(bus.get(), &FilterGraph::OnBusMessage, new std::shared_ptr<Share>(share),
                           &FilterGraph::ReleaseShare);
  return HandOutNew(new FilterGraph(std::move(pipeline), std::move(share)), iid, object);
}

void FilterGraph::ReleaseShare(gpointer share) { delete static_cast<std::shared_ptr<Share>*>(share); }

GstBusSyncReply FilterGraph::OnBusMessage(GstBus*, GstMessage* message, gpointer share) {
  Share& shared = **static_cast<std::shared_ptr<Share>*>(share);
  switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ERROR:
      MEDIA_DEBUG("error from %s", GST_OBJECT_NAME(GST_MESSAGE_SRC(message)));
      shared.life.OnError(ErrorReason(message));
      break;
    case GST_MESSAGE_ELEMENT:
      // A sink that lost its window (the pipeline went through NULL) asks again.
      if (gst_is_video_overlay_prepare_window_handle_message(message)) {
        const guintptr window = shared.window.load();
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

GstPadProbeReturn FilterGraph::OnRendererData(GstPad*, GstPadProbeInfo* info, gpointer share) {
  StreamLife& life = (*static_cast<std::shared_ptr<Share>*>(share))->life;
  const bool buffer = (info->type & (GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST)) != 0;
  if (!buffer && (static_cast<unsigned>(GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info))) &
                  static_cast<unsigned>(GST_EVENT_TYPE_SERIALIZED)) == 0) {
    return GST_PAD_PROBE_OK;  // flushing, which a state change does itself
  }
  return life.AtRenderer(buffer) ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
}

GstPadProbeReturn FilterGraph::OnSourceData(GstPad*, GstPadProbeInfo*, gpointer share) {
  StreamLife& life = (*static_cast<std::shared_ptr<Share>*>(share))->life;
  return life.AtSource() ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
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
  const std::string device = DeviceLabel(capture->Device());
  StreamLife& life = share_->life;
  life.Lay(device);

  const HRESULT laid = chain_.Lay(Bin(), source_element, format, grabber_element);
  if (FAILED(laid)) {
    ReportFailure("render", device, chain_.Failure());
    life.Stop();
    return laid;
  }
  // READY opens the device: a busy or broken one fails here, not later as a
  // black picture. A V4L2 node opens even while another program streams from
  // it, so that is asked separately.
  const bool opened = SUCCEEDED(Step(GST_STATE_READY, "open"));
  const bool busy = opened && V4l2DeviceBusy(source_element);
  if (busy) ReportFailure("open", device, "the device is busy: another program streams from it");
  // A device that opens may still fail to stream: a driver that refuses to
  // start, a format the chain cannot take after all. The stream is started
  // here, kept from the renderer (which has no window yet), so that such a
  // device fails the open instead of showing a black picture. It then plays
  // on, still kept from the renderer, until Run; a device whose inputs may be
  // switched next goes back to READY instead, since a V4L2 driver switches no
  // input while it streams and a picture of the input before would come first.
  gulong renderer_watch = 0;
  gulong source_watch = 0;
  bool streams = false;
  if (opened && !busy) {
    renderer_watch =
        Watch(RendererFeed().get(),
              static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST |
                                           GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
              &FilterGraph::OnRendererData);
    source_watch =
        Watch(chain_.SourceFeed().get(),
              static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
              &FilterGraph::OnSourceData);
    life.StartTrial();
    const GstStateChangeReturn change = gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING);
    streams = life.AwaitTrial(kFirstFrameWait, change == GST_STATE_CHANGE_FAILURE);
    if (streams && HasCrossbar(*capture)) {
      // A stream that fails while it is taken down to wait has failed before
      // its first frame too: taken as the start's step, the window hears of it.
      life.BeginWaiting();
      FinishStep(GST_STATE_READY);
    }
  }
  if (!streams) {
    life.Stop();
    LowerState(GST_STATE_READY);
  }
  // The trial's frame may be one of the renderer's own images: it goes back
  // while the renderer still has its display.
  if (grabber != nullptr && PipelineState() == GST_STATE_READY) grabber->Frames()->Clear();
  if (!streams) {
    if (renderer_watch != 0) gst_pad_remove_probe(RendererFeed().get(), renderer_watch);
    if (source_watch != 0) gst_pad_remove_probe(chain_.SourceFeed().get(), source_watch);
    LowerState(GST_STATE_NULL);
    chain_.Remove(Bin());
    return E_FAIL;
  }
  sink_ = RefObject(chain_.Sink());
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

gulong FilterGraph::Watch(GstPad* pad, GstPadProbeType types, GstPadProbeCallback callback) {
  return gst_pad_add_probe(pad, types, callback, new std::shared_ptr<Share>(share_),
                           &FilterGraph::ReleaseShare);
}

GstPtr<GstPad> FilterGraph::RendererFeed() const {
  GstPtr<GstPad> renderer_pad = Adopt(gst_element_get_static_pad(chain_.Sink(), "sink"));
  return Adopt(gst_pad_get_peer(renderer_pad.get()));
}

HRESULT FilterGraph::Step(GstState state, const char* step) {
  share_->life.BeginStep(step);
  return FinishStep(state);
}

HRESULT FilterGraph::FinishStep(GstState state) {
  const GstStateChangeReturn change = gst_element_set_state(pipeline_.get(), state);
  MEDIA_DEBUG("to %s: %s", gst_element_state_get_name(state),
              gst_element_state_change_return_get_name(change));
  if (share_->life.EndStep(change == GST_STATE_CHANGE_FAILURE)) return E_FAIL;
  return ResultOf(change);
}

HRESULT FilterGraph::Run() {
  if (!sink_) return VFW_E_WRONG_STATE;
  return share_->life.Run() == StreamLife::Change::kToPlaying ? FinishStep(GST_STATE_PLAYING) : S_OK;
}

HRESULT FilterGraph::Pause() {
  if (!sink_) return VFW_E_WRONG_STATE;
  return share_->life.Pause() == StreamLife::Change::kToPlaying ? FinishStep(GST_STATE_PLAYING) : S_OK;
}

GstState FilterGraph::PipelineState() const {
  GST_OBJECT_LOCK(pipeline_.get());
  const GstState current = GST_STATE(pipeline_.get());
  const GstState pending = GST_STATE_PENDING(pipeline_.get());
  GST_OBJECT_UNLOCK(pipeline_.get());
  return pending != GST_STATE_VOID_PENDING ? std::max(current, pending) : current;
}

void FilterGraph::LowerState(GstState state) {
  if (PipelineState() <= state) return;
  const GstStateChangeReturn change = gst_element_set_state(pipeline_.get(), state);
  MEDIA_DEBUG("down to %s: %s", gst_element_state_get_name(state),
              gst_element_state_change_return_get_name(change));
}

void FilterGraph::Stop() {
  share_->life.Stop();
  // The kept frame may be one of the sink's own images: it goes back while
  // the sink still has its display (READY), which it closes on the way to NULL.
  LowerState(GST_STATE_READY);
  if (grabber_frames_) grabber_frames_->Clear();
  LowerState(GST_STATE_NULL);
}

HRESULT FilterGraph::StopWhenReady() {
  // A device that failed to open, or was never started, is neither opened
  // nor started again to be stopped.
  Stop();
  return S_OK;
}

HRESULT FilterGraph::GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG timeout) {
  if (code == nullptr || param1 == nullptr || param2 == nullptr) return E_POINTER;
  if (!share_->life.TakeEvent(*code, *param1, timeout)) return E_ABORT;
  *param2 = 0;
  return S_OK;
}

HRESULT FilterGraph::FreeEventParams(LONG, LONG_PTR, LONG_PTR) { return S_OK; }

HRESULT FilterGraph::SetNotifyWindow(OAHWND window, LONG message, LONG_PTR instance_data) {
  share_->life.SetNotifyWindow(window, message, instance_data);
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
    share_->window = window_.Handle();
    if (SinkState() >= GST_STATE_READY) {
      gst_video_overlay_set_window_handle(GST_VIDEO_OVERLAY(sink_.get()), window_.Handle());
      RedrawPicture();
    }
    return S_OK;
  }
  share_->window = 0;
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
