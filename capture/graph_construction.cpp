// Building the capture graph for one device: capture filter, sample grabber,
// the 640 x 480 format, the preview stream, the video window, the crossbar.
#include "app/Unit1.h"
#include "capture/device_binding.h"
#include "capture/media_type.h"

namespace {

// A step whose result must be S_OK ends the build on any other value. A positive
// success code ends it too, and as a failure: reporting success there would leave
// a half-built graph that the window then treats as open.
bool NotOk(HRESULT hr) { return hr != S_OK; }

// A step that hands out a reference has also failed when it reports success
// without one: the window would otherwise call through a null reference later.
bool NoReference(const void* reference) { return reference == nullptr; }

}  // namespace

bool TForm1::OpenDevice(int position) {
  const auto owner = static_cast<OAHWND>(Handle());
  if (Graph != nullptr) ReleaseGraph();
  if (BuildGraph(position, owner)) {
    // A stream that fails later, before its first frame, is told to the window.
    MediaEvent->SetNotifyWindow(owner, WM_GRAPHNOTIFY, 0);
    return true;
  }
  ReleaseGraph();
  return false;
}

bool TForm1::BuildGraph(int position, OAHWND owner) {
  HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                reinterpret_cast<void**>(&Graph));
  if (FAILED(hr) || NoReference(Graph)) return false;
  hr = Graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&MediaControl));
  if (FAILED(hr) || NoReference(MediaControl)) return false;
  hr = Graph->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&VideoWindow));
  if (FAILED(hr) || NoReference(VideoWindow)) return false;
  hr = Graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&MediaEvent));
  if (FAILED(hr) || NoReference(MediaEvent)) return false;
  hr = CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                        IID_ICaptureGraphBuilder2, reinterpret_cast<void**>(&CaptureBuilder));
  if (FAILED(hr) || NoReference(CaptureBuilder)) return false;
  hr = CaptureBuilder->SetFiltergraph(Graph);
  if (FAILED(hr)) return false;

  BindDevice(CLSID_VideoInputDeviceCategory, position, &CaptureFilter);
  // "Caputre" is the name the filter has always had in the graph; kept as it is.
  hr = Graph->AddFilter(CaptureFilter, u"Caputre Filter");
  if (NotOk(hr)) return false;
  hr = CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                        reinterpret_cast<void**>(&GrabberFilter));
  if (NotOk(hr) || NoReference(GrabberFilter)) return false;
  hr = Graph->AddFilter(GrabberFilter, u"Sample Grabber");
  if (NotOk(hr)) return false;
  hr = GrabberFilter->QueryInterface(IID_ISampleGrabber, reinterpret_cast<void**>(&SampleGrabber));
  if (NotOk(hr) || NoReference(SampleGrabber)) return false;

  AM_MEDIA_TYPE grabber_type{};
  grabber_type.majortype = MEDIATYPE_Video;
  grabber_type.subtype = MEDIASUBTYPE_RGB24;
  hr = SampleGrabber->SetMediaType(&grabber_type);
  if (NotOk(hr)) return false;
  SampleGrabber->SetOneShot(FALSE);
  SampleGrabber->SetBufferSamples(TRUE);

  hr = SetCaptureFormat(640, 480);
  if (NotOk(hr)) return false;
  hr = CaptureBuilder->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, CaptureFilter, GrabberFilter,
                                    nullptr);
  if (FAILED(hr)) return false;
  hr = SampleGrabber->GetConnectedMediaType(&grabber_type);
  // Whatever success code fills the record, what it filled in is freed.
  if (SUCCEEDED(hr)) ReleaseMediaType(&grabber_type);
  if (NotOk(hr)) return false;

  hr = VideoWindow->put_WindowStyle(WS_CHILD | WS_CLIPCHILDREN);
  if (FAILED(hr)) return false;
  hr = VideoWindow->put_Owner(owner);
  VideoWindow->SetWindowPosition(0, 0, 640, 480);
  VideoWindow->put_Visible(OATRUE);
  RouteCrossbar();
  return SUCCEEDED(hr);
}
