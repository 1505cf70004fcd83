/*
 * Answers the calls on the filter graph, its interfaces and the capture builder. A method turns
 * its arguments into a log entry and passes that to Platform().Call with the result the fake would
 * give by itself; a script or fault may replace that result. Side effects such as keeping a
 * filter, popping an event or creating an object come after Call and depend on what it answered.
 * The builder needs a graph from SetFiltergraph before RenderStream succeeds by itself, and a
 * successful RenderStream is what marks a grabber as connected.
 */
#include "tests/unit/fake_graph.h"

#include <cstdio>

#include "tests/unit/fake_capture_filter.h"
#include "tests/unit/fake_sample_grabber.h"

namespace {

// The cast keeps the bit pattern of a negative style: a LONG with only the top bit set logs as
// 0x80000000.
std::string Hex(LONG value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
  return text;
}

// OATRUE is -1, so a caller that passes the ordinary TRUE shows up in the log as "1".
std::string Visibility(LONG visible) {
  if (visible == OATRUE) return "OATRUE";
  if (visible == OAFALSE) return "OAFALSE";
  return std::to_string(visible);
}

std::string GuidNameOf(const GUID* guid) { return guid ? GuidName(*guid) : "null"; }

}  // namespace

HRESULT FakeFilterGraph::QueryInterface(REFIID iid, void** object) {
  if (iid == IID_IMediaControl || iid == IID_IVideoWindow || iid == IID_IMediaEvent ||
      iid == IID_IMediaEventEx) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    // A null object pointer returned above without a log entry; from here on the query is logged
    // and counted.
    const HRESULT hr = Platform().Call("QueryInterface(graph, " + GuidName(iid) + ")");
    // HandsOut refers to the latest Call, so it has to be asked before any other call is made.
    // When the reference is withheld, the caller gets S_OK with *object still null.
    if (FAILED(hr) || !Platform().HandsOut()) return hr;
    // The one reference the new object starts with goes to the caller, and the object holds the
    // graph through Held.
    if (iid == IID_IMediaControl) {
      *object = static_cast<IMediaControl*>(new FakeMediaControl(this));
    } else if (iid == IID_IVideoWindow) {
      *object = static_cast<IVideoWindow*>(new FakeVideoWindow(this));
    } else {
      *object = static_cast<IMediaEventEx*>(new FakeMediaEvent(this));
    }
    return hr;
  }
  const bool known = iid == IID_IUnknown || iid == IID_IFilterGraph || iid == IID_IGraphBuilder;
  return Answer(iid, known ? static_cast<IGraphBuilder*>(this) : nullptr, object);
}

HRESULT FakeFilterGraph::AddFilter(IBaseFilter* filter, LPCWSTR name) {
  const HRESULT hr = Platform().Call(
      "IFilterGraph::AddFilter(" + LabelOf(filter) + ", " + (name ? Narrow(name) : std::string("null")) + ")",
      filter ? S_OK : E_POINTER);
  // The second test matters when a script turns the E_POINTER for a null filter into success:
  // there is still nothing to keep.
  if (FAILED(hr) || filter == nullptr) return hr;
  // Held takes its reference quietly, so the graph's own hold adds no Release entry to the log. A
  // filter that is no fake is accepted but not kept.
  if (FakeBase* fake = FakeOf(filter)) filters_.emplace_back(fake);
  return hr;
}

HRESULT FakeMediaControl::QueryInterface(REFIID iid, void** object) {
  const bool known = iid == IID_IUnknown || iid == IID_IMediaControl;
  return Answer(iid, known ? static_cast<IMediaControl*>(this) : nullptr, object);
}

HRESULT FakeMediaControl::Run() { return Platform().Call("IMediaControl::Run()"); }
HRESULT FakeMediaControl::Pause() { return Platform().Call("IMediaControl::Pause()"); }
HRESULT FakeMediaControl::StopWhenReady() { return Platform().Call("IMediaControl::StopWhenReady()"); }

HRESULT FakeMediaEvent::QueryInterface(REFIID iid, void** object) {
  const bool known = iid == IID_IUnknown || iid == IID_IMediaEvent || iid == IID_IMediaEventEx;
  return Answer(iid, known ? static_cast<IMediaEventEx*>(this) : nullptr, object);
}

// The timeout is only logged; the call never waits. With no event queued it answers E_ABORT at
// once, and a scripted success code other than S_OK, such as S_FALSE, also becomes E_ABORT. The
// outputs are written only when an event is handed out, and param1 is E_FAIL whatever the event
// code.
HRESULT FakeMediaEvent::GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG timeout) {
  std::deque<LONG>& events = Platform().graph_events;
  const HRESULT hr = Platform().Call("IMediaEvent::GetEvent(" + std::to_string(timeout) + ")",
                                     events.empty() ? E_ABORT : S_OK);
  // A scripted success with nothing waiting still has nothing to hand out.
  if (hr != S_OK || events.empty()) return FAILED(hr) ? hr : E_ABORT;
  *code = events.front();
  *param1 = E_FAIL;
  *param2 = 0;
  // Popped only on success, so an event survives a scripted failure and the next GetEvent returns
  // it.
  events.pop_front();
  return S_OK;
}

HRESULT FakeMediaEvent::FreeEventParams(LONG code, LONG_PTR, LONG_PTR) {
  return Platform().Call("IMediaEvent::FreeEventParams(" + std::to_string(code) + ")");
}

HRESULT FakeMediaEvent::SetNotifyWindow(OAHWND window, LONG message, LONG_PTR instance_data) {
  return Platform().Call("IMediaEventEx::SetNotifyWindow(" + std::to_string(window) + ", " +
                         std::to_string(message) + ", " + std::to_string(instance_data) + ")");
}

HRESULT FakeVideoWindow::QueryInterface(REFIID iid, void** object) {
  const bool known = iid == IID_IUnknown || iid == IID_IVideoWindow;
  return Answer(iid, known ? static_cast<IVideoWindow*>(this) : nullptr, object);
}

HRESULT FakeVideoWindow::put_WindowStyle(LONG style) {
  return Platform().Call("IVideoWindow::put_WindowStyle(" + Hex(style) + ")");
}

HRESULT FakeVideoWindow::put_Owner(OAHWND owner) {
  return Platform().Call("IVideoWindow::put_Owner(" + std::to_string(owner) + ")");
}

HRESULT FakeVideoWindow::SetWindowPosition(LONG left, LONG top, LONG width, LONG height) {
  return Platform().Call("IVideoWindow::SetWindowPosition(" + std::to_string(left) + ", " +
                         std::to_string(top) + ", " + std::to_string(width) + ", " + std::to_string(height) +
                         ")");
}

HRESULT FakeVideoWindow::put_Visible(LONG visible) {
  return Platform().Call("IVideoWindow::put_Visible(" + Visibility(visible) + ")");
}

HRESULT FakeCaptureBuilder::QueryInterface(REFIID iid, void** object) {
  const bool known = iid == IID_IUnknown || iid == IID_ICaptureGraphBuilder2;
  return Answer(iid, known ? static_cast<ICaptureGraphBuilder2*>(this) : nullptr, object);
}

HRESULT FakeCaptureBuilder::SetFiltergraph(IGraphBuilder* graph) {
  HRESULT natural = S_OK;
  if (graph == nullptr) natural = E_POINTER;
  // Comes after the null test on purpose of order: a builder that already has a graph answers
  // E_UNEXPECTED even for a null one.
  if (graph_) natural = E_UNEXPECTED;
  const HRESULT hr =
      Platform().Call("ICaptureGraphBuilder2::SetFiltergraph(" + LabelOf(graph) + ")", natural);
  // Checking natural as well keeps a scripted success from replacing the first graph.
  if (FAILED(hr) || FAILED(natural)) return hr;
  // For a graph that is no fake FakeOf gives null, so graph_ stays empty and RenderStream keeps
  // answering VFW_E_CANNOT_RENDER.
  graph_ = Held<FakeBase>(FakeOf(graph));
  return hr;
}

HRESULT FakeCaptureBuilder::RenderStream(const GUID* category, const GUID* type, IUnknown* source,
                                         IBaseFilter* intermediate, IBaseFilter* renderer) {
  // The cast gives null for a null source as well as for another kind of object. Whether the
  // source was added to the graph is not checked.
  const bool renders = graph_ && dynamic_cast<FakeCaptureFilter*>(source) != nullptr;
  const HRESULT hr = Platform().Call("ICaptureGraphBuilder2::RenderStream(" + GuidNameOf(category) + ", " +
                                         GuidNameOf(type) + ", " + LabelOf(source) + ", " +
                                         LabelOf(intermediate) + ", " + LabelOf(renderer) + ")",
                                     renders ? S_OK : VFW_E_CANNOT_RENDER);
  if (FAILED(hr) || !renders) return hr;
  // FakeSampleGrabber::GetConnectedMediaType depends on this flag. A null or different
  // intermediate filter leaves nothing to mark.
  if (auto* grabber = dynamic_cast<FakeGrabberFilter*>(intermediate)) grabber->connected = true;
  return hr;
}

HRESULT FakeCaptureBuilder::FindInterface(const GUID* category, const GUID* type, IBaseFilter* filter,
                                          REFIID iid, void** result) {
  auto* capture_filter = dynamic_cast<FakeCaptureFilter*>(filter);
  CrossbarReach reach = CrossbarReach::kNone;
  if (type != nullptr && *type == MEDIATYPE_Interleaved) reach = CrossbarReach::kInterleaved;
  if (type != nullptr && *type == MEDIATYPE_Video) reach = CrossbarReach::kVideo;
  // The search type must equal the device's reach exactly: a kInterleaved crossbar is not found by
  // a Video search. kNone is ruled out by name because a device without a crossbar has that value
  // too, and a search with a null type would otherwise match it.
  const bool found = capture_filter != nullptr && iid == IID_IAMCrossbar && reach != CrossbarReach::kNone &&
                     capture_filter->Device()->crossbar.reach == reach;
  const HRESULT hr =
      Platform().Call("ICaptureGraphBuilder2::FindInterface(" + GuidNameOf(category) + ", " +
                          GuidNameOf(type) + ", " + LabelOf(filter) + ", " + GuidName(iid) + ")",
                      found ? S_OK : E_NOINTERFACE);
  // Tested after Call, so a search with a null result pointer is still logged and counted.
  if (result == nullptr) return E_POINTER;
  *result = nullptr;
  if (FAILED(hr) || !found || !Platform().HandsOut()) return hr;
  *result = static_cast<IAMCrossbar*>(new FakeCrossbar(capture_filter->Device()));
  return hr;
}
