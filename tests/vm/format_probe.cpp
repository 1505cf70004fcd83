// Opens the first video device through the GStreamer backend in a given format,
// the way the viewer's Open does (capability, SetFormat, the grabber, the
// preview stream into a window of its own, Run), for the real-kernel stage:
//   format_probe FOURCC WIDTH HEIGHT FRAME.ppm
// Prints "capability INDEX FOURCC" for the capability it set, then, once the
// grabber holds a frame, "connected SUBTYPE WIDTH HEIGHT BITS" for the
// grabber's connected media type and "window ID" for its top-level window,
// and writes the frame (bottom-up BGR, as the grabber hands it out) upright
// as an RGB PPM. It keeps streaming until its standard input ends.
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/com_ptr.h"
#include "platform/dshow.h"

namespace {

// The longest wait for the first frame once the graph runs.
constexpr auto kFrameWait = std::chrono::seconds(30);

// Frees a media type that GetStreamCaps allocated, whichever way the scope is left. The format
// block goes before the structure that points to it. A media type on the stack must not be put in
// here, since the structure itself is freed too.
struct MediaTypeHolder {
  AM_MEDIA_TYPE* type = nullptr;
  ~MediaTypeHolder() {
    if (type == nullptr) return;
    CoTaskMemFree(type->pbFormat);
    if (type->pUnk != nullptr) type->pUnk->Release();
    CoTaskMemFree(type);
  }
};

struct DisplayHolder {
  Display* display = XOpenDisplay(nullptr);
  ~DisplayHolder() {
    if (display != nullptr) XCloseDisplay(display);
  }
};

// Returns the exit code, so a step can report and leave in one statement.
int Fail(const char* step) {
  std::fprintf(stderr, "format_probe: %s failed\n", step);
  return 1;
}

DWORD Fourcc(const char* code) {
  DWORD value = 0;
  // Copies four bytes without looking for a terminator; main has checked that the argument has
  // exactly four characters.
  std::memcpy(&value, code, 4);
  return value;
}

std::string SubtypeName(const GUID& subtype) {
  // RGB24 has no FOURCC in its GUID and needs its name spelled out. Subtypes made from a FOURCC
  // keep it in Data1, and the fifth byte of `name` stays 0 to end the string.
  if (subtype == MEDIASUBTYPE_RGB24) return "RGB24";
  char name[5] = {};
  std::memcpy(name, &subtype.Data1, 4);
  return name;
}

// Sets the first capability of that FOURCC and size; prints it.
bool SetFormatOf(IBaseFilter* filter, DWORD fourcc, LONG width, LONG height) {
  ComPtr<IPin> pin;
  ComPtr<IAMStreamConfig> config;
  int count = 0;
  int size = 0;
  if (filter->FindPin(u"0", pin.Put()) != S_OK ||
      pin->QueryInterface(IID_IAMStreamConfig, config.PutVoid()) != S_OK ||
      config->GetNumberOfCapabilities(&count, &size) != S_OK) {
    return false;
  }
  // The larger of the structure's size and the reported one. A negative report is raised to 0
  // first, as the cast would make it huge.
  std::vector<BYTE> structure(
      std::max(sizeof(VIDEO_STREAM_CONFIG_CAPS), static_cast<std::size_t>(std::max(size, 0))));
  for (int i = 0; i < count; ++i) {
    // A new holder on each turn, so the previous type is freed on every `continue`.
    MediaTypeHolder held;
    if (config->GetStreamCaps(i, &held.type, structure.data()) != S_OK || held.type == nullptr) continue;
    const AM_MEDIA_TYPE& type = *held.type;
    if (!(type.formattype == FORMAT_VideoInfo) || type.cbFormat < sizeof(VIDEOINFOHEADER)) continue;
    VIDEOINFOHEADER info;
    std::memcpy(&info, type.pbFormat, sizeof info);
    if (info.bmiHeader.biCompression != fourcc || info.bmiHeader.biWidth != width ||
        info.bmiHeader.biHeight != height) {
      continue;
    }
    // Printed before SetFormat is tried, so the line shows which capability was chosen even when
    // SetFormat then refuses it.
    std::printf("capability %d %.4s\n", i, reinterpret_cast<const char*>(&fourcc));
    return config->SetFormat(held.type) == S_OK;
  }
  std::printf("capability none\n");
  return false;
}

bool WaitForFrame(ISampleGrabber* grabber, std::vector<BYTE>& frame) {
  const auto deadline = std::chrono::steady_clock::now() + kFrameWait;
  LONG size = 0;
  // Without a buffer the call only reports the size needed, and it fails as long as the grabber
  // holds no sample. The loop asks again every 50 ms until the deadline.
  while (grabber->GetCurrentBuffer(&size, nullptr) != S_OK || size <= 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  frame.resize(static_cast<std::size_t>(size));
  // `size` goes in as the room available and comes back as the frame's size. The stream is
  // running, so this may be a later frame than the one measured above, and its size is checked
  // again.
  return grabber->GetCurrentBuffer(&size, reinterpret_cast<LONG*>(frame.data())) == S_OK &&
         static_cast<std::size_t>(size) <= frame.size();
}

// Bottom-up BGR rows to an upright RGB PPM.
bool WritePpm(const char* path, const std::vector<BYTE>& frame, LONG width, LONG height) {
  const std::size_t row_bytes = static_cast<std::size_t>(width) * 3;
  // Keeps every row read below inside the frame: 640x480 needs 1,920 * 480 = 921,600 bytes.
  if (frame.size() < row_bytes * static_cast<std::size_t>(height)) return false;
  FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return false;
  std::fprintf(file, "P6\n%ld %ld\n255\n", static_cast<long>(width), static_cast<long>(height));
  std::vector<BYTE> row(row_bytes);
  // The last row in memory is the top of the picture, and a PPM starts with the top row.
  for (LONG y = height - 1; y >= 0; --y) {
    const BYTE* source = frame.data() + static_cast<std::size_t>(y) * row_bytes;
    for (std::size_t x = 0; x < row_bytes; x += 3) {
      row[x] = source[x + 2];
      row[x + 1] = source[x + 1];
      row[x + 2] = source[x];
    }
    std::fwrite(row.data(), 1, row_bytes, file);
  }
  // Buffered bytes may reach the disk only now, so a full disk can show up as a failed close.
  return std::fclose(file) == 0;
}

int Run(DWORD fourcc, LONG width, LONG height, const char* output) {
  // Declared first and so destroyed last: the COM objects below are released while the display is
  // still open.
  DisplayHolder x;
  if (x.display == nullptr) return Fail("XOpenDisplay");
  const int screen = DefaultScreen(x.display);
  const Window owner = XCreateSimpleWindow(x.display, DefaultRootWindow(x.display), 0, 0, width, height, 0,
                                           WhitePixel(x.display, screen), WhitePixel(x.display, screen));
  XStoreName(x.display, owner, "format_probe");
  XMapWindow(x.display, owner);
  // Waits until the server has handled the requests, so the window exists there before its ID is
  // handed to put_Owner.
  XSync(x.display, False);

  ComPtr<IGraphBuilder> graph;
  ComPtr<ICaptureGraphBuilder2> builder;
  ComPtr<ICreateDevEnum> devices;
  ComPtr<IEnumMoniker> monikers;
  ComPtr<IMoniker> moniker;
  ComPtr<IBaseFilter> source;
  ComPtr<IBaseFilter> grabber_filter;
  ComPtr<ISampleGrabber> grabber;
  if (CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                       graph.PutVoid()) != S_OK ||
      CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER, IID_ICaptureGraphBuilder2,
                       builder.PutVoid()) != S_OK ||
      builder->SetFiltergraph(graph.Get()) != S_OK) {
    return Fail("the graph");
  }
  if (CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                       devices.PutVoid()) != S_OK ||
      devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.Put(), 0) != S_OK ||
      monikers->Next(1, moniker.Put(), nullptr) != S_OK ||
      moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, source.PutVoid()) != S_OK ||
      graph->AddFilter(source.Get(), u"Capture Filter") != S_OK) {
    return Fail("binding the first device");
  }
  // The grabber takes part in the connection only as RGB24, so RenderStream has to put a
  // conversion before it if the camera delivers something else. This must therefore be set before
  // rendering. SetBufferSamples makes the grabber keep a copy for GetCurrentBuffer.
  AM_MEDIA_TYPE grabber_type{};
  grabber_type.majortype = MEDIATYPE_Video;
  grabber_type.subtype = MEDIASUBTYPE_RGB24;
  if (CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                       grabber_filter.PutVoid()) != S_OK ||
      graph->AddFilter(grabber_filter.Get(), u"Sample Grabber") != S_OK ||
      grabber_filter->QueryInterface(IID_ISampleGrabber, grabber.PutVoid()) != S_OK ||
      grabber->SetMediaType(&grabber_type) != S_OK || grabber->SetBufferSamples(TRUE) != S_OK) {
    return Fail("the sample grabber");
  }
  // The format has to be chosen while the pin is still unconnected, before RenderStream negotiates
  // with it.
  if (!SetFormatOf(source.Get(), fourcc, width, height)) return Fail("SetFormat");
  // With no renderer given, DirectShow adds its default one behind the grabber; that is the video
  // window set up next.
  if (builder->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, source.Get(), grabber_filter.Get(),
                            nullptr) != S_OK) {
    return Fail("RenderStream");
  }

  ComPtr<IVideoWindow> window;
  ComPtr<IMediaControl> control;
  // The window is placed into its owner before Run, so that the video does not first appear in a
  // top-level window of its own.
  if (graph->QueryInterface(IID_IVideoWindow, window.PutVoid()) != S_OK ||
      window->put_WindowStyle(WS_CHILD | WS_CLIPCHILDREN) != S_OK ||
      window->put_Owner(static_cast<OAHWND>(owner)) != S_OK ||
      window->SetWindowPosition(0, 0, width, height) != S_OK || window->put_Visible(OATRUE) != S_OK) {
    return Fail("the video window");
  }
  // Run may return S_FALSE while the graph is still on its way to running, so only a real failure
  // counts here, unlike in the steps above.
  if (graph->QueryInterface(IID_IMediaControl, control.PutVoid()) != S_OK || FAILED(control->Run())) {
    return Fail("Run");
  }
  std::vector<BYTE> frame;
  if (!WaitForFrame(grabber.Get(), frame)) return Fail("GetCurrentBuffer");

  AM_MEDIA_TYPE connected{};
  if (grabber->GetConnectedMediaType(&connected) != S_OK) return Fail("GetConnectedMediaType");
  // Zeros are printed for the size and bits if the connected type has another kind of format
  // block.
  VIDEOINFOHEADER info{};
  if (connected.formattype == FORMAT_VideoInfo && connected.cbFormat >= sizeof info) {
    std::memcpy(&info, connected.pbFormat, sizeof info);
  }
  // The structure is on the stack, so only what it points to is released.
  CoTaskMemFree(connected.pbFormat);
  if (connected.pUnk != nullptr) connected.pUnk->Release();
  std::printf("connected %s %ld %ld %d\n", SubtypeName(connected.subtype).c_str(),
              static_cast<long>(info.bmiHeader.biWidth), static_cast<long>(info.bmiHeader.biHeight),
              info.bmiHeader.biBitCount);
  if (!WritePpm(output, frame, width, height)) return Fail("writing the frame");
  // Comes after the frame's file is closed and is flushed at once, so a caller that reads this
  // line through a pipe can already open the file.
  std::printf("window 0x%lx\n", static_cast<unsigned long>(owner));
  std::fflush(stdout);

  // The caller looks at the window meanwhile.
  while (std::getchar() != EOF) {
  }
  // DirectShow wants the video window hidden and its owner cleared before the owner goes away,
  // which happens when the display closes on return.
  control->StopWhenReady();
  window->put_Visible(OAFALSE);
  window->put_Owner(0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 || std::strlen(argv[1]) != 4) {
    std::fprintf(stderr, "usage: format_probe FOURCC WIDTH HEIGHT FRAME.ppm\n");
    return 2;
  }
  CoInitialize(nullptr);
  return Run(Fourcc(argv[1]), std::atoi(argv[2]), std::atoi(argv[3]), argv[4]);
}
